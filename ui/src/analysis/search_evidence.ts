// Search Console evidence combined with the crawl: keyword cannibalization
// candidates and the review of page movement around the latest search-engine
// update.

import { plural } from "../lib/text";
import type { RequirementFindingInput } from "../records";
import { format_number } from "./format";
import type { AnalysedRow } from "./pages";

export const CANNIBALIZATION_SOURCE = "Cannibalization";
export const ALGORITHM_SOURCE = "Algorithm Monitor";
export const UPDATE_SETTLE_MS = 172_800_000;
const MAX_CANNIBALIZATION_FINDINGS = 100;
const ABSENT_POSITION = 101;

// A Search Console keyword row: keys [query, page] (or [date]); api/search
// decodes the gateway's rows to text keys and finite figures, a figure the
// row lacks left absent.
export interface KeywordRow {
  keys?: unknown[];
  query?: string;
  clicks?: number;
  impressions?: number;
  ctr?: number;
  position?: number;
}

// The row's query and landing page, or null when either is missing.
export function query_and_page(row: KeywordRow): { query: string; page: string } | null {
  const query = typeof row.keys?.[0] === "string" ? row.keys[0].trim() : "";
  const page = typeof row.keys?.[1] === "string" ? row.keys[1] : "";
  return query && page ? { query, page } : null;
}

// A URL with one trailing "/" dropped.
export function without_trailing_slash(url: string): string {
  return url.endsWith("/") ? url.slice(0, -1) : url;
}

// The first crawled row whose URL, one trailing "/" dropped, is the target
// given to the function returned: the crawl is indexed once (each URL with
// one trailing "/" dropped, to the first row of it) for many targets.
export function crawled_rows<R extends { url: string }>(crawl: readonly R[]): (target: string) => R | undefined {
  const first = new Map<string, R>();
  for (const row of crawl) {
    const key = without_trailing_slash(row.url);
    if (!first.has(key)) first.set(key, row);
  }
  return (target) => first.get(target);
}

// ---- Cannibalization

interface Entry {
  query: string;
  page: string;
  clicks: number;
  impressions: number;
  position: number | null;
}

const position_for_order = (e: Entry) => e.position ?? ABSENT_POSITION;

function cannibalization_entries(rows: KeywordRow[]): Entry[][] {
  // Queries are compared in lower case; pages exactly as written.
  const groups = new Map<string, Map<string, Entry>>();
  for (const row of rows) {
    const qp = query_and_page(row);
    if (!qp) continue;
    const key = qp.query.toLowerCase();
    let pages = groups.get(key);
    if (!pages) groups.set(key, (pages = new Map()));
    pages.delete(qp.page); // the last row of a page wins
    pages.set(qp.page, {
      ...qp,
      clicks: row.clicks ?? 0,
      impressions: row.impressions ?? 0,
      position: row.position ?? null,
    });
  }
  return [...groups.values()]
    .filter((pages) => pages.size > 1)
    .map((pages) => [...pages.values()].sort((a, b) => b.clicks - a.clicks || position_for_order(a) - position_for_order(b) || b.impressions - a.impressions));
}

function evidence_of(entry: Entry): string {
  const position = format_number(entry.position ?? ABSENT_POSITION, 1);
  return `${entry.page} (position ${position}, ${format_number(entry.clicks)} ${plural(entry.clicks ?? 0, "click")}, ${format_number(entry.impressions)} ${plural(entry.impressions ?? 0, "impression")})`;
}

export function cannibalization_findings(rows: KeywordRow[], crawl: AnalysedRow[]): RequirementFindingInput[] {
  const crawled_at = crawled_rows(crawl);
  const findings = cannibalization_entries(rows).map((entries) => {
    const preferred = entries[0];
    const clicks = entries.reduce((s, e) => s + e.clicks, 0);
    const impressions = entries.reduce((s, e) => s + e.impressions, 0);
    const title = crawled_at(without_trailing_slash(preferred.page))?.title ?? "";
    const advice =
      entries.length >= 5
        ? "Choose a preferred page after intent review; consolidate overlapping content and internal signals only when the pages answer the same intent."
        : "Differentiate the competing pages by intent, or consolidate them when their purpose and content overlap.";
    const evidence = entries.slice(0, 5).map(evidence_of).join("; ");
    return {
      source: CANNIBALIZATION_SOURCE,
      name: `Review cannibalization for “${preferred.query}”`,
      severity: clicks > 0 || impressions >= 50 ? "High" : "Medium",
      confidence: "Medium",
      effort: "Medium",
      fixability: "Assisted",
      urls: entries.map((e) => e.page),
      fix:
        `Preferred URL candidate: ${preferred.page}${title ? ` (“${title}”)` : ""}. ${advice}` +
        ` Validate intent, titles, H1, canonical tags and internal links before changing URLs. Evidence: ${evidence}.`,
    };
  });
  return findings.sort((a, b) => b.urls.length - a.urls.length).slice(0, MAX_CANNIBALIZATION_FINDINGS);
}

// ---- Update-impact review

// An update of the timeline: what the review reads of it, and the whole
// update as api/algorithm decodes it (and the Algorithm Monitor keeps it in
// storage).
export interface AlgorithmUpdate {
  id: string;
  external_desc: string;
  begin: string;
}

export interface TimelineUpdate extends AlgorithmUpdate {
  status_impact: string;
  end: string | null;
  severity: string;
  uri: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

// The updates of a reply or of storage; anything that is not a list reads as
// none, an update without an id is left out.
export function read_updates(raw: unknown): TimelineUpdate[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((u) => {
    if (!u || typeof u !== "object") return [];
    const r = u as Record<string, unknown>;
    const id = typeof r.id === "number" ? String(r.id) : text(r.id);
    if (!id) return [];
    return [
      {
        id,
        external_desc: text(r.external_desc),
        status_impact: text(r.status_impact),
        begin: text(r.begin),
        end: typeof r.end === "string" && r.end ? r.end : null,
        severity: text(r.severity),
        uri: text(r.uri),
      },
    ];
  });
}

// One page's movement between the two windows of an update's impact.
export interface AffectedPage {
  page: string;
  clicksBefore?: number;
  clicksDuring?: number;
  impressionsBefore?: number;
  impressionsDuring?: number;
  clickDelta?: number;
  clickChangePct?: number;
  positionBefore?: number | null;
  positionDuring?: number | null;
  positionDelta?: number;
}

export interface ImpactWindow {
  clicks?: number;
  impressions?: number;
  start?: string;
  end?: string;
}

export interface UpdateImpact {
  confidence?: string;
  risk?: string;
  affectedPages?: AffectedPage[];
  before?: ImpactWindow;
  during?: ImpactWindow;
  clickChangePct?: number;
  impressionChangePct?: number;
  actions?: string[];
  disclaimer?: string;
}

export interface UpdateReviewDeps {
  // GET /algorithm/updates
  get_updates: () => Promise<{ updates: AlgorithmUpdate[] }>;
  // GET /algorithm/impact?property=&incident=
  get_impact: (property: string, updateId: string) => Promise<UpdateImpact>;
  send_findings: (findings: RequirementFindingInput[]) => Promise<unknown>;
  now: () => number;
}

export interface UpdateReview {
  affectedCount: number;
  updateName: string;
}

// The first update of the list that began at least two days ago.
export function settled_update(updates: AlgorithmUpdate[], now: number): AlgorithmUpdate | null {
  return (
    updates.find((u) => {
      const begin = Date.parse(u.begin);
      return Number.isFinite(begin) && begin <= now - UPDATE_SETTLE_MS;
    }) ?? null
  );
}

export function is_affected(p: AffectedPage): boolean {
  const impressions = (p.impressionsBefore ?? 0) + (p.impressionsDuring ?? 0);
  return impressions >= 10 && ((p.clickDelta ?? 0) < 0 || (p.clickChangePct ?? 0) <= -15 || (p.positionDelta ?? 0) >= 2);
}

function windows_text(impact: UpdateImpact): string {
  const before = impact.before ?? {};
  const during = impact.during ?? {};
  return (
    `Clicks ${format_number(before.clicks)} → ${format_number(during.clicks)} (${format_number(impact.clickChangePct, 1)}%); ` +
    `impressions ${format_number(before.impressions)} → ${format_number(during.impressions)} (${format_number(impact.impressionChangePct, 1)}%). ` +
    `Before: ${before.start ?? ""}–${before.end ?? ""}; during: ${during.start ?? ""}–${during.end ?? ""}.`
  );
}

export function update_review_finding(update: AlgorithmUpdate, impact: UpdateImpact): RequirementFindingInput {
  const name = update.external_desc;
  const counts = impact.confidence === "High" || impact.confidence === "Medium";
  const affected = (impact.affectedPages ?? []).filter(is_affected);
  const disclaimer = impact.disclaimer ?? "";
  if (!counts || impact.risk === "Unaffected" || affected.length === 0) {
    return {
      source: ALGORITHM_SOURCE,
      name: `No confirmed negative URL impact during ${name}`,
      severity: "Opportunity",
      confidence: "Medium",
      effort: "Low",
      fixability: "Manual",
      fix: `No sufficiently supported negative page-level movement was found in the equal Search Console comparison windows. ${disclaimer}`,
      urls: [],
    };
  }
  return {
    source: ALGORITHM_SOURCE,
    name: `Review negative URL movement during ${name}`,
    severity: impact.risk === "Strongly impacted" && impact.confidence === "High" ? "High" : "Medium",
    confidence: impact.confidence,
    effort: "Medium",
    fixability: "Assisted",
    urls: affected.map((p) => p.page),
    fix:
      "This is a correlation review, not proof that the Google update caused the movement. " +
      `${windows_text(impact)} ${(impact.actions ?? []).join(" ")} ${disclaimer}`,
  };
}

export async function review_update_impact(property: string, deps: UpdateReviewDeps): Promise<UpdateReview> {
  const reply = await deps.get_updates();
  const update = settled_update(reply.updates, deps.now());
  if (!update) return { affectedCount: 0, updateName: "" };
  const finding = update_review_finding(update, await deps.get_impact(property, update.id));
  await deps.send_findings([finding]);
  return { affectedCount: finding.urls.length, updateName: update.external_desc };
}
