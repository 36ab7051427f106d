// Listens to a window (or document) event while the component is mounted;
// the newest handler is called without listening again.
import { useEffect, useRef } from "react";

export function useWindowEvent<E extends Event = Event>(
  name: string,
  handler: (event: E) => void,
  options: { target?: Window | Document; capture?: boolean; enabled?: boolean } = {},
): void {
  const latest = useRef(handler);
  latest.current = handler;
  const { target = window, capture = false, enabled = true } = options;
  useEffect(() => {
    if (!enabled) return;
    const listener = (event: Event) => latest.current(event as E);
    target.addEventListener(name, listener, capture);
    return () => target.removeEventListener(name, listener, capture);
  }, [name, target, capture, enabled]);
}
