// The site's figures over the saved audits: the latest audit of every URL for
// a device, the means of its metrics and their change against comparable
// earlier audits (same URL, device and audit environment), the worst pages,
// the lab Core Web Vitals shares, the most common issues and one URL's
// history.
import { format_metric, rate, rate_vitals, RATING_LABEL, type Insight, type Measurement, type MetricKey, type Rating } from "./measurement";

const newest_first = (records: readonly Measurement[]) => [...records].sort((a, b) => b.reportId - a.reportId);

// The newest record of every URL of one device.
export function latest_per_url(records: readonly Measurement[], strategy: string): Measurement[] {
  const seen = new Set<string>();
  const latest: Measurement[] = [];
  for (const r of newest_first(records)) {
    if (r.strategy !== strategy || seen.has(r.url)) continue;
    seen.add(r.url);
    latest.push(r);
  }
  return latest;
}

// The newest earlier record of the same URL and device measured in the same
// environment; null when there is none.
export function prior_record(latest: Measurement, records: readonly Measurement[]): Measurement | null {
  return (
    newest_first(records).find(
      (r) => r.url === latest.url && r.strategy === latest.strategy && r.reportId < latest.reportId && r.environmentKey === latest.environmentKey,
    ) ?? null
  );
}

export function mean(values: readonly (number | null)[]): number | null {
  const finite = values.filter((v): v is number => typeof v === "number" && Number.isFinite(v));
  return finite.length ? finite.reduce((s, v) => s + v, 0) / finite.length : null;
}

// The mean over the latest records that have a prior minus the mean over
// those priors; null when either side has no value.
export function metric_change(metric: MetricKey, latest: readonly Measurement[], records: readonly Measurement[]): number | null {
  const pairs = latest.map((r) => [r, prior_record(r, records)] as const).filter((p): p is readonly [Measurement, Measurement] => p[1] !== null);
  const now = mean(pairs.map(([r]) => r[metric]));
  const before = mean(pairs.map(([, p]) => p[metric]));
  return now === null || before === null ? null : now - before;
}

export interface ChangeText {
  text: string;
  good: boolean | null; // null: nothing to compare
}

export const NO_PREVIOUS = "No comparable previous test";

export function change_text(metric: MetricKey, change: number | null, short = false): ChangeText {
  if (change === null) return { text: NO_PREVIOUS, good: null };
  const size = format_metric(metric, Math.abs(change));
  const sign = change > 0 ? "+" : change < 0 ? "−" : "±";
  return { text: `${sign}${size} ${short ? "vs previous" : "vs previous test"}`, good: metric === "performance" ? change >= 0 : change <= 0 };
}

export interface SiteFigure {
  metric: MetricKey;
  value: number | null;
  rating: Rating;
  change: ChangeText;
}

export function site_figure(metric: MetricKey, latest: readonly Measurement[], records: readonly Measurement[], short = false): SiteFigure {
  const value = mean(latest.map((r) => r[metric]));
  // The score is shown as an integer: its rating follows what is shown.
  const rated = metric === "performance" && value !== null ? Math.round(value) : value;
  return { metric, value, rating: rate(metric, rated), change: change_text(metric, metric_change(metric, latest, records), short) };
}

// ---- "Performance by page"

export const GOOD_THRESHOLD: Partial<Record<MetricKey, number>> = { performance: 90, lcp: 2500, cls: 0.1, tbt: 200 };
const MIN_SCALE: Partial<Record<MetricKey, number>> = { lcp: 4000, cls: 0.25 };

export interface PageBar {
  record: Measurement;
  value: number | null;
  share: number; // 0..1 of the bar's width
}

// The ten worst pages by a metric, each with its bar's share of the scale.
export function worst_pages(latest: readonly Measurement[], metric: MetricKey): { bars: PageBar[]; scale: number } {
  const value = (r: Measurement) => r[metric] ?? 0;
  const sorted = [...latest].sort((a, b) => (metric === "performance" ? value(a) - value(b) : value(b) - value(a))).slice(0, 10);
  const scale = metric === "performance" ? 100 : Math.max(MIN_SCALE[metric] ?? 1, ...latest.map(value));
  return { scale, bars: sorted.map((record) => ({ record, value: record[metric], share: Math.min(1, Math.max(0, value(record) / scale)) })) };
}

// ---- Core Web Vitals (lab) shares

export interface VitalsShare {
  rating: Rating;
  label: string;
  count: number;
  percent: number;
}

export function vitals_shares(latest: readonly Measurement[]): VitalsShare[] {
  const total = latest.length;
  return (["good", "needs", "poor", "none"] as Rating[]).map((rating) => {
    const count = latest.filter((r) => rate_vitals(r) === rating).length;
    return { rating, label: RATING_LABEL[rating], count, percent: total ? Math.round((count / total) * 100) : 0 };
  });
}

// ---- Most common issues

export interface CommonIssue {
  insight: Insight;
  urls: string[];
  impact: "High" | "Medium";
}

// Insights grouped by audit over the latest records: the most widespread
// first, then the lowest score.
export function common_issues(latest: readonly Measurement[]): CommonIssue[] {
  const groups = new Map<string, { insight: Insight; urls: Set<string> }>();
  for (const record of latest) {
    for (const insight of record.insights) {
      const group = groups.get(insight.id);
      if (group) {
        group.urls.add(record.url);
        if (insight.score < group.insight.score) group.insight = insight;
      } else groups.set(insight.id, { insight, urls: new Set([record.url]) });
    }
  }
  return [...groups.values()]
    .map(({ insight, urls }) => ({ insight, urls: [...urls], impact: (insight.score < 0.5 ? "High" : "Medium") as CommonIssue["impact"] }))
    .sort((a, b) => b.urls.length - a.urls.length || a.insight.score - b.insight.score);
}

// ---- One URL's history

export interface HistoryPoint {
  record: Measurement;
  value: number;
}

// The last 40 records of a URL and device with a value, oldest first.
export function history_series(records: readonly Measurement[], url: string, strategy: string, metric: MetricKey): { points: HistoryPoint[]; scale: number } {
  const points = records
    .filter((r) => r.url === url && r.strategy === strategy && typeof r[metric] === "number" && Number.isFinite(r[metric]))
    .sort((a, b) => a.reportId - b.reportId)
    .slice(-40)
    .map((record) => ({ record, value: record[metric] as number }));
  const scale = metric === "performance" ? 100 : 1.1 * Math.max(0, ...points.map((p) => p.value));
  return { points, scale: scale || 1 };
}
