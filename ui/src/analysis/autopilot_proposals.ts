// Search Console proposals of the SEO Autopilot: after a scheduled audit,
// the queries that already rank in positions 5–30 become proposals to
// improve the page that ranks for them ("update") or to create a page for a
// query no crawled page answers ("create"). The service turns the proposals
// of one POST /autopilot/runs into optimization recommendations that a person
// reviews in the SEO AI Autopilot view.
//
// The scheduler calls `build_autopilot_run`, which answers the request body
// or null when there is nothing to propose; the other exports are its steps,
// kept public for the view and the tests. Everything here is pure.

import { count_text } from "../lib/text";
import { without_trailing_slash, type KeywordRow } from "./search_evidence";

// One Search Console row as the proposals read it.
export interface SearchConsoleRow {
  query: string;
  page: string;
  clicks: number;
  impressions: number;
  ctr: number; // a ratio, 0–1
  position: number;
}

// The fields of a crawl row the proposals read (a CrawlRow fits).
export interface AuditedPage {
  url: string;
  status?: number;
  wordCount?: number;
  inlinks?: number | null;
  indexability?: string;
  title?: string;
  h1?: string;
}

export type QueryFamily = "operator" | "city" | "country" | "problem" | "comparison" | "tool" | "guide";

export interface Proposal {
  kind: "update" | "create";
  family: QueryFamily;
  query: string;
  targetURL: string;
  proposedURL: string;
  title: string;
  rationale: string;
  evidence: string[];
  metrics: { clicks: number; impressions: number; ctr: number; position: number };
  draftBody: string;
}

export interface AutopilotRunBody {
  projectId: number | string;
  gscProperty: string;
  windowStart: string;
  windowEnd: string;
  summary: { proposals: number; source: string };
  recommendations: Proposal[];
}

export const MAX_PROPOSALS = 100;
export const RUN_SOURCE = "scheduled GSC + local crawl";
const MIN_POSITION = 5;
const MAX_POSITION = 30;
const SLUG_LENGTH = 80;
const MAX_FIRST_PARTY_METRICS = 8;
const WINDOW_END_LAG_DAYS = 2;
const WINDOW_DAYS = 90;
const DAY_MS = 86_400_000;

const key_text = (row: KeywordRow, i: number): string => (typeof row.keys?.[i] === "string" ? (row.keys[i] as string) : "");

// GET /keywords/gsc rows ({keys: [query, page], clicks, ...}) as proposal
// input; absent texts are empty and absent numbers 0.
export function search_console_rows(rows: readonly KeywordRow[]): SearchConsoleRow[] {
  return rows.map((row) => ({
    query: key_text(row, 0),
    page: key_text(row, 1),
    clicks: row.clicks ?? 0,
    impressions: row.impressions ?? 0,
    ctr: row.ctr ?? 0,
    position: row.position ?? 0,
  }));
}

// ---- the query's family ----------------------------------------------------

const OPERATORS = ["orange", "play", "t-mobile", "tmobile", "plus", "verizon", "vodafone", "att", "comcast", "operator", "isp"];
const CITIES = ["warsaw", "warszawa", "krakow", "kraków", "gdansk", "gdańsk", "wroclaw", "wrocław", "poznan", "poznań", "city"];
const COUNTRIES = ["poland", "polska", "germany", "deutschland", "france", "spain", "italy", "uk", "usa", "country"];
const PROBLEM_WORDS = ["slow", "problem", "not working", "latency", "ping", "packet loss", "disconnect", "awaria", "wolny", "problem z"];
const COMPARISON_WORDS = ["compare", "comparison", " vs ", "porówn"];
const TOOL_WORDS = ["speed test", "ping test", "latency test", "diagnostic", "test prędkości"];

// Letters of any script and digits stay in a token, as does "-".
const family_tokens = (query: string) => query.toLowerCase().split(/[^\p{L}\p{N}-]+/u);

export function query_family(query: string): QueryFamily {
  const tokens = family_tokens(query);
  const lower = query.toLowerCase();
  const has_token = (list: string[]) => tokens.some((t) => list.includes(t));
  const contains = (list: string[]) => list.some((w) => lower.includes(w));
  if (has_token(OPERATORS)) return "operator";
  if (has_token(CITIES)) return "city";
  if (has_token(COUNTRIES)) return "country";
  if (contains(PROBLEM_WORDS)) return "problem";
  if (contains(COMPARISON_WORDS)) return "comparison";
  if (contains(TOOL_WORDS)) return "tool";
  return "guide";
}

// ---- matching a query to its crawled page ------------------------------------

const STOP_WORDS = new Set(["internet", "speed", "test", "network", "quality", "problem", "awaria", "wolny", "slow", "in", "w", "the", "for", "dla"]);
const LOCAL_FAMILIES: QueryFamily[] = ["operator", "city", "country", "problem"];

// Decomposed, without combining marks, lower case: "Kraków" → "krakow".
export function folded(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();
}

export function match_tokens(query: string): string[] {
  return folded(query)
    .split(/[^a-z0-9-]+/)
    .filter((t) => t.length > 2 && !STOP_WORDS.has(t));
}

// Whether the crawled page answers the query: any page does for a general
// family; a local or problem query needs one of its words in the page's URL,
// title or H1.
export function page_matches(query: string, family: QueryFamily, page: AuditedPage | undefined): boolean {
  if (!page) return false;
  if (!LOCAL_FAMILIES.includes(family)) return true;
  const haystack = folded([page.url, page.title ?? "", page.h1 ?? ""].join(" "));
  return match_tokens(query).some((t) => haystack.includes(t));
}

// ---- the proposed URL ------------------------------------------------------

export function proposal_slug(query: string): string {
  return folded(query)
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, SLUG_LENGTH);
}

export function site_origin(domain: string): string {
  const absolute = /^https?:\/\//i.test(domain) ? domain : `https://${domain}`;
  try {
    return new URL(absolute).origin;
  } catch {
    return domain.replace(/\/$/, "");
  }
}

const FOLDERS: Partial<Record<QueryFamily, string>> = { tool: "tools", guide: "guides" };

export function proposed_url(domain: string, family: QueryFamily, query: string): string {
  return `${site_origin(domain)}/${FOLDERS[family] ?? family}/${proposal_slug(query)}/`;
}

// ---- texts -----------------------------------------------------------------

export const UPDATE_RATIONALE =
  "This verified query already has demand in positions 5–30. Improve the preferred landing page instead of creating a competing URL.";
export const CREATE_RATIONALE =
  "The query has verified impressions in positions 5–30 but no matching crawled landing page. Create only when first-party measurements make the page independently useful.";
export const NO_PAGE_EVIDENCE = "No matching crawled landing page was found; verify the inventory and search intent before creating a URL.";

const SAMPLE_REQUIRED = "- Sample size: [required]";
const PERIOD_REQUIRED = "- Measurement period: [required]";

export function draft_body(query: string): string {
  return [
    `# ${query}`,
    "> Editorial draft — approval and evidence verification required.",
    "## Direct answer",
    "Explain the result in plain language using only verified project measurements.",
    "## Measured evidence",
    [SAMPLE_REQUIRED, PERIOD_REQUIRED, "- Location/operator scope: [required]", "- Methodology and limitations: [required]"].join("\n"),
    "## What the result means",
    "Connect speed, latency, ping, packet loss or availability measurements to a concrete user decision.",
    "## Recommended next action",
    "Link to the relevant diagnostic tool, report and two contextually related pages.",
    "## Sources",
    "Add primary sources and the first-party dataset/version used. Never invent statistics.",
  ].join("\n\n");
}

function search_console_evidence(row: SearchConsoleRow): string {
  return (
    `Google Search Console: average position ${row.position.toFixed(1)}, ${count_text(Math.round(row.impressions), "impression")}, ` +
    `${count_text(Math.round(row.clicks), "click")}, ${(row.ctr * 100).toFixed(1)}% CTR`
  );
}

function crawl_evidence(page: AuditedPage): string {
  return `Latest local crawl: HTTP ${page.status ?? 0}, ${count_text(page.wordCount ?? 0, "word")}, ${count_text(page.inlinks ?? 0, "observed inlink")}, ${page.indexability ?? ""}`;
}

// ---- building ----------------------------------------------------------------

export function build_proposals(domain: string, rows: readonly SearchConsoleRow[], crawl: readonly AuditedPage[]): Proposal[] {
  const pages = new Map<string, AuditedPage>();
  for (const page of crawl) {
    const key = without_trailing_slash(page.url);
    if (!pages.has(key)) pages.set(key, page);
  }
  const candidates = rows
    .filter((r) => r.query.trim() !== "" && r.position >= MIN_POSITION && r.position <= MAX_POSITION && r.impressions > 0)
    .sort((a, b) => b.impressions - a.impressions);
  const seen = new Set<string>();
  // A query gets one "create" proposal, however many pages it was seen on:
  // the URL to create depends on the query alone.
  const created = new Set<string>();
  const proposals: Proposal[] = [];
  for (const row of candidates) {
    if (proposals.length >= MAX_PROPOSALS) break;
    const page = without_trailing_slash(row.page);
    const query = row.query.toLowerCase();
    const key = `${query}\u0000${page}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const audited = row.page ? pages.get(page) : undefined;
    const family = query_family(row.query);
    const kind = row.page && page_matches(row.query, family, audited) ? "update" : "create";
    if (kind === "create") {
      if (created.has(query)) continue;
      created.add(query);
    }
    proposals.push({
      kind,
      family,
      query: row.query,
      targetURL: row.page,
      proposedURL: kind === "create" ? proposed_url(domain, family, row.query) : "",
      title: kind === "update" ? `Improve ${row.page || row.query}` : `Create a data-backed ${family} page for “${row.query}”`,
      rationale: kind === "update" ? UPDATE_RATIONALE : CREATE_RATIONALE,
      evidence: [search_console_evidence(row), audited ? crawl_evidence(audited) : NO_PAGE_EVIDENCE],
      metrics: { clicks: row.clicks, impressions: row.impressions, ctr: row.ctr, position: row.position },
      draftBody: draft_body(row.query),
    });
  }
  return proposals;
}

// ---- first-party evidence ----------------------------------------------------

// The `evidence` object of GET /autopilot/measurements when it answers
// `configured: true`.
export interface FirstPartyEvidence {
  sampleSize?: unknown;
  periodStart?: unknown;
  periodEnd?: unknown;
  source?: unknown;
  metrics?: unknown;
}

const present = (v: unknown): v is string | number => (typeof v === "string" && v !== "") || (typeof v === "number" && Number.isFinite(v));

export function with_first_party_evidence(proposals: Proposal[], evidence: unknown): Proposal[] {
  if (!evidence || typeof evidence !== "object" || Array.isArray(evidence)) return proposals;
  const e = evidence as FirstPartyEvidence;
  const sample = Number(e.sampleSize);
  const n = Number.isFinite(sample) ? sample : 0;
  const period = [e.periodStart, e.periodEnd].filter(present).join(" to ");
  const source = present(e.source) ? String(e.source) : "first-party measurement API";
  const metrics =
    e.metrics && typeof e.metrics === "object"
      ? Object.entries(e.metrics as Record<string, unknown>)
          .filter((entry): entry is [string, number] => typeof entry[1] === "number")
          .slice(0, MAX_FIRST_PARTY_METRICS)
      : [];
  const line = [
    `First-party measurements: ${source}`,
    ...(n !== 0 ? [`sample size ${n}`] : []),
    ...(period ? [`period ${period}`] : []),
    ...metrics.map(([name, value]) => `${name} ${value}`),
  ].join(" · ");
  return proposals.map((p) => {
    let body = p.draftBody;
    if (n !== 0) body = body.replace(SAMPLE_REQUIRED, `- Sample size: ${n}`);
    if (period) body = body.replace(PERIOD_REQUIRED, `- Measurement period: ${period}`);
    return { ...p, evidence: [...p.evidence, line], draftBody: body };
  });
}

// ---- the run -----------------------------------------------------------------

const utc_date = (ms: number) => new Date(ms).toISOString().slice(0, 10);

// The Search Console window of a run made at `now`: it ends two days before
// (the newest complete data) and spans the 90 days before that end.
export function run_window(now: Date): { windowStart: string; windowEnd: string } {
  const end = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()) - WINDOW_END_LAG_DAYS * DAY_MS;
  return { windowStart: utc_date(end - WINDOW_DAYS * DAY_MS), windowEnd: utc_date(end) };
}

export interface AutopilotRunInput {
  project: { id: number | string; domain: string };
  gscProperty: string;
  rows: readonly SearchConsoleRow[];
  crawl: readonly AuditedPage[];
  // The measurements' `evidence` when the service answered `configured:
  // true`; anything else adds nothing.
  firstParty?: unknown;
  now: Date;
}

// The body of POST /autopilot/runs for one scheduled audit, or null when no
// row gives a proposal (then nothing is posted).
export function build_autopilot_run(input: AutopilotRunInput): AutopilotRunBody | null {
  const proposals = with_first_party_evidence(build_proposals(input.project.domain, input.rows, input.crawl), input.firstParty);
  if (!proposals.length) return null;
  return {
    projectId: input.project.id,
    gscProperty: input.gscProperty,
    ...run_window(input.now),
    summary: { proposals: proposals.length, source: RUN_SOURCE },
    recommendations: proposals,
  };
}
