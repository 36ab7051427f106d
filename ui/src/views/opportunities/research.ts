// The Keyword Research view's own rules: the competitor gap of a SERP, the
// saved-search history and its comparison, the opportunity filter chain with
// its drill-down, the top opportunities, the cannibalisation table, the
// content-opportunity request and the keyword grouping.
import { count_text } from "../../lib/text";
import { hostOf, shared_terms, token_set, shared_count, type PageInsight } from "../../analysis/page_insight";
import type { Cell } from "../../lib/export_files";
import type { ContentOpportunity } from "../../api/ai";
import type { CannibalizationRow, OpportunitiesReply, OpportunityRow, Segments } from "../../api/research";
import type { OrganicResult, SerpAnswer as SerpReply } from "../../api/serp";

export type { CannibalizationRow, ContentOpportunity, OpportunitiesReply, OpportunityRow, OrganicResult, Segments, SerpReply };

export const segments_of = (reply: OpportunitiesReply | null | undefined): Segments => ({
  top10: reply?.segments?.top10 ?? 0,
  quickWins: reply?.segments?.quickWins ?? 0,
  build: reply?.segments?.build ?? 0,
  lowCtr: reply?.segments?.lowCtr ?? 0,
});

export const opportunities_cache_key = (property: string, ga4Property: string) => `research-opportunities:${property}:${ga4Property}:28`;

// ---- SERP analysis ----------------------------------------------------------

export const TOP = 20;

export interface CompetitorGap {
  topics: string[];
  avgWords: number;
  avgLinks: number;
  dominantType: string;
  schemaPages: number;
}

export function competitor_gap(insights: PageInsight[], target: PageInsight | null): CompetitorGap {
  const own = new Set(target?.entities ?? []);
  const mean = (pick: (p: PageInsight) => number) => (insights.length ? Math.round(insights.reduce((s, p) => s + pick(p), 0) / insights.length) : 0);
  const types = new Map<string, number>();
  for (const p of insights) types.set(p.pageType, (types.get(p.pageType) ?? 0) + 1);
  let dominantType = "—";
  let best = 0;
  for (const [type, n] of types) {
    if (n > best) [dominantType, best] = [type, n];
  }
  return {
    topics: shared_terms(insights.map((p) => p.entities)).filter((t) => !own.has(t)),
    avgWords: mean((p) => p.words),
    avgLinks: mean((p) => p.links),
    dominantType,
    schemaPages: insights.filter((p) => p.schema > 0).length,
  };
}

// The position of the first of the TOP 20 results on `host`; null when none.
export function domain_position(organic: OrganicResult[] | undefined, host: string): number | null {
  if (!host) return null;
  const hit = (organic ?? []).slice(0, TOP).find((r) => hostOf(r.link) === host);
  return hit ? hit.position : null;
}

export const position_text = (position: number | null) => (position === null ? "—" : `#${position}`);

// ---- history ------------------------------------------------------------------

export const HISTORY_KEY = "orvantis-serp-history";
export const HISTORY_SIZE = 10;

export interface HistoryEntry {
  id: string;
  searchedAt: string;
  query: string;
  targetUrl: string;
  trackedDomain: string;
  data: SerpReply;
  serpInsights: PageInsight[];
  targetInsight: PageInsight | null;
}

export function history_id(now: number, random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return `${now}-${tail}`;
}

// Stored history as read: at most 10 entries, nothing when unreadable.
export function read_history(stored: unknown): HistoryEntry[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter((e): e is HistoryEntry => Boolean(e) && typeof e === "object" && typeof e.id === "string").slice(0, HISTORY_SIZE);
}

export const add_history = (list: HistoryEntry[], entry: HistoryEntry): HistoryEntry[] => [entry, ...list].slice(0, HISTORY_SIZE);

export interface SerpComparison {
  shared: number;
  entered: OrganicResult[];
  dropped: OrganicResult[];
  savedPosition: number | null;
  currentPosition: number | null;
}

export function compare_serp(current: SerpReply, saved: SerpReply, domain: string): SerpComparison {
  const now = (current.organic ?? []).slice(0, TOP);
  const before = (saved.organic ?? []).slice(0, TOP);
  const nowLinks = new Set(now.map((r) => r.link));
  const beforeLinks = new Set(before.map((r) => r.link));
  return {
    shared: now.filter((r) => beforeLinks.has(r.link)).length,
    entered: now.filter((r) => !beforeLinks.has(r.link)),
    dropped: before.filter((r) => !nowLinks.has(r.link)),
    savedPosition: domain_position(before, domain),
    currentPosition: domain_position(now, domain),
  };
}

// ---- ranking opportunities ----------------------------------------------------

export interface Drilldown {
  position?: { min: number; max: number; label: string };
  query?: string;
  lowCtr?: boolean;
}

export const DRILLDOWN_KEY = "research-drilldown-filters";

export type PositionRange = "all" | "top-3" | "4-10" | "11-20" | "21-50";

export const RANGE_OPTIONS: { value: PositionRange; label: string }[] = [
  { value: "all", label: "All positions" },
  { value: "top-3", label: "Top 3" },
  { value: "4-10", label: "Positions 4–10" },
  { value: "11-20", label: "Positions 11–20" },
  { value: "21-50", label: "Positions 21–50" },
];

export const INTENT_OPTIONS = [
  { value: "all", label: "All intents" },
  { value: "informational", label: "Informational" },
  { value: "commercial", label: "Commercial" },
  { value: "transactional", label: "Transactional" },
  { value: "navigational", label: "Navigational" },
  { value: "tool", label: "Tool" },
];

export interface TableFilters {
  intent: string;
  range: PositionRange;
  minImpressions: string;
  search: string;
}

export const DEFAULT_FILTERS: TableFilters = { intent: "all", range: "all", minImpressions: "0", search: "" };

export const SEGMENTS: { key: keyof Segments; label: string; drill: Drilldown }[] = [
  { key: "top10", label: "Positions 4–10", drill: { position: { min: 4, max: 10, label: "Positions 4–10" } } },
  { key: "quickWins", label: "Positions 11–20", drill: { position: { min: 11, max: 20, label: "Positions 11–20" } } },
  { key: "build", label: "Positions 21–50", drill: { position: { min: 21, max: 50, label: "Positions 21–50" } } },
  { key: "lowCtr", label: "CTR gaps", drill: { lowCtr: true } },
];

export const drilldown_empty = (d: Drilldown) => !d.position && !d.query && !d.lowCtr;

// The range the select shows: a drill-down position chooses it.
export function effective_range(drill: Drilldown, range: PositionRange): PositionRange {
  const p = drill.position;
  if (!p) return range;
  if (p.max <= 3) return "top-3";
  if (p.min <= 4 && p.max === 10) return "4-10";
  if (p.min === 11 && p.max === 20) return "11-20";
  if (p.min === 21 && p.max === 50) return "21-50";
  return "all";
}

const RANGES: Record<Exclude<PositionRange, "all">, [number, number]> = {
  "top-3": [-Infinity, 3],
  "4-10": [4, 10],
  "11-20": [11, 20],
  "21-50": [21, 50],
};

const minimum_impressions = (text: string) => {
  const n = Number(text.trim() || "0");
  return Number.isFinite(n) && n > 0 ? n : 0;
};

export const row_search_text = (r: OpportunityRow) => [r.query, r.page, r.intent, r.action].join(" ").toLowerCase();

// The rows the table shows, in the order the filters apply.
export function filter_opportunities(rows: OpportunityRow[], drill: Drilldown, filters: TableFilters): OpportunityRow[] {
  let list = rows;
  if (drilldown_empty(drill) && filters.range === "all") list = list.filter((r) => r.position >= 4 && r.position <= 30);
  if (drill.position) {
    const { min, max } = drill.position;
    list = list.filter((r) => r.position >= min && r.position <= max);
  } else if (filters.range !== "all") {
    const [min, max] = RANGES[filters.range];
    list = list.filter((r) => r.position >= min && r.position <= max);
  }
  if (drill.query) {
    const query = drill.query.toLowerCase();
    list = list.filter((r) => r.query.toLowerCase() === query);
  }
  if (drill.lowCtr) list = list.filter((r) => r.impressions >= 50 && r.ctrGap > 0);
  if (filters.intent !== "all") list = list.filter((r) => r.intent.toLowerCase() === filters.intent);
  const least = minimum_impressions(filters.minImpressions);
  if (least > 0) list = list.filter((r) => r.impressions >= least);
  const needle = filters.search.trim().toLowerCase();
  if (needle) list = list.filter((r) => row_search_text(r).includes(needle));
  return list;
}

export interface Chip {
  id: "position" | "query" | "lowCtr" | "intent" | "range" | "impressions" | "search";
  label: string;
}

export function active_chips(drill: Drilldown, filters: TableFilters): Chip[] {
  const chips: Chip[] = [];
  if (drill.position) chips.push({ id: "position", label: drill.position.label });
  if (drill.query) chips.push({ id: "query", label: `Query: ${drill.query}` });
  if (drill.lowCtr) chips.push({ id: "lowCtr", label: "CTR gaps" });
  if (filters.intent !== "all") chips.push({ id: "intent", label: INTENT_OPTIONS.find((o) => o.value === filters.intent)?.label ?? filters.intent });
  if (!drill.position && filters.range !== "all") chips.push({ id: "range", label: RANGE_OPTIONS.find((o) => o.value === filters.range)!.label });
  if (minimum_impressions(filters.minImpressions) > 0)
    chips.push({ id: "impressions", label: `≥ ${count_text(minimum_impressions(filters.minImpressions), "impression")}` });
  if (filters.search.trim()) chips.push({ id: "search", label: `“${filters.search.trim()}”` });
  return chips;
}

export const metric_of = (r: OpportunityRow) => ({
  sessions: r.metric?.sessions ?? 0,
  engaged: r.metric?.engagedSessions ?? r.metric?.engaged ?? 0,
  conversions: r.metric?.conversions ?? 0,
});

export const TOP_LABELS = ["HIGH IMPACT", "QUICK WIN", "CONTENT GAP"];

export const top_opportunities = (rows: OpportunityRow[]): OpportunityRow[] => [...rows].sort((a, b) => b.score - a.score).slice(0, 3);

export interface OpportunityTexts {
  loading: boolean;
  loaded: boolean;
  property: string;
  gscRows: number;
  rows: number;
}

export function opportunities_empty_text(s: OpportunityTexts): string {
  if (s.loading) return "Loading Google data…";
  if (s.loaded && s.gscRows === 0) return `No Search Console rows for ${s.property}.`;
  if (s.rows > 0) return "No rows match the selected filters.";
  if (s.loaded) return "No queries currently rank in the selected position range.";
  return "Load Search Console data.";
}

export const EXPORT_HEADERS = ["Query", "Page", "Clicks", "Impressions", "CTR", "Position", "Intent"];
export const export_rows = (rows: OpportunityRow[]): Cell[][] => rows.map((r) => [r.query, r.page, r.clicks, r.impressions, r.ctr, r.position, r.intent]);

// ---- cannibalisation ------------------------------------------------------------

export const pages_of = (r: CannibalizationRow): string[] => (Array.isArray(r.pages) ? r.pages : r.pages ? [String(r.pages)] : []);

export const best_position_text = (n: number) => (Number.isFinite(n) ? n.toFixed(1) : "—");

// ---- content opportunities ------------------------------------------------------

export const CONTENT_KEY = "research-content-opportunities";

export const ACTION_TABS = [
  { value: "all", label: "All" },
  { value: "create", label: "New pages" },
  { value: "expand", label: "Expand existing" },
  { value: "add-section", label: "Add sections" },
  { value: "review-cannibalization", label: "Cannibalization" },
];

export interface ContentRequestInput {
  seedTopic: string;
  keyword: string;
  property: string;
  target: string;
  language: string;
  reply: OpportunitiesReply | null;
  serp: SerpReply | null;
  insights: PageInsight[];
  crawlEvidenceCount: number;
}

// The request body, or null when there is no topic to ask about.
export function content_request(input: ContentRequestInput): Record<string, unknown> | null {
  const topic = input.seedTopic.trim() || input.keyword.trim();
  if (!topic) return null;
  const gsc = [...(input.reply?.gscRows ?? [])].sort((a, b) => b.impressions - a.impressions).slice(0, 120);
  const pages: string[] = [];
  for (const r of input.reply?.rows ?? []) if (r.page && !pages.includes(r.page)) pages.push(r.page);
  return {
    topic,
    domain: hostOf(input.property) || hostOf(input.target),
    language: input.language || "English",
    keywords: gsc.map((r) => ({ query: r.keys[0], page: r.keys[1], clicks: r.clicks, impressions: r.impressions, ctr: r.ctr, position: r.position })),
    existingPages: pages.slice(0, 120),
    questions: (input.serp?.peopleAlsoAsk ?? []).map((q) => q.question),
    serpHeadings: input.insights.flatMap((p) => p.headings).slice(0, 100),
    crawlEvidenceCount: input.crawlEvidenceCount,
    analyticsAvailable: Boolean(input.reply?.ga4Available),
  };
}

// ---- keyword grouping ------------------------------------------------------------

export interface KeywordGroup {
  name: string;
  keywords: string[];
}

export function group_keywords(text: string): KeywordGroup[] {
  const groups: (KeywordGroup & { tokens: Set<string> })[] = [];
  for (const keyword of text
    .split(/[\n,;]/)
    .map((k) => k.trim())
    .filter(Boolean)) {
    const tokens = token_set(keyword, 2);
    const home = groups.find((g) => shared_count(g.tokens, tokens) >= 0.45 * Math.max(g.tokens.size, tokens.size));
    if (home) home.keywords.push(keyword);
    else groups.push({ name: keyword, keywords: [keyword], tokens });
  }
  return groups.map(({ name, keywords }) => ({ name, keywords }));
}
