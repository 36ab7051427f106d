// Keyword clusters from shared top-10 URLs: the analysed keyword list and the
// grouping, which is recomputed from the saved list whenever the threshold
// changes.
import { shared_count, type SerpKeyword } from "../../analysis/serp_keywords";
import type { Cell } from "../../lib/export_files";

export const MAX_KEYWORDS = 100;
export const DEFAULT_THRESHOLD = 3;

export function keyword_input(text: string): string[] {
  const seen = new Set<string>();
  for (const k of text.split(/[\n,;]/)) {
    const t = k.trim();
    if (t) seen.add(t);
  }
  return [...seen].slice(0, MAX_KEYWORDS);
}

// The organic links of a reply, first 10, each without a trailing "/".
export function top_urls(reply: unknown): string[] {
  const organic = (reply as { organic?: unknown } | null)?.organic;
  if (!Array.isArray(organic)) return [];
  return organic
    .map((o) => (o && typeof o === "object" ? (o as { link?: unknown }).link : undefined))
    .filter((l): l is string => typeof l === "string" && l !== "")
    .slice(0, 10)
    .map((l) => (l.endsWith("/") ? l.slice(0, -1) : l));
}

export interface Cluster {
  id: number;
  keywords: SerpKeyword[];
  sharedUrls: string[];
  preferredKeyword: string;
}

function shared_urls(keywords: SerpKeyword[]): string[] {
  const counts = new Map<string, number>();
  for (const k of keywords) for (const u of new Set(k.urls)) counts.set(u, (counts.get(u) ?? 0) + 1);
  return [...counts].filter(([, n]) => n >= 2).map(([u]) => u);
}

export function cluster_keywords(saved: SerpKeyword[], threshold: number): Cluster[] {
  const clusters: Cluster[] = [];
  for (const keyword of saved) {
    let best: Cluster | null = null;
    let bestValue = 0;
    for (const cluster of clusters) {
      const value = Math.max(0, ...cluster.keywords.map((k) => shared_count(k, keyword)));
      if (best === null || value > bestValue) {
        best = cluster;
        bestValue = value;
      }
    }
    if (best && bestValue >= threshold) {
      best.keywords.push(keyword);
      best.sharedUrls = shared_urls(best.keywords);
    } else {
      clusters.push({ id: clusters.length + 1, keywords: [keyword], sharedUrls: [], preferredKeyword: keyword.keyword });
    }
  }
  return clusters;
}

// A keyword's largest shared count with the other keywords of its cluster.
export function overlap_in(cluster: Cluster, keyword: SerpKeyword): number {
  return Math.max(0, ...cluster.keywords.filter((k) => k !== keyword).map((k) => shared_count(keyword, k)));
}

export const CLUSTER_EXPORT_HEADERS = ["Cluster", "Preferred keyword", "Keyword", "Intent", "Shared ranking URLs"];

export function cluster_export_rows(clusters: Cluster[]): Cell[][] {
  return clusters.flatMap((c) => c.keywords.map((k) => [c.id, c.preferredKeyword, k.keyword, k.intent, c.sharedUrls.join(" | ")]));
}
