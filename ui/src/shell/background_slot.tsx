// The page's clockwork that lives outside any view, mounted by the shell:
// the background loop (while signed in and past the password change) and
// the scheduler (while the layout is shown and the onboarding gate is
// closed). Each stops when unmounted; the background loop also starts again
// when the selected project changes. The loops live in use_background; the
// shell fetches this module's code once signed in (`BackgroundLoopLater`,
// `SchedulerLater`), not at the page's start.
import type { ReactNode } from "react";
import { useBackgroundLoop, useScheduler } from "./use_background";

export function BackgroundLoop(): ReactNode {
  useBackgroundLoop();
  return null;
}

export function Scheduler(): ReactNode {
  useScheduler();
  return null;
}
