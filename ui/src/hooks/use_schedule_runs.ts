// Calls `handler` each time the scheduler has handled a schedule, only for
// `projectId`'s schedules when one is given: how a view shows what the
// background loop just did without being reopened.
import { SCHEDULE_RUN_EVENT, type ScheduleRun } from "../lib/events";
import { useWindowEvent } from "./use_window_event";

export function useScheduleRuns(handler: (run: ScheduleRun) => void, projectId?: string): void {
  useWindowEvent<CustomEvent<ScheduleRun>>(SCHEDULE_RUN_EVENT, (event) => {
    const run = event.detail;
    if (!run || (projectId !== undefined && run.projectId !== projectId)) return;
    handler(run);
  });
}
