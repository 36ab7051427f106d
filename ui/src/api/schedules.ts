// Scheduled jobs on the gateway.
import { gateway, json_body, segment } from "./call";

export interface Schedule {
  id: number;
  projectId: number | string;
  name?: string;
  cadence?: string;
  action?: string;
  enabled?: boolean;
  nextRun?: string | null;
  lastRun?: string | null;
}

export interface NewSchedule {
  projectId: number;
  name: string;
  cadence: string;
  action: string;
}

export const list_schedules = () => gateway<Schedule[]>("/schedules", { silent: true });
export const create_schedule = (schedule: NewSchedule) => gateway<Schedule>("/schedules", json_body("POST", schedule));
export const delete_schedule = (id: number | string) => gateway(`/schedules/${segment(id)}`, { method: "DELETE" });
