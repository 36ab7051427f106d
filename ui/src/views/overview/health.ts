// The crawl-evidence calculations of the dashboard: the severity of an
// issue group, the site-health score with its verdict, the findings
// comparison of two crawls and the opportunity score, and how the figures
// read. Pure functions over the core's records. The core works the score,
// the affected URLs and the comparison out for the dashboard
// (`summarize_crawl_findings`), so that no crawl's URL lists reach the page;
// the functions over whole groups here are the rules it is held to, on the
// same table of cases (tests/data/crawl_findings_cases.json).
import type { FindingsComparison, StoredIssueGroup } from "../../records";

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
  // Set when the crawl did not reach every URL it found (a page limit, a stop).
  coverageNote?: string | null;
}

// A crawl cut short by its limit (or a stop) covers only part of the site.
export const is_partial = (crawl: Pick<CrawlLike, "coverageNote">): boolean => Boolean(crawl.coverageNote);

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

// Any group form will do (a group summary has no URLs).
type Judged = Pick<GroupLike, "impact" | "priority" | "status">;

export function health_verdict(crawl: { issueGroups: readonly Judged[] } | null | undefined, score: number | null): Verdict {
  if (score === null || !crawl) return "No crawl evidence";
  if (active_groups(crawl.issueGroups).some((g) => severity(g) === "critical")) return "Action required";
  if (score < 85) return "Needs attention";
  return "Healthy crawl";
}

// Findings are (group id, URL) pairs of the non-ignored groups: the URLs of
// each group id (a large crawl has hundreds of thousands of pairs, so no text
// is made per pair).
function findings(crawl: CrawlLike): Map<string, Set<string>> {
  const byGroup = new Map<string, Set<string>>();
  for (const group of active_groups(crawl.issueGroups)) {
    const urls = byGroup.get(group.id) ?? byGroup.set(group.id, new Set()).get(group.id)!;
    for (const url of group.urls) urls.add(url);
  }
  return byGroup;
}

// Which side of a comparison did not reach every URL it found.
export type PartialSide = FindingsComparison["partial"];

// Left out of `added` and `removed` (as `uncheckedNew`, `uncheckedRemoved`):
// findings of the newer crawl on URLs the older partial crawl never showed,
// and findings of the older crawl on URLs the newer partial crawl never
// showed. Neither is new or resolved: one crawl did not look.
export type { FindingsComparison };

export function partial_side(newer: Pick<CrawlLike, "coverageNote">, older: Pick<CrawlLike, "coverageNote">): PartialSide {
  const n = is_partial(newer);
  const o = is_partial(older);
  return n && o ? "both" : n ? "latest" : o ? "previous" : "none";
}

// The URLs a crawl is known to have reached: every URL when it is complete
// (null), else those its groups name, ignored ones included. A partial crawl
// keeps no list of the URLs it found clean.
function reached(crawl: CrawlLike): Set<string> | null {
  return is_partial(crawl) ? new Set(crawl.issueGroups.flatMap((g) => g.urls)) : null;
}

// The findings of `side` that `other` lacks: [on URLs the other crawl
// reached (all of them when `otherReached` is null), on URLs it did not].
function absent_from(side: Map<string, Set<string>>, other: Map<string, Set<string>>, otherReached: Set<string> | null): [number, number] {
  let missing = 0;
  let unchecked = 0;
  for (const [id, urls] of side) {
    const there = other.get(id);
    for (const url of urls) {
      if (there?.has(url)) continue;
      if (otherReached && !otherReached.has(url)) unchecked++;
      else missing++;
    }
  }
  return [missing, unchecked];
}

// "new" = findings of the newer crawl absent from the older, "no longer
// observed" = the reverse; a finding on a URL the other crawl (a partial
// one) is not known to have reached counts as unchecked instead.
export function compare_findings(newer: CrawlLike, older: CrawlLike): FindingsComparison {
  const now = findings(newer);
  const before = findings(older);
  const olderReached = reached(older);
  const newerReached = reached(newer);
  const [added, uncheckedNew] = absent_from(now, before, olderReached);
  const [removed, uncheckedRemoved] = absent_from(before, now, newerReached);
  return { added, removed, uncheckedNew, uncheckedRemoved, partial: partial_side(newer, older) };
}

const PARTIAL_CRAWL: Record<Exclude<PartialSide, "none">, string> = {
  latest: "the latest crawl stopped before reaching every URL",
  previous: "the previous crawl stopped before reaching every URL",
  both: "both crawls stopped before reaching every URL",
};

// The comparison's line: "{new} new · {gone} URL findings no longer
// observed", and with a partial crawl what it left out and why.
export function findings_change_text(cmp: FindingsComparison, separator = " · "): string {
  const base = `${cmp.added} new${separator}${cmp.removed} URL findings no longer observed`;
  if (cmp.partial === "none") return base;
  const unchecked = cmp.uncheckedNew + cmp.uncheckedRemoved;
  return `${base} (${PARTIAL_CRAWL[cmp.partial]}; ${unchecked} findings on URLs only one crawl reached are not counted)`;
}

// The health score's change against the previous crawl; a partial crawl on
// either side covers other URLs, so no difference is given for it.
export function score_change_text(
  latest: Pick<CrawlLike, "coverageNote">,
  previous: Pick<CrawlLike, "coverageNote">,
  score: number | null,
  previousScore: number | null,
): string {
  const side = partial_side(latest, previous);
  if (side !== "none") return `Not compared: ${PARTIAL_CRAWL[side]}`;
  return change_text(score_change(score, previousScore), " points");
}

const LEVEL_1 = (text: string) => (text === "High" ? 1 : text === "Medium" ? 0.65 : 0.3);
const EASE = (text: string) => (text === "Low" ? 1 : text === "Medium" ? 0.6 : 0.25);

export function opportunity_score(group: Pick<StoredIssueGroup, "impact" | "confidence" | "effort">): number {
  return Math.round(100 * (0.5 * LEVEL_1(group.impact) + 0.3 * LEVEL_1(group.confidence) + 0.2 * EASE(group.effort)));
}

// Non-ignored groups by priority, then count, both descending.
export function priority_order<G extends Judged & { count: number }>(groups: readonly G[]): G[] {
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

// What the Overview says when part of its evidence could not be read.
export const CRAWL_HISTORY_FAILED = "Local crawl history could not be loaded. Retry by reopening Overview.";
export const GSC_DAILY_FAILED = "Search Console daily data is unavailable. Crawl evidence remains visible.";
export const SOME_EVIDENCE_FAILED = "Some evidence could not be loaded. No example data is displayed.";
