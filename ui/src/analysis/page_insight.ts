// Reading competing pages: the host of an address (every domain comparison
// goes through it), the visible body text of a parsed document, the
// structure and frequent terms of one page, and the terms many pages share.
// Fetched HTML is outside input: it is parsed with DOMParser only and never
// placed in the page.

export type PageType = "Commercial" | "Tool" | "Editorial";

export interface PageInsight {
  url: string;
  title: string;
  h1: string;
  headings: string[];
  words: number;
  schema: number;
  links: number;
  entities: string[];
  pageType: PageType;
}

// The host name without a leading "www.", lowercased; "" when the text is
// empty or no URL. A Search Console domain property ("sc-domain:") counts as
// its domain.
export function hostOf(text: string): string {
  const value = text.trim().replace(/^sc-domain:/i, "");
  if (!value) return "";
  try {
    return new URL(value.includes("://") ? value : `https://${value}`).hostname.replace(/^www\./i, "").toLowerCase();
  } catch {
    return "";
  }
}

export function parse_html(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

// What a reader sees of the body: its text without scripts, styles,
// noscript fallbacks and templates. Text nodes are joined by a blank, so
// the words of adjacent elements (<h2>a</h2><p>b</p>) stay apart.
export function body_text(doc: Document): string {
  if (!doc.body) return "";
  const body = doc.body.cloneNode(true) as HTMLElement;
  for (const hidden of Array.from(body.querySelectorAll("script, style, noscript, template"))) hidden.remove();
  const walker = doc.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  const parts: string[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) parts.push(node.nodeValue ?? "");
  return parts.join(" ");
}

export const whitespace_tokens = (text: string): string[] => text.split(/\s+/).filter(Boolean);

// Letters (with the Polish ones), digits and "-" survive in a term.
const NOT_TERM = /[^a-z0-9ąćęłńóśźż-]/g;

export const ENTITY_STOP_WORDS = new Set([
  "the",
  "and",
  "for",
  "with",
  "that",
  "this",
  "from",
  "your",
  "you",
  "are",
  "was",
  "have",
  "has",
  "how",
  "what",
  "www",
  "https",
  "com",
  "oraz",
  "dla",
  "jest",
  "nie",
  "się",
  "jak",
  "czy",
]);

// The `limit` most frequent terms longer than `longer_than` characters, ties
// in the order first seen.
export function frequent_terms(text: string, longer_than: number, limit: number, stop: ReadonlySet<string> = new Set()): string[] {
  const counts = new Map<string, number>();
  for (const token of whitespace_tokens(text)) {
    const term = token.toLowerCase().replace(NOT_TERM, "");
    if (term.length > longer_than && !stop.has(term)) counts.set(term, (counts.get(term) ?? 0) + 1);
  }
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([term]) => term);
}

// How many of `pages` pages a term must appear on to count as shared.
export const shared_threshold = (pages: number): number => Math.max(2, Math.ceil(0.3 * pages));

// The terms found on at least `shared_threshold` of the lists, most pages first.
export function shared_terms(lists: string[][]): string[] {
  const counts = new Map<string, number>();
  for (const list of lists) for (const term of new Set(list)) counts.set(term, (counts.get(term) ?? 0) + 1);
  const needed = shared_threshold(lists.length);
  return [...counts.entries()]
    .filter(([, n]) => n >= needed)
    .sort((a, b) => b[1] - a[1])
    .map(([term]) => term);
}

export function page_type(url: string, title: string): PageType {
  let path = url;
  try {
    path = new URL(url).pathname;
  } catch {
    // Not a URL: the text itself is matched.
  }
  const text = `${path} ${title}`;
  if (/product|shop|pricing|cennik/i.test(text)) return "Commercial";
  if (/tool|test|calculator|checker|kalkulator/i.test(text)) return "Tool";
  return "Editorial";
}

export function page_insight(url: string, html: string): PageInsight {
  const doc = parse_html(html);
  const text = body_text(doc);
  const title = doc.title;
  return {
    url,
    title,
    h1: doc.querySelector("h1")?.textContent?.trim() ?? "",
    headings: Array.from(doc.querySelectorAll("h2, h3"))
      .map((h) => h.textContent?.trim() ?? "")
      .filter(Boolean),
    words: whitespace_tokens(text).length,
    schema: doc.querySelectorAll('script[type="application/ld+json"]').length,
    links: doc.querySelectorAll("a[href]").length,
    entities: frequent_terms(text, 4, 20, ENTITY_STOP_WORDS),
    pageType: page_type(url, title),
  };
}

// The lowercased words of a text longer than `longer_than` characters, where
// anything but a-z, digits and the Polish letters separates words.
export function token_set(text: string, longer_than: number): Set<string> {
  return new Set(
    text
      .toLowerCase()
      .replace(/[^a-z0-9ąćęłńóśźż ]/g, " ")
      .split(/\s+/)
      .filter((t) => t.length > longer_than),
  );
}

export const shared_count = (a: Set<string>, b: Set<string>): number => [...a].filter((t) => b.has(t)).length;
