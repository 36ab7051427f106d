// What the page's scheduler asks of the gateway: the due schedules (with the
// fields the scheduler reads), marking a schedule run, and the Search Console
// rows, measurements and run posting of a scheduled Autopilot audit. Its
// requests are not silenced: a failure raises the client's own notice.
import { gateway, json_body, segment } from "./call";
import type { Schedule } from "./schedules";

export interface ScheduleToRun extends Schedule {
  config?: { limit?: number | string | null; renderMode?: string | null; [key: string]: unknown } | null;
}

export interface SearchConsoleAnswer {
  rows?: { keys?: unknown[]; clicks?: number; impressions?: number; ctr?: number; position?: number }[];
}

export interface MeasurementsAnswer {
  configured?: boolean;
  evidence?: unknown;
}

export interface AutopilotRunPost {
  projectId: number | string;
  gscProperty: string;
  windowStart: string;
  windowEnd: string;
  summary: { proposals: number; source: string };
  recommendations: unknown[];
}

export const schedules_to_run = () => gateway<ScheduleToRun[]>("/schedules");
export const mark_schedule_run = (id: number | string) => gateway(`/schedules/${segment(id)}/run`, json_body("POST", {}));
export const search_console_rows = (property: string) => gateway<SearchConsoleAnswer>(`/keywords/gsc?property=${segment(property)}`);
export const autopilot_measurements = (projectId: number | string) => gateway<MeasurementsAnswer>(`/autopilot/measurements?projectId=${segment(projectId)}`);
export const post_autopilot_run = (run: AutopilotRunPost) => gateway("/autopilot/runs", json_body("POST", run));
