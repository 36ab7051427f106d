// The Monitoring view's figures over the stored snapshots: overall status,
// uptime, bar strips, the table's status texts, tabs and search, the
// availability chart, recent activity and the alert channels.
import { count_text } from "../../lib/text";
import { monitor_healthy, monitor_incident, relative_time, snapshot_up } from "../../analysis/monitoring";
import { stored_time_ms } from "../../analysis/stored_time";
import type { LocalMonitor, LocalMonitorSnapshot } from "../../api/monitors";

export type { LocalMonitor, LocalMonitorSnapshot };

export type History = Record<number, LocalMonitorSnapshot[]>;

export const ALERT_CHANNELS = [
  { id: "in-app", label: "In-app" },
  { id: "email", label: "E-mail" },
  { id: "slack", label: "Slack" },
  { id: "webhook", label: "Webhook" },
] as const;

export const EXPECTED_CHOICES = [
  { label: "200 OK", value: 200 },
  { label: "Redirect", value: 301 },
  { label: "Custom", value: 204 },
] as const;

// "Custom" stands for every status but 200 and 301.
export const expected_choice = (status: number) => (status === 200 ? 200 : status === 301 ? 301 : 204);

export const FREQUENCIES = [
  { label: "Every 5 minutes", value: 5 },
  { label: "Every 15 minutes", value: 15 },
  { label: "Hourly", value: 60 },
  { label: "Daily", value: 1440 },
] as const;

export const CREATED_MESSAGE = "Monitor created. Its history is stored only on this device.";
export const NEED_PROJECT_AND_URL = "Select a project and enter a URL.";

// The name a new monitor gets: the entered one, else the URL's host name.
export function monitor_name(name: string, url: string): string {
  if (name.trim()) return name;
  return new URL(url.trim()).hostname;
}

export const delete_question = (monitor: Pick<LocalMonitor, "name">) => `Delete local monitor “${monitor.name}” and its snapshots?`;

const newest_first = (a: LocalMonitorSnapshot, b: LocalMonitorSnapshot) =>
  (stored_time_ms(b.createdAt) ?? 0) - (stored_time_ms(a.createdAt) ?? 0) || b.id - a.id;

// Every snapshot of every monitor, newest first.
export function all_snapshots(monitors: LocalMonitor[], history: History): LocalMonitorSnapshot[] {
  return monitors.flatMap((m) => history[m.id] ?? []).sort(newest_first);
}

// Share of successful snapshots with a status from 200 to 399, two decimals.
export function uptime_text(snapshots: LocalMonitorSnapshot[]): string {
  if (!snapshots.length) return "—";
  return `${((snapshots.filter(snapshot_up).length / snapshots.length) * 100).toFixed(2)}%`;
}

export interface Figures {
  overall: string;
  active: number;
  healthy: number;
  uptime: string;
  incidents: number;
  lastCheck: string;
  snapshots: number;
}

export function figures(monitors: LocalMonitor[], snapshots: LocalMonitorSnapshot[], now: number): Figures {
  const incidents = monitors.filter(monitor_incident).length;
  const overall = !monitors.length
    ? "No monitors configured"
    : incidents
      ? `${count_text(incidents, "monitor")} ${incidents === 1 ? "needs" : "need"} attention`
      : "All systems operational";
  return {
    overall,
    active: monitors.length,
    healthy: monitors.filter(monitor_healthy).length,
    uptime: uptime_text(snapshots),
    incidents,
    lastCheck: relative_time(snapshots[0]?.createdAt, now),
    snapshots: snapshots.length,
  };
}

export type Bar = "good" | "bad" | "empty";
export const MAX_BARS = 12;

// At most the last 12 values as bars; ten empty bars without any value.
export function bar_strip(values: boolean[]): Bar[] {
  if (!values.length) return Array.from({ length: 10 }, () => "empty");
  return values.slice(-MAX_BARS).map((v) => (v ? "good" : "bad"));
}

// The status cards' strip: the last 72 snapshots, oldest first, up or down.
export const recent_oldest_first = (snapshots: LocalMonitorSnapshot[], count = 72) => snapshots.slice(0, count).reverse();
export const uptime_bars = (snapshots: LocalMonitorSnapshot[]) => bar_strip(recent_oldest_first(snapshots).map(snapshot_up));
export const health_bars = (monitors: LocalMonitor[]) => bar_strip(monitors.map(monitor_healthy));
// A table row's strip: its last ten snapshots against the expected status.
export const monitor_bars = (monitor: LocalMonitor, history: History) =>
  bar_strip(
    (history[monitor.id] ?? [])
      .slice(0, 10)
      .reverse()
      .map((s) => !s.error && s.status === monitor.expectedStatus),
  );

export interface StatusText {
  text: string;
  tone: "ok" | "warning" | "critical" | "";
}

export function current_status(monitor: LocalMonitor): StatusText {
  const latest = monitor.latest;
  if (!latest) return { text: "Pending", tone: "" };
  if (latest.error) return { text: "Error", tone: "critical" };
  return monitor_healthy(monitor) ? { text: `${latest.status} OK`, tone: "ok" } : { text: `${latest.status} Attention`, tone: "warning" };
}

export const response_text = (monitor: LocalMonitor) => (monitor.latest ? `${monitor.latest.responseMs} ms` : "—");

export type Tab = "all" | "healthy" | "issues";

export function tab_counts(monitors: LocalMonitor[]): Record<Tab, number> {
  return { all: monitors.length, healthy: monitors.filter(monitor_healthy).length, issues: monitors.filter(monitor_incident).length };
}

export function visible_monitors(monitors: LocalMonitor[], tab: Tab, search: string): LocalMonitor[] {
  const needle = search.trim().toLowerCase();
  return monitors.filter((m) => {
    if (tab === "healthy" && !monitor_healthy(m)) return false;
    if (tab === "issues" && !monitor_incident(m)) return false;
    return !needle || m.name.toLowerCase().includes(needle) || m.url.toLowerCase().includes(needle);
  });
}

export interface Chart {
  availability: number[]; // 0..1 of the chart's height, oldest first
  response: number[];
  first: string; // stored time of the oldest point
  last: string;
  count: number;
}

function scaled(values: number[]): number[] {
  const min = Math.min(0, ...values);
  const max = Math.max(1, ...values);
  return values.map((v) => (v - min) / (max - min));
}

// Availability (100 up, 98 down) and response time over the last 72
// snapshots, each line scaled between its own bounds.
export function chart(snapshots: LocalMonitorSnapshot[]): Chart | null {
  const points = recent_oldest_first(snapshots);
  if (!points.length) return null;
  return {
    availability: scaled(points.map((s) => (snapshot_up(s) ? 100 : 98))),
    response: scaled(points.map((s) => s.responseMs)),
    first: points[0].createdAt,
    last: points[points.length - 1].createdAt,
    count: points.length,
  };
}

export interface Activity {
  id: number;
  title: string;
  monitor: string;
  bad: boolean;
  at: string;
}

// Which monitor each snapshot belongs to (snapshot id to monitor name).
export function snapshot_owners(monitors: LocalMonitor[], history: History): Map<number, string> {
  const owners = new Map<number, string>();
  for (const m of monitors) for (const s of history[m.id] ?? []) owners.set(s.id, m.name || m.url);
  return owners;
}

// Each snapshot is titled by its outcome: a failed request or an error
// status is a failed check, whatever else changed.
export function recent_activity(snapshots: LocalMonitorSnapshot[], owners: Map<number, string> = new Map()): Activity[] {
  return snapshots.slice(0, 5).map((s) => {
    const bad = !!s.error || s.status >= 400;
    return {
      id: s.id,
      monitor: owners.get(s.id) ?? "",
      title: bad ? "Endpoint check failed" : s.changed ? "Page content changed" : "Endpoint check passed",
      bad,
      at: s.createdAt,
    };
  });
}

export function channel_states(monitors: LocalMonitor[]): { id: string; label: string; enabled: boolean }[] {
  return ALERT_CHANNELS.map((c) => ({ ...c, enabled: monitors.some((m) => m.alertChannels.includes(c.id)) }));
}
