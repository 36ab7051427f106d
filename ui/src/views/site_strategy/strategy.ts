// The site strategy snapshot, built in the page from the latest crawl, the
// optional Search Console rows and the saved SERP keywords: URL topic
// clusters, cannibalization pairs, internal-link suggestions, entity
// coverage, query-aware anchors, SERP topic ownership and orphans. A
// snapshot is kept per project and reused while the crawl signature holds.
import { word_token_set } from "../../analysis/domains";
import { record, str } from "../../lib/read";
import { shared_count, type SerpKeyword } from "../../analysis/serp_keywords";
import { query_and_page, without_trailing_slash, type KeywordRow } from "../../analysis/search_evidence";

export const SNAPSHOT_KEY_PREFIX = "site-strategy-snapshot:";
export const CANNIBAL_MIN = 0.55;
const MAX_CANNIBAL = 100;
const LINK_MIN = 0.2;
const LINKS_PER_PAGE = 5;
const MAX_LINKS = 200;
const ENTITY_COUNT = 40;
const ANCHOR_MIN = 0.12;
const MAX_ANCHORS = 200;
const PORTFOLIO_MIN_SHARED = 3;
const MAX_COMPETITORS = 10;

// The fields of a crawl row the strategy reads.
export interface StrategyRow {
  url: string;
  title?: string;
  h1?: string;
  contentType?: string;
  indexability?: string;
  inlinks?: number;
  outgoingUrls?: string[];
}

// The same as the names of the fields the strategy reads from the core.
export const STRATEGY_FIELDS = [
  "url",
  "title",
  "h1",
  "contentType",
  "indexability",
  "inlinks",
  "outgoingUrls",
] as const satisfies readonly (keyof StrategyRow)[];

export interface StrategyPage {
  url: string;
  title: string;
  h1: string;
  inlinks: number;
}

export interface TopicCluster {
  name: string;
  pages: string[];
  count: number;
}
export interface CannibalPair {
  a: string;
  b: string;
  score: number;
}
export interface LinkSuggestion {
  from: string;
  to: string;
  score: number;
}
export interface Entity {
  entity: string;
  count: number;
}
export interface QueryAnchor {
  query: string;
  from: string;
  to: string;
  impressions: number;
  position: number;
  relevance: number;
}
export interface PortfolioEntry {
  name: string;
  keywords: string[];
  owned: string[];
  competitors: string[];
  coverage: number;
}

export interface Snapshot {
  projectId: string;
  crawlSignature: string;
  gscSignature: string;
  gscProperty: string;
  generatedAt: string;
  pages: StrategyPage[];
  clusters: TopicCluster[];
  cannibal: CannibalPair[];
  links: LinkSuggestion[];
  entities: Entity[];
  queryAnchors: QueryAnchor[];
  portfolio: PortfolioEntry[];
  orphanPages: StrategyPage[];
}

export const url_key = without_trailing_slash;

// Rows are the core's (a field the row lacks arrives as null).
export const is_strategy_page = (row: StrategyRow) => (row.contentType ?? "").includes("text/html") && row.indexability === "Indexable";

// Tokens held by more pages than this are too common to match pages on.
export function token_cap(pageCount: number): number {
  return Math.min(200, Math.max(50, Math.ceil(0.04 * pageCount)));
}

export function similarity(shared: number, sizeA: number, sizeB: number): number {
  return shared / Math.max(1, sizeA + sizeB - shared);
}

export function crawl_signature(projectId: string, rows: StrategyRow[]): string {
  return index_signature(projectId, index_rows(rows));
}

// What the strategy keeps of a crawl's rows, gathered a run of rows at a
// time: the signature's parts over every row, and of the strategy pages
// their fields and their links, each link as the number of its address
// (without trailing slashes) in one table, sorted, instead of the text.
export interface StrategyIndex {
  count: number;
  firstUrl: string;
  lastUrl: string;
  linkSum: number; // inlinks and outgoing links of every row
  pages: StrategyPage[];
  links: Int32Array[]; // per page: the numbers of its link targets, ascending, once each
  numbers: Map<string, number>; // link target → its number
}

export const new_strategy_index = (): StrategyIndex => ({ count: 0, firstUrl: "", lastUrl: "", linkSum: 0, pages: [], links: [], numbers: new Map() });

export function add_rows(index: StrategyIndex, rows: readonly StrategyRow[]): StrategyIndex {
  for (const r of rows) {
    if (index.count === 0) index.firstUrl = r.url ?? "";
    index.lastUrl = r.url ?? "";
    index.count++;
    const outgoing = Array.isArray(r.outgoingUrls) ? r.outgoingUrls : [];
    index.linkSum += (r.inlinks ?? 0) + outgoing.length;
    if (!is_strategy_page(r)) continue;
    index.pages.push({ url: r.url, title: r.title ?? "", h1: r.h1 ?? "", inlinks: r.inlinks ?? 0 });
    const targets = new Set<number>();
    for (const link of outgoing) {
      const key = url_key(link);
      let n = index.numbers.get(key);
      if (n === undefined) index.numbers.set(key, (n = index.numbers.size));
      targets.add(n);
    }
    index.links.push(Int32Array.from(targets).sort());
  }
  return index;
}

export const index_rows = (rows: readonly StrategyRow[]) => add_rows(new_strategy_index(), rows);

export const index_signature = (projectId: string, index: StrategyIndex) => [projectId, index.count, index.firstUrl, index.lastUrl, index.linkSum].join(":");

function links_to(index: StrategyIndex, page: number, key: string): boolean {
  const target = index.numbers.get(key);
  if (target === undefined) return false;
  const list = index.links[page];
  let lo = 0;
  let hi = list.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] === target) return true;
    if (list[mid] < target) lo = mid + 1;
    else hi = mid - 1;
  }
  return false;
}

export function gsc_signature(property: string, rows: KeywordRow[]): string {
  const keys = Array.isArray(rows[0]?.keys) ? rows[0].keys.join("|") : "";
  return [property, rows.length, keys, rows.reduce((s, r) => s + (r.impressions ?? 0), 0)].join(":");
}

function topic_of(url: string): string {
  try {
    return new URL(url).pathname.split("/").find((s) => s !== "") ?? "Homepage";
  } catch {
    return "Homepage";
  }
}

export interface BuildInput {
  projectId: string;
  rows: StrategyRow[];
  gscRows: KeywordRow[];
  gscProperty: string;
  saved: SerpKeyword[];
  now: Date;
}

// Everything but the rows, which come as their index.
export type IndexBuildInput = Omit<BuildInput, "rows">;

export function build_snapshot(input: BuildInput): Snapshot {
  const { rows, ...rest } = input;
  return build_snapshot_of(index_rows(rows), rest);
}

export function build_snapshot_of(crawl: StrategyIndex, input: IndexBuildInput): Snapshot {
  const pages = crawl.pages;
  const tokens = pages.map((p) => word_token_set(`${p.title} ${p.h1}`, 3));
  const keys = pages.map((p) => url_key(p.url));
  const pageOfKey = new Map<string, number>();
  keys.forEach((k, i) => (pageOfKey.has(k) ? undefined : pageOfKey.set(k, i)));

  // Inverted index over the kept tokens.
  const index = new Map<string, number[]>();
  tokens.forEach((set, i) => set.forEach((t) => (index.get(t) ?? index.set(t, []).get(t)!).push(i)));
  const cap = token_cap(pages.length);
  const kept = new Map([...index].filter(([, list]) => list.length <= cap));

  // Every pair sharing kept tokens, counted page by page; only pairs similar
  // enough for a link suggestion are kept (cannibalization needs more).
  const n = pages.length;
  const keptOf = tokens.map((set) => [...set].filter((t) => kept.has(t)));
  const count = new Int32Array(n);
  const pairs: { a: number; b: number; score: number }[] = [];
  for (let a = 0; a < n; a++) {
    const touched: number[] = [];
    for (const t of keptOf[a]) {
      for (const b of kept.get(t)!) {
        if (b > a && count[b]++ === 0) touched.push(b);
      }
    }
    for (const b of touched) {
      const score = similarity(count[b], tokens[a].size, tokens[b].size);
      count[b] = 0;
      if (score >= LINK_MIN) pairs.push({ a, b, score });
    }
  }

  const cannibal = pairs
    .filter((p) => p.score >= CANNIBAL_MIN)
    .sort((x, y) => y.score - x.score)
    .slice(0, MAX_CANNIBAL)
    .map((p) => ({ a: pages[p.a].url, b: pages[p.b].url, score: p.score }));

  // Link suggestions: each page's five least-linked related destinations.
  const related: { to: number; score: number }[][] = pages.map(() => []);
  for (const p of pairs) {
    if (p.score < LINK_MIN) continue;
    related[p.a].push({ to: p.b, score: p.score });
    related[p.b].push({ to: p.a, score: p.score });
  }
  const inlinksByUrl = new Map(pages.map((p) => [p.url, p.inlinks]));
  const inlinks_of = (url: string) => inlinksByUrl.get(url) ?? 0;
  const by_need = (x: LinkSuggestion, y: LinkSuggestion) => inlinks_of(x.to) - inlinks_of(y.to) || y.score - x.score;
  const links = related
    .flatMap((list, from) =>
      list
        .filter((r) => !links_to(crawl, from, keys[r.to]))
        .map((r) => ({ from: pages[from].url, to: pages[r.to].url, score: r.score }))
        .sort(by_need)
        .slice(0, LINKS_PER_PAGE),
    )
    .sort(by_need)
    .slice(0, MAX_LINKS);

  const entities = [...index]
    .map(([entity, list]) => ({ entity, count: list.length }))
    .sort((x, y) => y.count - x.count)
    .slice(0, ENTITY_COUNT);

  const queryAnchors: QueryAnchor[] = [];
  for (const row of input.gscRows) {
    const qp = query_and_page(row);
    const dest = qp ? pageOfKey.get(url_key(qp.page)) : undefined;
    if (!qp || dest === undefined) continue;
    const qTokens = word_token_set(qp.query, 3);
    const sources = new Set<number>();
    qTokens.forEach((t) => kept.get(t)?.forEach((i) => sources.add(i)));
    let best: { from: number; relevance: number } | null = null;
    for (const i of sources) {
      if (i === dest || links_to(crawl, i, keys[dest])) continue;
      let s = 0;
      qTokens.forEach((t) => (tokens[i].has(t) ? s++ : 0));
      const relevance = similarity(s, tokens[i].size, qTokens.size);
      if (relevance >= ANCHOR_MIN && (!best || relevance > best.relevance)) best = { from: i, relevance };
    }
    if (best) {
      queryAnchors.push({
        query: qp.query,
        from: pages[best.from].url,
        to: pages[dest].url,
        impressions: row.impressions ?? 0,
        position: row.position ?? 0,
        relevance: best.relevance,
      });
    }
  }
  queryAnchors.sort((x, y) => y.impressions - x.impressions);

  return {
    projectId: input.projectId,
    crawlSignature: index_signature(input.projectId, crawl),
    gscSignature: input.gscRows.length ? gsc_signature(input.gscProperty, input.gscRows) : "",
    gscProperty: input.gscProperty,
    generatedAt: input.now.toISOString(),
    pages,
    clusters: topic_clusters(pages),
    cannibal,
    links,
    entities,
    queryAnchors: queryAnchors.slice(0, MAX_ANCHORS),
    portfolio: topic_ownership(input.saved, new Set(keys)),
    orphanPages: pages.filter((p) => !p.inlinks),
  };
}

function topic_clusters(pages: StrategyPage[]): TopicCluster[] {
  const groups = new Map<string, string[]>();
  for (const p of pages) {
    const name = topic_of(p.url);
    (groups.get(name) ?? groups.set(name, []).get(name)!).push(p.url);
  }
  return [...groups].map(([name, urls]) => ({ name, pages: urls, count: urls.length })).sort((x, y) => y.count - x.count);
}

export function topic_ownership(saved: SerpKeyword[], pageKeys: Set<string>): PortfolioEntry[] {
  const used = new Set<SerpKeyword>();
  const out: PortfolioEntry[] = [];
  for (const k of saved) {
    if (used.has(k)) continue;
    const group = [k, ...saved.filter((o) => o !== k && shared_count(o, k) >= PORTFOLIO_MIN_SHARED)];
    group.forEach((g) => used.add(g));
    const urls = [...new Set(group.flatMap((g) => g.urls))];
    const owned = urls.filter((u) => pageKeys.has(url_key(u)));
    out.push({
      name: k.keyword,
      keywords: group.map((g) => g.keyword),
      owned,
      competitors: urls.filter((u) => !pageKeys.has(url_key(u))).slice(0, MAX_COMPETITORS),
      coverage: Math.round((owned.length / Math.max(1, urls.length)) * 100),
    });
  }
  return out;
}

// A stored snapshot with every list that is not a list read as empty.
export function read_snapshot(raw: unknown, projectId: string): Snapshot | null {
  const r = record(raw);
  if (!r) return null;
  const list = <T>(v: unknown) => (Array.isArray(v) ? (v as T[]) : []);
  return {
    projectId,
    crawlSignature: str(r.crawlSignature),
    gscSignature: str(r.gscSignature),
    gscProperty: str(r.gscProperty),
    generatedAt: str(r.generatedAt),
    pages: list(r.pages),
    clusters: list(r.clusters),
    cannibal: list(r.cannibal),
    links: list(r.links),
    entities: list(r.entities),
    queryAnchors: list(r.queryAnchors),
    portfolio: list(r.portfolio),
    orphanPages: list(r.orphanPages),
  };
}

// The card count of link opportunities: anchors when there are any.
export const link_opportunities = (s: Snapshot) => (s.queryAnchors.length ? s.queryAnchors.length : s.links.length);
