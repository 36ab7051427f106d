// Scheduled jobs on the gateway: the list (decoded here, each with the crawl
// options of a crawl schedule), creation, deletion, and marking one run.
// Whether a failure raises the client's notice is the caller's argument: the
// Overview's edits do, the Automation and Autopilot views show failures
// themselves, the scheduler's reads and marks do.
import { NOTIFY, QUIET, gateway, json_body, segment, type Notice } from "./call";
import { id as read_id, list, num, record, str } from "../lib/read";

// A crawl schedule's options; `limit` 0 means unlimited.
export interface ScheduleConfig {
  limit?: number;
  renderMode?: string;
}

export interface Schedule {
  id: number | string;
  projectId: number | string;
  name?: string;
  cadence?: string;
  action?: string;
  enabled?: boolean;
  nextRun?: string | null;
  lastRun?: string | null;
  config?: ScheduleConfig;
}

export interface NewSchedule {
  projectId: number;
  name: string;
  cadence: string;
  action: string;
  config?: ScheduleConfig;
}

const time = (value: unknown): string | null | undefined => (value === null ? null : str(value, undefined));

export function read_schedule(value: unknown): Schedule | undefined {
  const r = record(value);
  const id = read_id(r?.id);
  if (!r || id === undefined) return undefined;
  const config = record(r.config);
  const schedule: Schedule = {
    id,
    projectId: read_id(r.projectId) ?? "",
    name: str(r.name, undefined),
    cadence: str(r.cadence, undefined),
    action: str(r.action, undefined),
    enabled: typeof r.enabled === "boolean" ? r.enabled : undefined,
    nextRun: time(r.nextRun),
    lastRun: time(r.lastRun),
  };
  if (config) schedule.config = { limit: num(config.limit), renderMode: str(config.renderMode, undefined) };
  return schedule;
}

export const list_schedules = async (notice: Notice = QUIET): Promise<Schedule[]> => list(await gateway<unknown>("/schedules", notice), read_schedule);

// The created schedule; an answer that is none is a failure.
export async function create_schedule(schedule: NewSchedule, notice: Notice = NOTIFY): Promise<Schedule> {
  const created = read_schedule(await gateway<unknown>("/schedules", { ...notice, ...json_body("POST", schedule) }));
  if (!created) throw new Error("The gateway did not answer the created schedule.");
  return created;
}

export const delete_schedule = (id: number | string, notice: Notice = NOTIFY) => gateway<unknown>(`/schedules/${segment(id)}`, { ...notice, method: "DELETE" });

export const mark_schedule_run = (id: number | string, notice: Notice = NOTIFY) =>
  gateway<unknown>(`/schedules/${segment(id)}/run`, { ...notice, ...json_body("POST", {}) });
