// A panel's hold on the page while it is open (drawers): the page behind
// takes no focus or clicks, the panel takes the focus, and focus goes back
// where it was when the panel closes. A page already held by another panel
// is left to that panel to release.
import { useEffect, type RefObject } from "react";

export function usePageHold(panel: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const page = document.getElementById("root");
    const wasInert = page?.hasAttribute("inert") ?? true;
    if (!wasInert) page?.setAttribute("inert", "");
    panel.current?.focus();
    return () => {
      if (!wasInert) page?.removeAttribute("inert");
      before?.focus?.();
    };
  }, [panel]);
}
