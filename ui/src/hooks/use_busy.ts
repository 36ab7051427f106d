// One action at a time: run(action) starts the action unless one is running
// already (answers false then), marks the component busy until it ends, and
// hands a failure to `report` (when given) instead of throwing. Nothing is set
// after the component went away.
import { useCallback, useEffect, useRef, useState } from "react";

export type RunAction = <T>(action: () => Promise<T>) => Promise<boolean>;

export function useBusy(report?: (error: unknown) => void): [busy: boolean, run: RunAction] {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useMounted();
  const reporter = useRef(report);
  reporter.current = report;

  const run = useCallback<RunAction>(
    async (action) => {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      try {
        await action();
        return true;
      } catch (error) {
        if (!reporter.current) throw error;
        if (mounted.current) reporter.current(error);
        return false;
      } finally {
        running.current = false;
        if (mounted.current) setBusy(false);
      }
    },
    [mounted],
  );
  return [busy, run];
}

// Whether the component is still mounted, for answers that arrive late.
export function useMounted(): { readonly current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
