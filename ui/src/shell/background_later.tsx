// The background loop and the scheduler as the shell mounts them: their
// code (the loops and all they call) is fetched once the workspace opens,
// not evaluated at the page's start. Nothing is drawn meanwhile.
import { Suspense, lazy, type ReactNode } from "react";

const BackgroundLoop = lazy(() => import("./background_slot").then((m) => ({ default: m.BackgroundLoop })));
const Scheduler = lazy(() => import("./background_slot").then((m) => ({ default: m.Scheduler })));

export function BackgroundLoopLater(): ReactNode {
  return (
    <Suspense fallback={null}>
      <BackgroundLoop />
    </Suspense>
  );
}

export function SchedulerLater(): ReactNode {
  return (
    <Suspense fallback={null}>
      <Scheduler />
    </Suspense>
  );
}
