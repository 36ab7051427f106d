// The SEO AI Autopilot's rules: the analyzers, a project's settings (taken
// from the account settings only when valid), the estimate and source
// coverage, the project's Autopilot schedules and reports, the action plan
// embedded in an Autopilot report, and the approval queue's texts.
import { format_number } from "../../analysis/format";
import { count_text, plural } from "../../lib/text";
import { parse_time } from "../../widgets/format";
import type { ReportFinding } from "../../analysis/complete_analysis";

// ---- analyzers --------------------------------------------------------------

export type Category = "recommended" | "technical" | "content" | "ai" | "authority";

export interface Analyzer {
  id: string;
  name: string;
  description: string;
  source: string;
  minutes: number;
  categories: Category[];
}

const analyzer = (id: string, name: string, description: string, source: string, minutes: number, category: Category): Analyzer => ({
  id,
  name,
  description,
  source,
  minutes,
  categories: ["recommended", category],
});

export const ANALYZERS: Analyzer[] = [
  analyzer("technical", "Technical SEO", "Crawlability, indexation, canonicals and redirects", "Crawler", 2, "technical"),
  analyzer("vitals", "Core Web Vitals", "Performance and UX across key templates", "Local Lighthouse", 3, "technical"),
  analyzer("content", "Content Quality", "Intent match, depth, duplication and decay", "Crawler · GA4", 4, "content"),
  analyzer("keywords", "Keyword Opportunities", "Queries and quick-win landing pages", "GSC · SERP", 3, "content"),
  analyzer("aeo", "AEO & GEO Visibility", "Answer-engine readiness, entities and citations", "AI Search · Schema", 4, "ai"),
  analyzer("links", "Internal Linking", "Orphan pages, clusters and link equity", "Crawler", 2, "technical"),
  analyzer("schema", "Schema & Structured Data", "Coverage, validity and missing markup", "Schema", 3, "technical"),
  analyzer("competitors", "Competitor Gap", "Topics and SERP features competitors own", "SERP", 4, "authority"),
];

export const CATEGORIES: { id: Category; label: string }[] = [
  { id: "recommended", label: "Recommended" },
  { id: "technical", label: "Technical SEO" },
  { id: "content", label: "Content" },
  { id: "ai", label: "AI Search" },
  { id: "authority", label: "Authority" },
];

// The source note of a card: what it cannot read yet.
export function analyzer_note(id: string, searchConsoleLoaded: boolean): string {
  if (id === "vitals" || id === "competitors") return " · source pending";
  if (id === "keywords" && !searchConsoleLoaded) return " · source pending";
  return "";
}

// ---- settings ----------------------------------------------------------------

export const GOALS = ["Grow organic visibility", "Fix technical eligibility", "Improve AI citability", "Strengthen content architecture"];
export const LIMITS = ["100", "500", "1000", "5000"];
export const CADENCES = [
  { value: "daily", label: "Every day" },
  { value: "weekly", label: "Every week" },
  { value: "monthly", label: "Every month" },
];

export const limit_label = (limit: string) => `Up to ${Number(limit).toLocaleString("en-US")} ${plural(Number(limit), "URL")}`;

export interface AutopilotSettings {
  analyzers: string[];
  category: string;
  scope: "site" | "urls";
  selectedUrls: string;
  limit: string;
  goal: string;
  device: "mobile" | "desktop";
  briefs: boolean;
  cadence: "daily" | "weekly" | "monthly";
}

export const DEFAULT_SETTINGS: AutopilotSettings = {
  analyzers: ["technical", "vitals", "content", "keywords", "aeo", "links"],
  category: "recommended",
  scope: "site",
  selectedUrls: "",
  limit: "1000",
  goal: "Grow organic visibility",
  device: "mobile",
  briefs: true,
  cadence: "weekly",
};

export const SETTINGS_KEY = "autopilotProjects";

const one_of = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
const text_or = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

// A stored entry as settings: each field is taken when valid, else its default.
export function settings_from(stored: unknown): AutopilotSettings {
  const s = stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const d = DEFAULT_SETTINGS;
  return {
    analyzers: Array.isArray(s.analyzers) ? s.analyzers.filter((id): id is string => ANALYZERS.some((a) => a.id === id)) : d.analyzers,
    category: text_or(s.category, d.category),
    scope: one_of(s.scope, ["site", "urls"], d.scope),
    selectedUrls: text_or(s.selectedUrls, d.selectedUrls),
    limit: text_or(s.limit, d.limit),
    goal: text_or(s.goal, d.goal),
    device: one_of(s.device, ["mobile", "desktop"], d.device),
    briefs: typeof s.briefs === "boolean" ? s.briefs : d.briefs,
    cadence: one_of(s.cadence, ["daily", "weekly", "monthly"], d.cadence),
  };
}

// The project's entry of the account settings.
export function project_settings(account: Record<string, unknown>, projectId: string): AutopilotSettings {
  const all = account[SETTINGS_KEY];
  return settings_from(all && typeof all === "object" ? (all as Record<string, unknown>)[projectId] : undefined);
}

// The account settings with the project's entry replaced; every other key
// and project stays as it is.
export function with_project_settings(account: Record<string, unknown>, projectId: string, settings: AutopilotSettings): Record<string, unknown> {
  const all = account[SETTINGS_KEY];
  const projects = all && typeof all === "object" && !Array.isArray(all) ? (all as Record<string, unknown>) : {};
  return { ...account, [SETTINGS_KEY]: { ...projects, [projectId]: settings } };
}

// ---- scope, sources, estimate ------------------------------------------------

// The crawl rows the audit reads: the first `limit`, and with the scope
// "urls" only the listed URLs (exact match).
export function analysed_rows<T extends { url: string }>(rows: readonly T[], settings: AutopilotSettings): T[] {
  const limit = Number(settings.limit);
  const first = Number.isFinite(limit) && limit >= 0 ? rows.slice(0, limit) : [...rows];
  if (settings.scope !== "urls") return first;
  const wanted = new Set(settings.selectedUrls.split(/\s+/).filter(Boolean));
  return first.filter((row) => wanted.has(row.url));
}

export function available_sources(crawlRows: number, searchConsoleRows: number): string[] {
  return [...(crawlRows > 0 ? ["Crawler"] : []), ...(searchConsoleRows > 0 ? ["GSC"] : [])];
}

export const source_coverage = (sources: readonly string[]) => Math.round((100 * sources.length) / 2);

export const sources_text = (sources: readonly string[]) =>
  `Sources available: ${sources.length ? sources.join(", ") : "none"}. Missing sources remain explicitly unavailable.`;

export const scope_text = (analysed: number) => `${count_text(analysed, "URL")} in scope of the latest crawl.`;

export function estimate_text(selected: readonly string[]): string {
  const minutes = ANALYZERS.filter((a) => selected.includes(a.id)).map((a) => a.minutes);
  const m = Math.max(1, ...minutes);
  return `${m}–${m + 4} min`;
}

// ---- schedules and reports -----------------------------------------------------

export const AUTOPILOT_ACTION = "seo-autopilot";
export const SCHEDULE_NAME = "SEO Autopilot full audit";

export interface ScheduleLike {
  id: number | string;
  projectId: number | string;
  action?: string;
  cadence?: string;
}

export const project_schedules = <S extends ScheduleLike>(schedules: readonly S[], projectId: string) =>
  schedules.filter((s) => String(s.projectId) === projectId && s.action === AUTOPILOT_ACTION);

export const scheduled_text = (cadence: string) => `Autopilot scheduled ${cadence}. It will run automatically while the desktop app is active.`;
export const DISABLED_TEXT = "SEO Autopilot automation disabled.";

export interface ReportLike {
  id: number | string;
  projectId?: number | string;
  name: string;
  createdAt?: string;
  content?: string | null;
}

const AUTOPILOT_PREFIX = "SEO Autopilot";
const CRON_PREFIX = "SEO Autopilot cron";

export const past_reports = <R extends ReportLike>(reports: readonly R[], projectId: string) =>
  reports.filter((r) => String(r.projectId) === projectId && typeof r.name === "string" && r.name.startsWith(AUTOPILOT_PREFIX));

export interface HistoryEntry<R> {
  report: R;
  label: string;
}

// The scheduled runs among the Autopilot reports, named by what follows the
// prefix (and an optional dash), else by their number.
export function run_history<R extends ReportLike>(reports: readonly R[]): HistoryEntry<R>[] {
  return reports
    .filter((r) => r.name.startsWith(CRON_PREFIX))
    .map((report, i) => {
      const rest = report.name.slice(CRON_PREFIX.length).replace(/^\s*[-–—]?\s*/, "");
      return { report, label: rest || `Scheduled run ${i + 1}` };
    });
}

export const export_file_name = (report: ReportLike) => `seo-autopilot-${report.id}.html`;
export const NO_DOCUMENT_TEXT = "This run has no stored report document.";
export const NO_PROJECT_TEXT = "Select a project first.";

// ---- the action plan ---------------------------------------------------------------

// The finding the complete analysis writes into an Autopilot report.
export type Finding = ReportFinding;

export const NOT_AUTOPILOT_TEXT = "This report is not an Autopilot report.";
const DATA_OPEN = '<script id="autopilot-data" type="application/json">';
const DATA_CLOSE = "</script>";
export const MAX_PLAN_URLS = 30;
// How many URLs a finding has (its list may hold only the first).
export const finding_url_count = (f: Finding): number => f.urlCount ?? f.urls.length;
export const BRIEF_TEXT =
  "validate a representative sample, implement at template level where appropriate, crawl again, then measure Search Console changes after release.";

const as_text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" || typeof v === "boolean" ? String(v) : "");
const as_texts = (v: unknown): string[] => (Array.isArray(v) ? v.map(as_text).filter(Boolean) : []);

function finding_from(raw: unknown, i: number): Finding {
  const f = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const urls = as_texts(f.urls);
  // A report over a large crawl lists a finding's first URLs and its count.
  const count = typeof f.urlCount === "number" && Number.isSafeInteger(f.urlCount) && f.urlCount > urls.length ? f.urlCount : null;
  return {
    id: as_text(f.id) || String(i + 1),
    title: as_text(f.title),
    detail: as_text(f.detail),
    analyzer: as_text(f.analyzer),
    urls,
    ...(count === null ? {} : { urlCount: count }),
    confidence: as_text(f.confidence),
    effort: as_text(f.effort),
    priority: as_text(f.priority),
    impact: as_text(f.impact),
    evidence: as_texts(f.evidence),
  };
}

// The findings embedded in an Autopilot report's document: the JSON text of
// its data element, read as data only (parsed, never run or inserted).
export function report_findings(content: string | null | undefined): { findings: Finding[] } | { error: string } {
  const html = typeof content === "string" ? content : "";
  const start = html.indexOf(DATA_OPEN);
  if (start < 0) return { error: NOT_AUTOPILOT_TEXT };
  const from = start + DATA_OPEN.length;
  const end = html.indexOf(DATA_CLOSE, from);
  if (end < 0) return { error: NOT_AUTOPILOT_TEXT };
  let data: unknown;
  try {
    data = JSON.parse(html.slice(from, end).replaceAll("\\u003c", "<"));
  } catch {
    return { error: NOT_AUTOPILOT_TEXT };
  }
  if (!data || typeof data !== "object" || Array.isArray(data)) return { error: NOT_AUTOPILOT_TEXT };
  const findings = (data as { findings?: unknown }).findings;
  return { findings: Array.isArray(findings) ? findings.map(finding_from) : [] };
}

export const plan_heading = (count: number) => count_text(count, "evidence-backed action group");
export const plan_summary = (analysed: number, coverage: number, settings: AutopilotSettings) =>
  `${count_text(analysed, "URL")} analyzed · ${coverage}% source coverage · goal: ${settings.goal} · ${settings.device}`;

// Where a finding's evidence lives: keyword findings in SEO Opportunities
// (asked for by its older id), everything else in the crawl.
export function evidence_view(analyzer: string): string {
  const a = analyzer.trim().toLowerCase();
  return a === "keywords" || a === "keyword opportunities" ? "Research" : "Site Crawl";
}

// ---- the approval queue ----------------------------------------------------------

export type { Recommendation } from "../../api/autopilot";
import type { Recommendation } from "../../api/autopilot";

export const MAX_QUEUE = 50;

export const REVIEW_NOTES = { approve: "Approved for editorial review.", reject: "Rejected by reviewer." } as const;
export const REVIEW_MESSAGES = { approve: "Approved. An editable review document was created in Content.", reject: "Recommendation rejected." } as const;
export const PUBLISH_MESSAGE = "CMS draft published after approval. A 14-day measurement window is scheduled.";

const has_outcome = (outcome: unknown) =>
  outcome !== null && outcome !== undefined && (typeof outcome === "object" ? Object.keys(outcome).length > 0 : String(outcome) !== "");

// The message after a measurement: the second one closes the cycle.
export const measure_message = (before: Recommendation) =>
  has_outcome(before.outcome) ? "28-day outcome saved. Recommendation cycle complete." : "14-day outcome saved. Final measurement scheduled in 14 days.";

export function can_measure(rec: Recommendation, now: Date): boolean {
  if (rec.experimentId === null || rec.experimentId === undefined || rec.experimentId === "") return false;
  const due = parse_time(rec.followUpAt ?? null);
  return due !== null && due.getTime() <= now.getTime();
}

export const queue_metrics = (rec: Recommendation) =>
  `Position ${format_number(rec.metrics?.position, 1)} · ${format_number(rec.metrics?.impressions)} ${plural(rec.metrics?.impressions ?? 0, "impression")}`;

// The URL a recommendation is about: the page to create for a "create"
// (its target is only where the query was seen), else the page to improve.
export const rec_url = (rec: Recommendation) => (rec.kind === "create" ? rec.proposedUrl || rec.targetUrl : rec.targetUrl || rec.proposedUrl) || "";
