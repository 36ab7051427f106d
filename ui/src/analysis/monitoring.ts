// Rules of local monitors and rank trackers shared by the Monitoring view,
// the rank-tracker panel and the background loop: when a monitor is due,
// healthy versus up, relative check times, keyword lists, where a domain
// ranks in a list of search results and how a position moved.
import { domain_of } from "./domains";
import { stored_time_ms } from "./stored_time";

export interface MonitorSnapshotLike {
  status: number;
  error: string;
  noindex: boolean;
  createdAt: string;
}

export interface MonitorLike {
  expectedStatus: number;
  intervalMinutes: number;
  latest: MonitorSnapshotLike | null;
}

// Due when the latest snapshot is at least the interval old; a monitor never
// checked is always due.
export function monitor_due(monitor: MonitorLike, now: number): boolean {
  const checked = monitor.latest ? (stored_time_ms(monitor.latest.createdAt) ?? 0) : 0;
  return now - checked >= monitor.intervalMinutes * 60_000;
}

// A snapshot is up when the check succeeded with a status from 200 to 399.
export function snapshot_up(snapshot: MonitorSnapshotLike): boolean {
  return !snapshot.error && snapshot.status >= 200 && snapshot.status <= 399;
}

// Healthy: the latest snapshot succeeded with exactly the expected status
// and the page is indexable.
export function monitor_healthy(monitor: MonitorLike): boolean {
  const latest = monitor.latest;
  return !!latest && !latest.error && latest.status === monitor.expectedStatus && !latest.noindex;
}

// An open incident: checked, and not healthy.
export function monitor_incident(monitor: MonitorLike): boolean {
  return !!monitor.latest && !monitor_healthy(monitor);
}

// "just now", "12 min ago", "3 h ago" or the local date; "Not checked"
// without a time.
export function relative_time(stored: string | null | undefined, now: number): string {
  const at = stored_time_ms(stored);
  if (at === null) return "Not checked";
  const minutes = Math.max(0, Math.round((now - at) / 60_000));
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  if (minutes < 1440) return `${Math.round(minutes / 60)} h ago`;
  return new Date(at).toLocaleDateString();
}

// ---- rank trackers

// Keywords entered one per line or separated by "," or ";".
export function split_keywords(text: string): string[] {
  return text
    .split(/[\r\n,;]+/)
    .map((k) => k.trim())
    .filter(Boolean);
}

// The background loop's host of a result link or tracker domain: the URL's
// host name ("https://" assumed without "://") without "www.", lowercased; a
// text that is no URL keeps what stands before the first "/".
export function rank_host(text: string): string {
  try {
    const host = new URL(text.includes("://") ? text : `https://${text}`).hostname;
    if (host) return host.replace(/^www\./, "").toLowerCase();
  } catch {
    // read as plain text below
  }
  return text
    .replace(/^www\./, "")
    .split("/")[0]
    .toLowerCase();
}

export interface OrganicEntry {
  link?: string;
  position?: number | string | null;
}

export interface RankMeasure {
  position: number; // 0: not among the results
  rankingUrl: string;
}

export const RANK_DEPTH = 100;

// Where `domain` ranks among the first 100 organic results: the first entry
// whose link has the same host; its own position, or its place in the list
// when it carries none.
export function measure_rank(organic: OrganicEntry[] | null | undefined, domain: string, host: (text: string) => string = rank_host): RankMeasure {
  const wanted = host(domain);
  const list = Array.isArray(organic) ? organic.slice(0, RANK_DEPTH) : [];
  for (let i = 0; i < list.length; i++) {
    const link = typeof list[i]?.link === "string" ? (list[i].link as string) : "";
    if (!link || host(link) !== wanted) continue;
    const given = Number(list[i].position);
    return { position: Number.isFinite(given) && given > 0 ? given : i + 1, rankingUrl: link };
  }
  return { position: 0, rankingUrl: "" };
}

// The panel compares with the Monitoring domain rule (not lowercased).
export const measure_rank_for_panel = (organic: OrganicEntry[] | null | undefined, domain: string) => measure_rank(organic, domain, domain_of);

const NOT_RANKED = 101;
const rank_value = (position: number | null | undefined) => (position && position > 0 ? position : NOT_RANKED);

// "#7", or ">100" when not found or not measured.
export function position_label(position: number | null | undefined): string {
  return position && position > 0 ? `#${position}` : ">100";
}

export interface Movement {
  change: number; // positive: moved up
  label: string;
}

// Positions not found count as 101; a tracker without an earlier
// measurement is "New", not a movement from 101.
export function rank_movement(position: number | null | undefined, previous: number | null | undefined): Movement {
  if (previous === null || previous === undefined) return { change: 0, label: "New" };
  const change = rank_value(previous) - rank_value(position);
  if (change > 0) return { change, label: `${change} up` };
  if (change < 0) return { change, label: `${-change} down` };
  return { change: 0, label: "No change" };
}
