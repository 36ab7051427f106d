// Which URLs a test run audits: the project's stored test configuration, the
// user's own list, the latest crawl's indexable pages, or the priority sample
// built from Search Console clicks and impressions with a rotating pick that
// changes every few days.
import { fnv1a } from "../../analysis/fnv1a";
import { is_html_row } from "../../analysis/pages";
import { read_json } from "../../lib/storage";
import type { Strategy } from "./measurement";

export type Source = "gsc" | "crawl" | "custom";

export interface TestConfig {
  source: Source;
  manual: string;
  urlLimit: number;
  rotationDays: number;
}

export const URL_LIMITS = [1, 5, 10, 25, 50, 100];
export const ROTATION_DAYS = [1, 3, 7, 14, 30];
export const DEFAULT_CONFIG: TestConfig = { source: "gsc", manual: "", urlLimit: 5, rotationDays: 3 };
export const DEFAULT_STRATEGY: Strategy = "mobile";

export const config_key = (projectId: string) => `seo-lighthouse-config:${projectId}`;

// The stored configuration with every unknown or missing field at its default.
export function read_config(storage: Storage, projectId: string): TestConfig {
  const stored = read_json(storage, config_key(projectId)) as Partial<TestConfig> | undefined;
  const s = stored && typeof stored === "object" ? stored : {};
  return {
    source: s.source === "crawl" || s.source === "custom" || s.source === "gsc" ? s.source : DEFAULT_CONFIG.source,
    manual: typeof s.manual === "string" ? s.manual : "",
    urlLimit: URL_LIMITS.includes(Number(s.urlLimit)) ? Number(s.urlLimit) : DEFAULT_CONFIG.urlLimit,
    rotationDays: ROTATION_DAYS.includes(Number(s.rotationDays)) ? Number(s.rotationDays) : DEFAULT_CONFIG.rotationDays,
  };
}

export function write_config(storage: Storage, projectId: string, config: TestConfig): void {
  try {
    storage.setItem(config_key(projectId), JSON.stringify(config));
  } catch {
    // A full or refused store keeps the configuration for this session only.
  }
}

// A host without a leading "www.", lowercased; "" when unparsable.
export function bare_host(address: string): string {
  const text = address.trim();
  if (!text) return "";
  try {
    return new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`).hostname.toLowerCase().replace(/^www\./, "");
  } catch {
    return "";
  }
}

// The fragment dropped and one trailing "/" removed unless the path is "/".
export function normalise_url(url: string): string {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return url;
  }
  u.hash = "";
  if (u.pathname !== "/" && u.pathname.endsWith("/")) u.pathname = u.pathname.slice(0, -1);
  return u.href;
}

// The user's own URLs: split at line breaks and commas, http(s) on the
// project's host only, without repeats.
export function custom_urls(manual: string, domain: string): string[] {
  const host = bare_host(domain);
  const seen = new Set<string>();
  for (const piece of manual.split(/[\r\n,]+/)) {
    const text = piece.trim();
    if (!text) continue;
    try {
      const u = new URL(text);
      if ((u.protocol === "http:" || u.protocol === "https:") && u.hostname.toLowerCase().replace(/^www\./, "") === host) seen.add(text);
    } catch {
      // not a URL: dropped
    }
  }
  return [...seen];
}

export interface SampleRow {
  url: string;
  depth?: number | null;
  contentType?: string;
  indexability?: string;
}

// The fields of the latest crawl's rows the sample reads.
export const SAMPLE_FIELDS = ["url", "depth", "contentType", "indexability"] as const satisfies readonly (keyof SampleRow)[];

const indexable_html = (row: SampleRow) => row.indexability === "Indexable" && is_html_row({ contentType: row.contentType ?? "" });

// The latest crawl's indexable HTML pages, shallowest first.
export function crawled_urls(rows: readonly SampleRow[]): string[] {
  return rows
    .filter(indexable_html)
    .map((row, i) => ({ url: row.url, depth: row.depth ?? 0, i }))
    .sort((a, b) => a.depth - b.depth || a.i - b.i)
    .map((r) => r.url);
}

// ---- The priority sample

export interface KeywordRow {
  keys?: unknown[];
  clicks?: number;
  impressions?: number;
  position?: number;
}

interface PageFigures {
  url: string;
  clicks: number;
  impressions: number;
  position: number;
  ctr: number;
}

export interface Candidate extends PageFigures {
  template: number;
  opportunity: number;
  decline: number;
  score: number;
}

// Keyword rows summed per normalised page (the second key, else the first).
export function aggregate_pages(rows: readonly KeywordRow[]): Map<string, PageFigures> {
  const sums = new Map<string, { clicks: number; impressions: number; weighted: number }>();
  for (const row of rows) {
    const keys = Array.isArray(row.keys) ? row.keys : [];
    const page = typeof keys[1] === "string" ? keys[1] : typeof keys[0] === "string" ? keys[0] : "";
    if (!page) continue;
    const url = normalise_url(page);
    const s = sums.get(url) ?? { clicks: 0, impressions: 0, weighted: 0 };
    const impressions = row.impressions ?? 0;
    s.clicks += row.clicks ?? 0;
    s.impressions += impressions;
    s.weighted += (row.position ?? 0) * Math.max(impressions, 1);
    sums.set(url, s);
  }
  const pages = new Map<string, PageFigures>();
  for (const [url, s] of sums) {
    pages.set(url, {
      url,
      clicks: s.clicks,
      impressions: s.impressions,
      position: s.weighted / Math.max(s.impressions, 1),
      ctr: s.impressions > 0 ? s.clicks / s.impressions : 0,
    });
  }
  return pages;
}

// The weight of a page's template: the home and section pages first.
export function template_weight(url: string, depth: number | null | undefined): number {
  if (url.endsWith("/")) return 1;
  const d = depth ?? 9;
  if (d <= 1) return 0.9;
  if (d <= 2) return 0.75;
  if (/categor|product|service|tool/i.test(url)) return 0.7;
  return 0.5;
}

const in_striking_range = (position: number) => position >= 4 && position <= 20;
const DAY_MS = 86_400_000;

export const rotation_period = (nowMs: number, days: number) => Math.floor(nowMs / (Math.max(1, days) * DAY_MS));
export const rotation_hash = (period: number, text: string) => fnv1a(`${period}:${text}`);

export function candidates_of(current: readonly KeywordRow[], previous: readonly KeywordRow[], crawl: readonly SampleRow[]): Candidate[] {
  const depths = new Map<string, number | null | undefined>();
  for (const row of crawl) depths.set(normalise_url(row.url), row.depth);
  const before = aggregate_pages(previous);
  const pages = [...aggregate_pages(current).values()].filter((p) => depths.has(p.url));
  const maxC = Math.max(1, ...pages.map((p) => p.clicks));
  const maxI = Math.max(1, ...pages.map((p) => p.impressions));
  return pages
    .map((p): Candidate => {
      const template = template_weight(p.url, depths.get(p.url));
      const opportunity = in_striking_range(p.position) ? Math.min(1, (p.impressions / maxI) * 0.65 + (1 - Math.min(p.ctr / 0.05, 1)) * 0.35) : 0;
      const prior = before.get(p.url);
      const decline = prior ? Math.max(0, (prior.clicks - p.clicks) / Math.max(prior.clicks, 1)) : 0;
      const score = (0.35 * p.impressions) / maxI + (0.25 * p.clicks) / maxC + 0.25 * template + 0.15 * opportunity;
      return { ...p, template, opportunity, decline, score };
    })
    .sort((a, b) => b.score - a.score);
}

export interface PriorityInput {
  current: readonly KeywordRow[];
  previous: readonly KeywordRow[];
  crawl: readonly SampleRow[];
  limit: number;
  nowMs: number;
  rotationDays: number;
}

export function priority_sample({ current, previous, crawl, limit, nowMs, rotationDays }: PriorityInput): string[] {
  const candidates = candidates_of(current, previous, crawl);
  const period = rotation_period(nowMs, rotationDays);
  const picked: string[] = [];
  const take = (c: Candidate | undefined) => {
    if (c && !picked.includes(c.url)) picked.push(c.url);
  };
  const rest = () => candidates.filter((c) => !picked.includes(c.url));
  const by = (key: (c: Candidate) => number) => (list: Candidate[]) => [...list].sort((a, b) => key(b) - key(a));

  const byClicks = by((c) => c.clicks)(candidates);
  take(byClicks[0]);
  take(byClicks.find((c) => !picked.includes(c.url)));
  take(by((c) => c.impressions)(rest())[0]);
  take(by((c) => c.impressions * (1 - c.ctr))(rest().filter((c) => in_striking_range(c.position)))[0]);
  const declining = rest().sort((a, b) => b.decline - a.decline || b.score - a.score);
  if (declining.length) take(declining[period % declining.length]);

  const hashed = (urls: string[]) => urls.map((url) => ({ url, h: rotation_hash(period, url) })).sort((a, b) => a.h - b.h);
  for (const { url } of hashed(rest().map((c) => c.url))) if (picked.length < limit) take({ url } as Candidate);
  if (picked.length < limit) {
    const pages = [...new Set(crawl.filter(indexable_html).map((row) => normalise_url(row.url)))];
    for (const { url } of hashed(pages)) if (picked.length < limit && !picked.includes(url)) picked.push(url);
  }
  return picked.slice(0, limit);
}

export interface SampleInput extends Omit<PriorityInput, "limit" | "rotationDays"> {
  config: TestConfig;
  domain: string;
}

export function test_urls({ config, domain, crawl, current, previous, nowMs }: SampleInput): string[] {
  const n = config.urlLimit;
  if (config.source === "custom") return custom_urls(config.manual, domain).slice(0, n);
  if (config.source === "crawl") return crawled_urls(crawl).slice(0, n);
  return priority_sample({ current, previous, crawl, limit: n, nowMs, rotationDays: config.rotationDays });
}
