// What the page's background work tells the views it has just done, as
// window events: a view that shows what a loop changes listens (through
// hooks/useScheduleRuns) and reloads, rather than waiting to be reopened.

// A gateway schedule the scheduler has just handled: a scheduled crawl or an
// Autopilot audit (its report, proposals and the schedule's run time may
// have changed). `ok` is false when the run failed part-way.
export const SCHEDULE_RUN_EVENT = "pellark-schedule-run";

export interface ScheduleRun {
  scheduleId: string;
  projectId: string;
  action: string;
  ok: boolean;
}

export function announce_schedule_run(run: ScheduleRun): void {
  window.dispatchEvent(new CustomEvent<ScheduleRun>(SCHEDULE_RUN_EVENT, { detail: run }));
}
