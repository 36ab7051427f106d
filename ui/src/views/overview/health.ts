// The crawl-evidence calculations of the dashboard, shared with AI Analysis:
// the severity of an issue group, the site-health score with its verdict,
// the findings comparison of two crawls and the opportunity score.
// Pure functions over the core's records.
import type { StoredIssueGroup } from "../../records";

import { SEVERITIES, severity, type Severity } from "../../analysis/severity";

export { SEVERITIES, severity, type Severity };

// The fields of a group these calculations read; `status` absent = active.
export type GroupLike = Pick<StoredIssueGroup, "id" | "impact" | "priority" | "urls"> & {
  status?: string | null;
  count?: number;
};

export interface CrawlLike {
  urlCount: number;
  issueGroups: GroupLike[];
  createdAt?: string;
}

const PENALTY: Record<Severity, number> = { critical: 60, warning: 25, opportunity: 5 };

export function active_groups<G extends { status?: string | null }>(groups: readonly G[]): G[] {
  return groups.filter((g) => g.status !== "ignored");
}

// Every distinct URL named by the crawl's non-ignored groups.
export function urls_with_findings(crawl: CrawlLike): Set<string> {
  return new Set(active_groups(crawl.issueGroups).flatMap((g) => g.urls));
}

// Halves round up (also for negative values, as Math.round does).
const round_half_up = (value: number) => Math.floor(value + 0.5);

// 100 minus the mean per-URL penalty, each URL counted once with its
// highest penalty; null without a crawl or with no crawled URL.
export function site_health_score(crawl: CrawlLike | null | undefined): number | null {
  if (!crawl || !(crawl.urlCount > 0)) return null;
  const worst = new Map<string, number>();
  for (const group of active_groups(crawl.issueGroups)) {
    const penalty = PENALTY[severity(group)];
    for (const url of new Set(group.urls)) worst.set(url, Math.max(worst.get(url) ?? 0, penalty));
  }
  let sum = 0;
  for (const penalty of worst.values()) sum += penalty;
  return Math.min(100, Math.max(0, round_half_up(100 - sum / crawl.urlCount)));
}

export type Verdict = "No crawl evidence" | "Action required" | "Needs attention" | "Healthy crawl";

export function health_verdict(crawl: CrawlLike | null | undefined, score: number | null): Verdict {
  if (score === null || !crawl) return "No crawl evidence";
  if (active_groups(crawl.issueGroups).some((g) => severity(g) === "critical")) return "Action required";
  if (score < 85) return "Needs attention";
  return "Healthy crawl";
}

// Findings are (group id, URL) pairs of the non-ignored groups.
function findings(crawl: CrawlLike): Set<string> {
  const set = new Set<string>();
  for (const group of active_groups(crawl.issueGroups)) for (const url of group.urls) set.add(`${group.id}\n${url}`);
  return set;
}

export function compare_findings(newer: CrawlLike, older: CrawlLike): { added: number; removed: number } {
  const now = findings(newer);
  const before = findings(older);
  let added = 0;
  let removed = 0;
  for (const f of now) if (!before.has(f)) added++;
  for (const f of before) if (!now.has(f)) removed++;
  return { added, removed };
}

const LEVEL_1 = (text: string) => (text === "High" ? 1 : text === "Medium" ? 0.65 : 0.3);
const EASE = (text: string) => (text === "Low" ? 1 : text === "Medium" ? 0.6 : 0.25);

export function opportunity_score(group: Pick<StoredIssueGroup, "impact" | "confidence" | "effort">): number {
  return Math.round(100 * (0.5 * LEVEL_1(group.impact) + 0.3 * LEVEL_1(group.confidence) + 0.2 * EASE(group.effort)));
}

// Non-ignored groups by priority, then count, both descending.
export function priority_order<G extends GroupLike & { count: number }>(groups: readonly G[]): G[] {
  return active_groups(groups).sort((a, b) => b.priority - a.priority || b.count - a.count);
}

// ---- Figures as the dashboard shows them ---------------------------------

const COMPACT = new Intl.NumberFormat("en-US", { notation: "compact", maximumFractionDigits: 1 });

export function format_number(value: number | null | undefined, decimals = 0): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  if (Math.abs(value) >= 10_000) return COMPACT.format(value);
  return value.toLocaleString("en-US", { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
}

export const NO_COMPARISON = "No prior-period comparison";

// "+3.0 points vs previous"; a missing side gives "No prior-period comparison".
export function change_text(change: number | null, suffix: string): string {
  if (change === null || !Number.isFinite(change)) return NO_COMPARISON;
  // A change that rounds to nothing reads "0.0", never "-0.0".
  const rounded = Number(change.toFixed(1));
  const shown = rounded === 0 ? (0).toFixed(1) : change.toFixed(1);
  return `${rounded > 0 ? "+" : ""}${shown}${suffix} vs previous`;
}

export function score_change(latest: number | null, previous: number | null): number | null {
  return latest === null || previous === null ? null : latest - previous;
}
