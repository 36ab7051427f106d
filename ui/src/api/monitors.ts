// The project's local monitors in the core: rules that name one page with its
// expected status, and the snapshots each check stores. History stays on this
// device; the page decides when a monitor is due.
import { call } from "./call";

export interface LocalMonitorSnapshot {
  id: number;
  status: number;
  responseMs: number;
  contentHash: string;
  noindex: boolean;
  error: string; // "" when the check succeeded
  createdAt: string; // stored UTC text
  changed: boolean;
}

export interface LocalMonitor {
  id: number;
  projectId: string;
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
  enabled: boolean;
  createdAt: string;
  latest: LocalMonitorSnapshot | null;
}

export interface LocalMonitorInput {
  projectId: string;
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
}

export const list_local_monitors = async (projectId: string) => (await call("list_local_monitors", { projectId })) as LocalMonitor[];
// Up to 500 snapshots, newest first.
export const local_monitor_history = async (monitorId: number) => (await call("local_monitor_history", { monitorId })) as LocalMonitorSnapshot[];
export const create_local_monitor = (input: LocalMonitorInput) => call("create_local_monitor", { input });
export const run_local_monitor = async (monitorId: number) => (await call("run_local_monitor", { monitorId })) as LocalMonitorSnapshot;
export const delete_local_monitor = (monitorId: number) => call("delete_local_monitor", { monitorId });
