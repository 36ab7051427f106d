// The SERP keywords the cluster lab saves (each keyword's intent and its top
// 10 organic URLs) and the site strategy reads back.

export const SERP_KEYWORDS_KEY = "pellark-serp-clusters";

export type Intent = "Commercial" | "Tool" | "Informational";

export interface SerpKeyword {
  keyword: string;
  intent: Intent;
  urls: string[];
}

const COMMERCIAL = ["buy", "price", "best", "review", "vs", "compare", "kup", "cena", "ranking", "opinie"];
const TOOL = ["calculator", "checker", "generator", "test", "tool", "kalkulator", "narzędzie"];

export function intent_of(keyword: string): Intent {
  const k = keyword.toLowerCase();
  if (COMMERCIAL.some((t) => k.includes(t))) return "Commercial";
  if (TOOL.some((t) => k.includes(t))) return "Tool";
  return "Informational";
}

// The saved list as stored; anything unreadable reads as empty.
export function read_serp_keywords(raw: unknown): SerpKeyword[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((r) => {
    if (!r || typeof r !== "object") return [];
    const { keyword, urls } = r as Record<string, unknown>;
    if (typeof keyword !== "string" || !keyword) return [];
    return [{ keyword, intent: intent_of(keyword), urls: Array.isArray(urls) ? urls.filter((u): u is string => typeof u === "string") : [] }];
  });
}

// How many of `a`'s URLs occur in `b`'s list.
export function shared_count(a: SerpKeyword, b: SerpKeyword): number {
  const other = new Set(b.urls);
  return a.urls.filter((u) => other.has(u)).length;
}
