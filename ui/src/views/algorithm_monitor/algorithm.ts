// The update timeline's rules: reading stored and served updates, the
// timeline order, the labels, the dashboard link and the impact evidence
// window.

export const UPDATES_STORAGE_KEY = "pellark-algorithm-updates";
export const UPDATES_CACHE_NAME = "algorithm-updates";
export const UPDATES_CACHE_MS = 86_400_000;
// Google's Search Status Dashboard; an update's `uri` is a path on it.
export const STATUS_DASHBOARD_ADDRESS = "https://status.search.google.com";
export const NO_PROPERTY_TEXT = "Select and save a Search Console property in Settings first.";

const DAY_MS = 86_400_000;

export type { TimelineUpdate as Update, AffectedPage, ImpactWindow, UpdateImpact as Impact } from "../../analysis/search_evidence";
export { read_updates } from "../../analysis/search_evidence";
import type { TimelineUpdate as Update, ImpactWindow } from "../../analysis/search_evidence";

// Default order of the timeline's Started column, newest first; an update
// still rolling out sorts after every ended one.
export function timeline_order(updates: Update[]): Update[] {
  const begin = (u: Update) => Date.parse(u.begin) || 0;
  return [...updates].sort((a, b) => Number(a.end === null) - Number(b.end === null) || begin(b) - begin(a));
}

// The value an End column sorts by: open updates after every ended one.
export const end_sort_value = (u: Update): number => (u.end === null ? Number.MAX_SAFE_INTEGER : Date.parse(u.end) || 0);

export function severity_label(severity: string): string {
  const t = severity.trim() || "Update";
  return t.charAt(0).toUpperCase() + t.slice(1).toLowerCase();
}

// The update's page on the dashboard, or null when its `uri` leads anywhere else.
export function dashboard_link(uri: string): string | null {
  if (!uri) return null;
  try {
    const base = new URL(STATUS_DASHBOARD_ADDRESS);
    const url = new URL(uri, base);
    return url.host === base.host && url.protocol === base.protocol ? url.toString() : null;
  } catch {
    return null;
  }
}

export function keep_selection(updates: Update[], selected: string): string {
  return updates.some((u) => u.id === selected) ? selected : (updates[0]?.id ?? "");
}

// Days in the during window (both ends counted); 0 without dates.
export function window_days(during: ImpactWindow | undefined): number {
  const start = Date.parse(during?.start ?? "");
  const end = Date.parse(during?.end ?? "");
  if (!Number.isFinite(start) || !Number.isFinite(end)) return 0;
  return Math.round((end - start) / DAY_MS) + 1;
}

export const ABSENT_POSITION = 101;
export const position_sort = (p: number | null | undefined) => (typeof p === "number" && Number.isFinite(p) ? p : ABSENT_POSITION);
export const position_text = (p: number | null | undefined) => (typeof p === "number" && Number.isFinite(p) ? p.toFixed(1) : "—");
export const signed = (n: number) => (n > 0 ? `+${n}` : String(n));
export const percent_text = (n: number | undefined) => `${signed(Number((n ?? 0).toFixed(1)))}%`;
