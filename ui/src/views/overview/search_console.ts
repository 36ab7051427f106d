// Search Console figures of the dashboard: reporting windows, daily rows
// filled to whole periods, card totals and changes, the chart's scale and
// guides, keywords grouped by query and the position distribution.
// Pure functions over the rows api/search.ts decoded.
import type { KeywordRow } from "../../analysis/search_evidence";

export interface Day {
  date: string; // YYYY-MM-DD
  clicks: number;
  impressions: number;
  position: number;
}

export const PERIODS = [7, 28, 90] as const;
export type Period = (typeof PERIODS)[number];

const DAY_MS = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString().slice(0, 10);

// The N days of a period: ending two days before today (UTC); the previous
// period is the N days before that.
export function period_dates(days: number, previous: boolean, now = Date.now()): string[] {
  const today = Math.floor(now / DAY_MS) * DAY_MS;
  const end = today - 2 * DAY_MS - (previous ? days * DAY_MS : 0);
  return Array.from({ length: days }, (_, i) => iso(end - (days - 1 - i) * DAY_MS));
}

// Daily rows as days: every day of the period listed, missing days as zeros;
// an empty answer gives no days.
export function fill_days(rows: readonly KeywordRow[] | null | undefined, days: number, previous: boolean, now = Date.now()): Day[] {
  if (!rows?.length) return [];
  const by_date = new Map<string, Day>();
  for (const row of rows) {
    const date = Array.isArray(row.keys) ? String(row.keys[0] ?? "") : "";
    if (!date) continue;
    by_date.set(date, { date, clicks: row.clicks ?? 0, impressions: row.impressions ?? 0, position: row.position ?? 0 });
  }
  return period_dates(days, previous, now).map((date) => by_date.get(date) ?? { date, clicks: 0, impressions: 0, position: 0 });
}

export interface Totals {
  clicks: number;
  impressions: number;
  ctr: number; // percent
  position: number; // 0 without impressions
}

export function totals(days: readonly Day[]): Totals {
  let clicks = 0;
  let impressions = 0;
  let weighted = 0;
  for (const d of days) {
    clicks += d.clicks;
    impressions += d.impressions;
    weighted += d.position * d.impressions;
  }
  return {
    clicks,
    impressions,
    ctr: impressions ? (100 * clicks) / impressions : 0,
    position: impressions ? weighted / impressions : 0,
  };
}

// Percent change; null (no comparison) when the previous value is not above 0.
export function percent_change(current: number, previous: number | null): number | null {
  if (previous === null || !(previous > 0)) return null;
  return (100 * (current - previous)) / previous;
}

// Position change (a fall is good); null when either side has no position.
export function position_change(current: number, previous: number | null): number | null {
  if (previous === null || !(previous > 0) || !(current > 0)) return null;
  return current - previous;
}

export type Metric = "impressions" | "clicks" | "ctr" | "position";
export const METRICS: { metric: Metric; label: string }[] = [
  { metric: "impressions", label: "Impressions" },
  { metric: "clicks", label: "Clicks" },
  { metric: "ctr", label: "CTR" },
  { metric: "position", label: "Position" },
];

// A day's value of a metric; null for a position or CTR without impressions
// (CTR without impressions is 0, as the cards count it).
export function day_value(day: Day, metric: Metric): number | null {
  switch (metric) {
    case "clicks":
      return day.clicks;
    case "impressions":
      return day.impressions;
    case "ctr":
      return day.impressions ? (100 * day.clicks) / day.impressions : 0;
    case "position":
      return day.impressions ? day.position : null;
  }
}

// The chart's scale maximum from the largest value of both periods.
export function scale_max(metric: Metric, values: readonly (number | null)[]): number {
  const largest = Math.max(1, ...values.filter((v): v is number => v !== null));
  if (metric === "ctr") return Math.min(100, Math.ceil(largest / 5) * 5);
  return Math.ceil(largest * 1.1);
}

// Five horizontal guides, from 0 to the maximum.
export function guide_values(max: number): number[] {
  return [0, 1, 2, 3, 4].map((i) => (max * i) / 4);
}

// Indexes of the days that carry a vertical guide.
export function vertical_guides(days: number): number[] {
  const step = Math.floor(days / 7);
  if (step < 1) return [];
  const out: number[] = [];
  for (let i = 0; i < days; i += step) out.push(i);
  return out;
}

// ---- Keywords ----------------------------------------------------------------

export interface Keyword {
  query: string;
  clicks: number;
  impressions: number;
  position: number;
  ctr: number;
  change: number | "New";
}

interface Grouped {
  query: string;
  clicks: number;
  impressions: number;
  weighted: number;
}

function group_queries(rows: readonly KeywordRow[]): Map<string, Grouped> {
  const map = new Map<string, Grouped>();
  for (const row of rows) {
    const raw = Array.isArray(row.keys) && row.keys.length ? row.keys[0] : row.query;
    const query = typeof raw === "string" ? raw.trim() : "";
    if (!query) continue;
    const key = query.toLowerCase();
    const entry = map.get(key) ?? { query, clicks: 0, impressions: 0, weighted: 0 };
    const impressions = row.impressions ?? 0;
    entry.clicks += row.clicks ?? 0;
    entry.impressions += impressions;
    entry.weighted += (row.position ?? 0) * impressions;
    map.set(key, entry);
  }
  return map;
}

// Current rows grouped by query (case-insensitive), compared with the
// previous period's position, sorted by impressions.
export function keywords(current: readonly KeywordRow[], previous: readonly KeywordRow[]): Keyword[] {
  const before = group_queries(previous);
  return [...group_queries(current)]
    .map(([key, g]) => {
      const position = g.impressions ? g.weighted / g.impressions : 0;
      const old = before.get(key);
      const old_position = old && old.impressions ? old.weighted / old.impressions : null;
      return {
        query: g.query,
        clicks: g.clicks,
        impressions: g.impressions,
        position,
        ctr: g.impressions ? (100 * g.clicks) / g.impressions : 0,
        change: old_position === null ? ("New" as const) : old_position - position,
      };
    })
    .sort((a, b) => b.impressions - a.impressions);
}

export interface Bucket {
  label: string;
  min: number; // the drill-down's lower bound
  max: number;
  count: number;
}

const BUCKETS: [string, number, number][] = [
  ["Top 3", 0, 3],
  ["Positions 4–10", 3, 10],
  ["Positions 11–20", 10, 20],
  ["Positions 21–50", 20, 50],
  ["Positions 51+", 50, 10_000],
];

export function position_buckets(list: readonly Keyword[]): Bucket[] {
  return BUCKETS.map(([label, lower, upper], i) => ({
    label,
    min: i === 0 ? 0 : lower + 1,
    max: upper,
    count: list.filter((k) => k.position > lower && k.position <= upper).length,
  }));
}
