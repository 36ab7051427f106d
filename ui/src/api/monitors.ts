// The project's local monitors in the core: rules that name one page with its
// expected status, and the snapshots each check stores. History stays on this
// device; the page decides when a monitor is due.
import { QUIET, call, gateway, query, type Notice } from "./call";
import { list, num, record, str } from "../lib/read";
import type { LocalMonitor, LocalMonitorInput, LocalMonitorSnapshot } from "../records";

export type { LocalMonitor, LocalMonitorInput, LocalMonitorSnapshot };

export const list_local_monitors = (projectId: string) => call("list_local_monitors", { projectId });
// Up to 500 snapshots, newest first.
export const local_monitor_history = (monitorId: number) => call("local_monitor_history", { monitorId });
export const create_local_monitor = (input: LocalMonitorInput) => call("create_local_monitor", { input });
export const run_local_monitor = (monitorId: number) => call("run_local_monitor", { monitorId });
export const delete_local_monitor = (monitorId: number) => call("delete_local_monitor", { monitorId });

// ---- The gateway's monitors (GET /monitors), the evidence a report reads;
// decoded here, failures quiet unless the caller asks.

export interface GatewayMonitor {
  url: string;
  expectedStatus: number | null;
  latest: { error: string; status: number | null; responseMs: number | null; noindex: boolean } | null;
}

const gateway_monitor = (value: unknown): GatewayMonitor | undefined => {
  const r = record(value);
  if (!r) return undefined;
  const latest = record(r.latest);
  return {
    url: str(r.url),
    expectedStatus: num(r.expectedStatus, null),
    latest: latest
      ? { error: str(latest.error), status: num(latest.status, null), responseMs: num(latest.responseMs, null), noindex: latest.noindex === true }
      : null,
  };
};

export const list_gateway_monitors = async (projectId: string, notice: Notice = QUIET): Promise<GatewayMonitor[]> =>
  list(await gateway<unknown>(`/monitors${query({ projectId })}`, notice), gateway_monitor);
