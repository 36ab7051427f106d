// What the page's scheduler asks of the gateway about its schedules: the due
// schedules (with the fields the scheduler reads) and marking one run. Its
// requests are not silenced: a failure raises the client's own notice. The
// Autopilot requests of a scheduled audit are in ./autopilot.
import { gateway, json_body, segment } from "./call";
import type { Schedule } from "./schedules";

export interface ScheduleToRun extends Schedule {
  config?: { limit?: number | string | null; renderMode?: string | null; [key: string]: unknown } | null;
}

export const schedules_to_run = () => gateway<ScheduleToRun[]>("/schedules");
export const mark_schedule_run = (id: number | string) => gateway(`/schedules/${segment(id)}/run`, json_body("POST", {}));
