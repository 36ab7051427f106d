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

// Schedules with the crawl options of a crawl schedule, for the views that
// show and edit them; failures raise no notice (the views show them).
export interface ScheduleConfig {
  limit?: number; // 0: unlimited
  renderMode?: string;
}

export type WorkflowSchedule = Schedule & { config?: ScheduleConfig };

export const list_workflow_schedules = () => gateway<WorkflowSchedule[]>("/schedules", { silent: true });
export const add_schedule = (schedule: NewSchedule & { config?: ScheduleConfig }) =>
  gateway<WorkflowSchedule>("/schedules", { ...json_body("POST", schedule), silent: true });
export const remove_schedule = (id: number | string) => gateway(`/schedules/${segment(id)}`, { method: "DELETE", silent: true });
