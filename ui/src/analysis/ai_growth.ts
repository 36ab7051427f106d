// The AI growth analysis: Search Console queries clustered by landing page,
// scored, enriched with search results and Analytics rows, and handed to the
// gateway's AI for content opportunities, which become "AI · {label}"
// findings. Every text that comes back from the AI or the search results is
// plain text to whoever shows it.

import type { RequirementFindingInput } from "../records";
import { fnv1a_base36 } from "./fnv1a";
import { crawled_rows, query_and_page, without_trailing_slash, type KeywordRow } from "./search_evidence";
import type { AnalysedRow } from "./pages";

export const ANALYSIS_CACHE_MS = 604_800_000;
export const POLICY_VERSION = 4;
const MAX_CLUSTERS = 8;
const MAX_CLUSTER_QUERIES = 10;
const MAX_OPPORTUNITIES = 12;
const MAX_ANALYTICS_ROWS = 24;

// ---- Clusters

export interface ClusterQuery {
  query: string;
  page: string;
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
}

export interface ClusterPage {
  url: string;
  title: string;
  h1: string;
  wordCount: number;
  indexability: string;
  depth: number;
  canonical: string;
  inlinks: number;
  structuredDataCount: number;
}

export interface SerpEvidence {
  headings: string[];
  questions: string[];
}

export interface Cluster {
  id: string;
  seed: string;
  targetUrl: string;
  score: number;
  totals: { clicks: number; impressions: number; ctr: number; position: number };
  queries: ClusterQuery[];
  page?: ClusterPage;
  serp?: SerpEvidence;
}

export function position_factor(position: number): number {
  if (position >= 4 && position <= 20) return 1.8;
  if (position <= 30) return 1.3;
  return 0.7;
}

export function ctr_factor(ctr: number): number {
  if (ctr < 0.02) return 1.5;
  if (ctr < 0.05) return 1.2;
  return 1;
}

export function content_factor(page: ClusterPage | undefined): number {
  return !page || page.wordCount < 500 ? 1.25 : 1;
}

function page_facts(row: AnalysedRow): ClusterPage {
  return {
    url: row.url,
    title: row.title,
    h1: row.h1,
    wordCount: row.wordCount,
    indexability: row.indexability,
    depth: row.depth,
    canonical: row.canonical,
    inlinks: row.inlinks ?? 0,
    structuredDataCount: row.structuredDataCount ?? 0,
  };
}

export function build_clusters(keywordRows: KeywordRow[], crawlRows: AnalysedRow[]): Cluster[] {
  const byPage = new Map<string, ClusterQuery[]>();
  for (const row of keywordRows) {
    const qp = query_and_page(row);
    if (!qp) continue;
    const target = without_trailing_slash(qp.page);
    const list = byPage.get(target) ?? [];
    list.push({
      query: qp.query,
      page: qp.page,
      clicks: row.clicks ?? 0,
      impressions: row.impressions ?? 0,
      ctr: row.ctr ?? 0,
      // A missing position counts as 100.
      position: row.position ?? 100,
    });
    byPage.set(target, list);
  }
  const clusters: Cluster[] = [];
  const crawled_at = crawled_rows(crawlRows);
  for (const [targetUrl, queries] of byPage) {
    const impressions = queries.reduce((s, q) => s + q.impressions, 0);
    const clicks = queries.reduce((s, q) => s + q.clicks, 0);
    const position = impressions > 0 ? queries.reduce((s, q) => s + q.position * q.impressions, 0) / impressions : 100;
    const ctr = impressions > 0 ? clicks / impressions : 0;
    const crawled = crawled_at(targetUrl);
    const page = crawled ? page_facts(crawled) : undefined;
    const top = [...queries].sort((a, b) => b.impressions - a.impressions);
    clusters.push({
      id: fnv1a_base36(targetUrl),
      seed: top[0].query,
      targetUrl,
      score: impressions * position_factor(position) * ctr_factor(ctr) * content_factor(page),
      totals: { clicks, impressions, ctr, position },
      queries: top.slice(0, MAX_CLUSTER_QUERIES),
      ...(page ? { page } : {}),
    });
  }
  return clusters.sort((a, b) => b.score - a.score).slice(0, MAX_CLUSTERS);
}

// ---- Search results

export interface SerpReply {
  organic?: { title?: unknown; snippet?: unknown }[];
  peopleAlsoAsk?: { question?: unknown }[];
}

const non_empty = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

export function serp_evidence(reply: SerpReply): SerpEvidence {
  const organic = Array.isArray(reply?.organic) ? reply.organic.slice(0, 3) : [];
  const asked = Array.isArray(reply?.peopleAlsoAsk) ? reply.peopleAlsoAsk.slice(0, 3) : [];
  return {
    headings: organic.flatMap((r) => [r?.title, r?.snippet]).filter(non_empty),
    questions: asked.map((q) => q?.question).filter(non_empty),
  };
}

// ---- Fingerprint

// JSON text with every object's keys in sorted order, so that the same data
// gives the same text whatever order its keys were built in.
export function canonical_json(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map((v) => (v === undefined ? "null" : canonical_json(v))).join(",")}]`;
  if (value !== null && typeof value === "object") {
    const entries = Object.keys(value)
      .sort()
      .filter((k) => (value as Record<string, unknown>)[k] !== undefined)
      .map((k) => `${JSON.stringify(k)}:${canonical_json((value as Record<string, unknown>)[k])}`);
    return `{${entries.join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

export function analysis_fingerprint(clusters: Cluster[], auditFindings: unknown[]): string {
  return fnv1a_base36(canonical_json({ policyVersion: POLICY_VERSION, clusters, auditFindings }));
}

// ---- Opportunities as findings

export interface Opportunity {
  category?: string;
  title?: string;
  impact?: string;
  confidence?: string;
  effort?: string;
  targetUrl?: string;
  proposedUrl?: string;
  rootCause?: string;
  ruleCodes?: string[];
  rationale?: string;
  primaryKeyword?: string;
  relatedKeywords?: string[];
  questions?: string[];
  suggestedSections?: string[];
  internalLinks?: { fromUrl?: string; toUrl?: string; anchor?: string }[];
  acceptanceCriteria?: string[];
  measurementPlan?: string[];
  evidence?: string[];
}

export const AI_CLASS_LABELS: Record<string, string> = {
  "existing-page": "Content Optimization",
  "new-page": "Content Strategy",
  "long-tail": "Content Strategy",
  "topic-cluster": "Site Architecture",
  "internal-linking": "Internal Linking",
  cannibalization: "Cannibalization",
  "programmatic-seo": "Programmatic SEO",
  "free-tool": "Marketing Tools",
  "ai-citability": "AI Search",
};

// Every class the table can produce, each once, in table order.
export const AI_CLASSES: string[] = [...new Set(Object.values(AI_CLASS_LABELS))].map((label) => `AI · ${label}`);

// A category outside the table keeps its own name as the label.
export function ai_class(category: unknown): string {
  const text = typeof category === "string" ? category : "";
  const label = Object.prototype.hasOwnProperty.call(AI_CLASS_LABELS, text) ? AI_CLASS_LABELS[text] : text;
  return `AI · ${label}`;
}

const text_of = (v: unknown): string => (typeof v === "string" ? v : "");
const list_of = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export function opportunity_fix(o: Opportunity): string {
  const parts: string[] = [];
  const add = (prefix: string, value: string, always = false) => {
    if (always || value.trim() !== "") parts.push(`${prefix}${value}.`);
  };
  add("Root cause: ", text_of(o.rootCause));
  add("Audit rules: ", list_of(o.ruleCodes).join(", "));
  if (text_of(o.rationale).trim() !== "") parts.push(text_of(o.rationale));
  add("Primary keyword: ", text_of(o.primaryKeyword));
  add("Related: ", list_of(o.relatedKeywords).join(", "));
  add("Questions: ", list_of(o.questions).join(" · "));
  add("Sections: ", list_of(o.suggestedSections).join(" · "));
  const links = Array.isArray(o.internalLinks) ? o.internalLinks : [];
  add("Internal links: ", links.map((l) => `${text_of(l?.fromUrl)} → ${text_of(l?.toUrl)} (${text_of(l?.anchor)})`).join(" · "));
  add("Acceptance: ", list_of(o.acceptanceCriteria).join(" · "), true);
  add("Measure: ", list_of(o.measurementPlan).join(" · "), true);
  add("Evidence: ", list_of(o.evidence).join(" · "), true);
  return parts.join(" ");
}

export function opportunity_finding(o: Opportunity): RequirementFindingInput {
  const url = text_of(o.targetUrl) || text_of(o.proposedUrl);
  const finding: RequirementFindingInput = {
    source: ai_class(o.category),
    name: text_of(o.title),
    severity: o.impact === "High" || o.impact === "Medium" ? o.impact : "Opportunity",
    fixability: "Assisted",
    fix: opportunity_fix(o),
    urls: url ? [url] : [],
  };
  if (typeof o.confidence === "string") finding.confidence = o.confidence === "Low" ? "Medium" : o.confidence;
  if (typeof o.effort === "string") finding.effort = o.effort;
  return finding;
}

// One batch per class present, in order of first appearance, then one empty
// batch (a finding without URLs) for every class of the table this run did
// not produce, so that the groups of an earlier run do not linger as current.
export function opportunity_batches(opportunities: Opportunity[]): RequirementFindingInput[][] {
  const byClass = new Map<string, RequirementFindingInput[]>();
  for (const o of opportunities) {
    const finding = opportunity_finding(o);
    const batch = byClass.get(finding.source);
    if (batch) batch.push(finding);
    else byClass.set(finding.source, [finding]);
  }
  const batches = [...byClass.values()];
  for (const source of AI_CLASSES) {
    if (!byClass.has(source)) {
      batches.push([{ source, name: source, severity: "Opportunity", fix: "", urls: [] }]);
    }
  }
  return batches;
}

// ---- The analysis

export interface Storage {
  getItem: (key: string) => string | null;
  setItem: (key: string, value: string) => void;
}

export interface GrowthInput {
  projectId: string | number;
  domain: string;
  settings: { gscProperty?: string | null; ga4Property?: string | null };
  keywordRows: KeywordRow[];
  crawlRows: AnalysedRow[];
  auditFindings: unknown[];
}

export interface GrowthDeps {
  // GET /serp/search?q=…&country=us&language=en&device=desktop&limit=10&singlePage=1
  serp_search: (seed: string) => Promise<SerpReply>;
  // GET /integrations/google/data?service=ga4&property=…
  ga4_data: (property: string) => Promise<{ rows?: unknown[] }>;
  // POST /ai/content-opportunities
  post_opportunities: (body: Record<string, unknown>) => Promise<{ opportunities?: unknown }>;
  // Sends one batch of findings for the project.
  send_findings: (findings: RequirementFindingInput[]) => Promise<unknown>;
  storage: Storage;
  now: () => number;
}

export const serp_cache_key = (projectId: string | number, seed: string) => `seo-serp-cluster-${projectId}-${fnv1a_base36(seed.toLowerCase())}`;
export const analysis_cache_key = (projectId: string | number) => `seo-cluster-analysis-${projectId}`;
export const OPPORTUNITIES_KEY = "research-content-opportunities";

function read_stored<T>(storage: Storage, key: string): T | null {
  try {
    const text = storage.getItem(key);
    return text ? (JSON.parse(text) as T) : null;
  } catch {
    return null;
  }
}

function write_stored(storage: Storage, key: string, value: unknown): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage is a cache: a full or refused store only costs a later fetch.
  }
}

const recent = (savedAt: unknown, now: number) => typeof savedAt === "number" && now - savedAt < ANALYSIS_CACHE_MS;

async function with_serp(cluster: Cluster, input: GrowthInput, deps: GrowthDeps): Promise<Cluster> {
  const key = serp_cache_key(input.projectId, cluster.seed);
  const cached = read_stored<{ savedAt?: unknown; serp?: SerpEvidence }>(deps.storage, key);
  if (cached && recent(cached.savedAt, deps.now()) && cached.serp) return { ...cluster, serp: cached.serp };
  try {
    const serp = serp_evidence(await deps.serp_search(cluster.seed));
    write_stored(deps.storage, key, { savedAt: deps.now(), serp });
    return { ...cluster, serp };
  } catch {
    return cluster;
  }
}

function request_body(input: GrowthInput, clusters: Cluster[], analyticsSummary: unknown[]): Record<string, unknown> {
  return {
    projectId: input.projectId,
    topic: clusters[0].seed,
    domain: input.domain,
    language: "English",
    keywords: clusters.flatMap((c) => c.queries),
    existingPages: clusters.map((c) => c.targetUrl),
    questions: clusters.flatMap((c) => c.serp?.questions ?? []),
    serpHeadings: clusters.flatMap((c) => c.serp?.headings ?? []),
    crawlEvidenceCount: input.crawlRows.length,
    analyticsAvailable: true,
    crawlPages: clusters.flatMap((c) => (c.page ? [c.page] : [])),
    analyticsSummary,
    auditFindings: input.auditFindings,
    clusters: clusters.map((c) => (c.serp ? { ...c, serp: { headings: c.serp.headings.slice(0, 6), questions: c.serp.questions.slice(0, 3) } } : c)),
  };
}

async function send_batches(batches: RequirementFindingInput[][], deps: GrowthDeps): Promise<void> {
  for (const batch of batches) await deps.send_findings(batch);
}

export async function analyze_ai_growth(input: GrowthInput, deps: GrowthDeps): Promise<Opportunity[]> {
  const gsc = input.settings.gscProperty?.trim();
  const ga4 = input.settings.ga4Property?.trim();
  if (!gsc || !ga4 || input.keywordRows.length === 0 || input.crawlRows.length === 0) return [];
  const scored = build_clusters(input.keywordRows, input.crawlRows);
  if (scored.length === 0) return [];

  const [clusters, analytics] = await Promise.all([Promise.all(scored.map((c) => with_serp(c, input, deps))), deps.ga4_data(ga4)]);
  const rows = Array.isArray(analytics?.rows) ? analytics.rows : [];
  if (!clusters.some((c) => (c.serp?.headings.length ?? 0) > 0) || rows.length === 0) return [];

  const analyticsSummary = rows.slice(0, MAX_ANALYTICS_ROWS).map((row) => {
    const r = (row ?? {}) as { dimensionValues?: { value?: unknown }[]; metricValues?: { value?: unknown }[] };
    return {
      dimensions: (r.dimensionValues ?? []).map((d) => d?.value),
      metrics: (r.metricValues ?? []).map((m) => m?.value),
    };
  });

  const fingerprint = analysis_fingerprint(clusters, input.auditFindings);
  const stored = read_stored<{ savedAt?: unknown; fingerprint?: unknown; opportunities?: unknown }>(deps.storage, analysis_cache_key(input.projectId));
  if (stored && stored.fingerprint === fingerprint && recent(stored.savedAt, deps.now()) && Array.isArray(stored.opportunities)) {
    const opportunities = stored.opportunities as Opportunity[];
    await send_batches(opportunity_batches(opportunities), deps);
    return opportunities;
  }

  const reply = await deps.post_opportunities(request_body(input, clusters, analyticsSummary));
  const list = Array.isArray(reply?.opportunities) ? reply.opportunities : [];
  const opportunities = list.filter((o): o is Opportunity => o !== null && typeof o === "object").slice(0, MAX_OPPORTUNITIES);
  write_stored(deps.storage, analysis_cache_key(input.projectId), { savedAt: deps.now(), fingerprint, opportunities });
  write_stored(deps.storage, OPPORTUNITIES_KEY, opportunities);
  write_stored(deps.storage, `${OPPORTUNITIES_KEY}-${input.projectId}`, opportunities);
  await send_batches(opportunity_batches(opportunities), deps);
  return opportunities;
}
