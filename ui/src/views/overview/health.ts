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
import { count_text } from "../../lib/text";

export { SEVERITIES, severity, type Severity };

// The fields of a group these calculations read; `status` absent = active.
export type GroupLike = Pick<StoredIssueGroup, "id" | "impact" | "priority" | "urls"> & {
  status?: string | null;
  count?: number;
  issueClass?: string;
};

export interface CrawlLike {
  urlCount: number;
  issueGroups: GroupLike[];
  createdAt?: string;
  // Set when the crawl did not reach every URL it found (a page limit, a stop).
  coverageNote?: string | null;
  // The ids of the groups of analysis findings the crawl was checked for,
  // found or not (the crawl itself checks every crawl class).
  checked?: string[];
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
// highest penalty; null without a crawl or with no crawled URL. Groups
// whose id is in `left_out` do not count.
export function site_health_score(crawl: CrawlLike | null | undefined, left_out: ReadonlySet<string> = new Set()): number | null {
  if (!crawl || !(crawl.urlCount > 0)) return null;
  const worst = new Map<string, number>();
  for (const group of active_groups(crawl.issueGroups)) {
    if (left_out.has(group.id)) continue;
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

// The class of the findings that depend on other URLs of the crawl (an
// exact duplicate is one only beside its twin).
export const DUPLICATES_CLASS = "Duplicates";

// Findings are (group id, URL) pairs of the non-ignored groups: the URLs of
// each group id, its class, and whether they depend on the group's other
// URLs (a large crawl has hundreds of thousands of pairs, so no text is
// made per pair). Only the group ids `taken` are read.
interface GroupFindings {
  urls: Set<string>;
  issueClass: string;
  crossUrl: boolean;
}

function findings(crawl: CrawlLike, taken: (id: string) => boolean): Map<string, GroupFindings> {
  const byGroup = new Map<string, GroupFindings>();
  for (const group of active_groups(crawl.issueGroups)) {
    if (!taken(group.id)) continue;
    const issueClass = group.issueClass ?? "";
    const found = byGroup.get(group.id) ?? byGroup.set(group.id, { urls: new Set(), issueClass, crossUrl: false }).get(group.id)!;
    for (const url of group.urls) found.urls.add(url);
    found.crossUrl ||= issueClass === DUPLICATES_CLASS;
  }
  return byGroup;
}

// The groups of analysis findings only one of the two crawls was checked
// for: what the other side holds of them says nothing about its site.
function checked_on_one_side(a: CrawlLike, b: CrawlLike): Set<string> {
  const onA = new Set(a.checked ?? []);
  const onB = new Set(b.checked ?? []);
  return new Set([...onA, ...onB].filter((id) => !(onA.has(id) && onB.has(id))));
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
// reached (all of them when `otherReached` is null), on URLs it did not]. A
// finding that depends on other URLs counts as reached only when every URL
// of its group was: the group does not say which of them is the twin.
function absent_from(side: Map<string, GroupFindings>, other: Map<string, GroupFindings>, otherReached: Set<string> | null): [number, number] {
  let missing = 0;
  let unchecked = 0;
  const was_reached = (url: string) => !otherReached || otherReached.has(url);
  for (const [id, found] of side) {
    const there = other.get(id)?.urls;
    const twins_reached = !found.crossUrl || [...found.urls].every(was_reached);
    for (const url of found.urls) {
      if (there?.has(url)) continue;
      if (twins_reached && was_reached(url)) missing++;
      else unchecked++;
    }
  }
  return [missing, unchecked];
}

// "new" = findings of the newer crawl absent from the older, "no longer
// observed" = the reverse; a finding on a URL the other crawl (a partial
// one) is not known to have reached counts as unchecked instead. Groups of
// an analysis only one crawl was checked for are not compared, and the
// score change leaves them out of both scores.
export function compare_findings(newer: CrawlLike, older: CrawlLike): FindingsComparison {
  const left_out = checked_on_one_side(newer, older);
  const compared = (id: string) => !left_out.has(id);
  const now = findings(newer, compared);
  const before = findings(older, compared);
  const [added, uncheckedNew] = absent_from(now, before, reached(older));
  const [removed, uncheckedRemoved] = absent_from(before, now, reached(newer));
  const apart = [...findings(newer, (id) => left_out.has(id)).values(), ...findings(older, (id) => left_out.has(id)).values()].filter((f) => f.urls.size > 0);
  const newer_score = site_health_score(newer, left_out);
  const older_score = site_health_score(older, left_out);
  return {
    added,
    removed,
    uncheckedNew,
    uncheckedRemoved,
    partial: partial_side(newer, older),
    notCompared: apart.reduce((sum, f) => sum + f.urls.size, 0),
    notComparedClasses: [...new Set(apart.map((f) => f.issueClass))].sort(),
    scoreChange: newer_score === null || older_score === null ? null : newer_score - older_score,
  };
}

const PARTIAL_CRAWL: Record<Exclude<PartialSide, "none">, string> = {
  latest: "the latest crawl stopped before reaching every URL",
  previous: "the previous crawl stopped before reaching every URL",
  both: "both crawls stopped before reaching every URL",
};

// What the comparison says of the groups it left out: analysis findings
// only one of the crawls was checked for.
const ONE_SIDED = "analyses run on one crawl only";

// The comparison's line: "{new} new · {gone} URL findings no longer
// observed", with a partial crawl what it left out and why, and the
// findings of analyses only one crawl was checked for, not compared.
export function findings_change_text(cmp: FindingsComparison, separator = " · "): string {
  let text = `${cmp.added} new${separator}${count_text(cmp.removed, "URL finding")} no longer observed`;
  if (cmp.partial !== "none") {
    const unchecked = cmp.uncheckedNew + cmp.uncheckedRemoved;
    text += ` (${PARTIAL_CRAWL[cmp.partial]}; ${count_text(unchecked, "finding")} on URLs only one crawl reached ${unchecked === 1 ? "is" : "are"} not counted)`;
  }
  if (cmp.notCompared > 0) {
    text += ` (${count_text(cmp.notCompared, "finding")} of ${ONE_SIDED} not compared: ${cmp.notComparedClasses.join(", ")})`;
  }
  return text;
}

// The health score's change against the previous crawl; a partial crawl on
// either side covers other URLs, so no difference is given for it. The
// difference leaves out the analyses only one crawl was checked for.
export function score_change_text(cmp: FindingsComparison): string {
  if (cmp.partial !== "none") return `Not compared: ${PARTIAL_CRAWL[cmp.partial]}`;
  const text = change_text(cmp.scoreChange ?? null, " points");
  return cmp.notCompared > 0 ? `${text}, leaving out ${ONE_SIDED}` : text;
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

// What the Overview says when part of its evidence could not be read.
// A crawl's line in Recent activity.
export const crawl_completed_text = (urlCount: number): string => `Crawl completed · ${count_text(urlCount, "URL")}`;

export const CRAWL_HISTORY_FAILED = "Local crawl history could not be loaded. Retry by reopening Overview.";
export const GSC_DAILY_FAILED = "Search Console daily data is unavailable. Crawl evidence remains visible.";
export const SOME_EVIDENCE_FAILED = "Some evidence could not be loaded. No example data is displayed.";
