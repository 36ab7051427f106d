// What the results review reads out of crawl rows: the tab list, the detail
// text per tab, the row-has-issues rule, quick and saved segment filters, the
// comparison with a baseline crawl and the inspector's issue and link lists.
// Plain functions over `CrawlRow`; nothing here touches the page.
import { count_text } from "../../../lib/text";
import { is_content_page, is_html_row } from "../../../analysis/pages";
import type { CrawlRow, CrawlSegment } from "../../../records";
import { TOO_LONG_TEXT, type RegexTestAnswer } from "../../../lib/regex_runner";

export const QUICK_SEGMENTS = [
  { value: "all", label: "All resources" },
  { value: "html", label: "HTML only" },
  { value: "indexable", label: "Indexable" },
  { value: "nonindexable", label: "Non-indexable" },
  { value: "issues", label: "URLs with issues" },
] as const;

export const CUSTOM_SEGMENT_PREFIX = "custom-";

const list = (items: readonly string[] | null | undefined) => (items ?? []).join(" · ");
const n0 = (value: number | null | undefined) => value ?? 0;

export const is_html = is_html_row;

// The text of the table's detail column for `row` on `tab`; "" reads "Missing".
export function detail_text(row: CrawlRow, tab: string): string {
  const audit = row.audit;
  switch (tab) {
    case "Response Codes":
      return `${row.status} · ${row.contentType} · ${n0(row.responseTimeMs)}ms`;
    case "Meta Description":
      return row.description;
    case "H1":
      return row.h1;
    case "H2":
      return row.h2;
    case "Content":
      return `${count_text(row.wordCount, "word")} · hash ${row.contentHash || "—"}`;
    case "Duplicates": {
      const labels = row.issues?.Duplicates ?? [];
      return `${labels.length ? list(labels) : "Exact duplicate"} · hash ${row.contentHash}`;
    }
    case "Canonicals":
      return row.canonical;
    case "Directives": {
      const directives = [row.robots, row.xRobotsTag].filter((d) => d);
      return directives.length ? list(directives) : row.indexability;
    }
    case "Hreflang":
      return audit?.hreflangIssues?.length ? list(audit.hreflangIssues) : count_text(n0(row.hreflangCount), "valid alternate");
    case "Structured Data":
      return audit?.structuredDataIssues?.length ? list(audit.structuredDataIssues) : count_text(n0(row.structuredDataCount), "item");
    case "Security":
      return list(row.securityIssues);
    case "Delivery":
      return `${row.cdnProvider || "No CDN evidence in response headers"} · ${count_text(n0(row.sizeBytes), "byte")} · ${n0(row.carbonEstimateGrams).toFixed(4)} gCO2e estimated transfer`;
    case "Accessibility":
      return list(audit?.accessibilityIssues);
    case "HTML Validation":
      return list(audit?.htmlIssues);
    case "AMP":
      return list(audit?.ampIssues);
    case "Limits":
      return list(audit?.crawlLimitIssues);
    case "Spelling & Grammar":
      return audit?.grammarError || list(audit?.grammarIssues);
    case "JavaScript":
      return list(row.javascriptErrors);
    case "Custom Extraction":
      return Object.entries(row.customExtractions ?? {})
        .map(([name, value]) => `${name}: ${value || "—"}`)
        .join(" · ");
    case "Images":
      return `${row.contentType} · ${count_text(n0(row.sizeBytes), "byte")}`;
    case "Links":
      return `${n0(row.inlinks)} in · ${n0(row.internalLinks)} internal out · ${n0(row.externalLinks)} external out`;
    default:
      return row.title;
  }
}

export function row_has_issues(row: CrawlRow): boolean {
  const labelled = Object.entries(row.issues ?? {}).some(([category, labels]) => category !== "Issue Pages" && labels.length > 0);
  if (labelled || row.status !== 200) return true;
  if (is_content_page(row) && (!row.title || !row.h1)) return true;
  const audit = row.audit;
  return [row.javascriptErrors, row.securityIssues, audit?.crawlLimitIssues, audit?.htmlIssues, audit?.ampIssues].some((l) => (l?.length ?? 0) > 0);
}

type SegmentRule = Pick<CrawlSegment, "id" | "name" | "field" | "operator" | "value">;

// The rows each saved segment with a regular expression keeps, by segment id:
// the expression runs in the worker (regex_segment_hits), never here.
export type SegmentHits = ReadonlyMap<string, ReadonlySet<CrawlRow>>;

// Whether a saved segment keeps `row`; a regular expression's answer is read
// from `hits` (none yet keeps nothing).
export function segment_matches(segment: SegmentRule, row: CrawlRow, hits?: SegmentHits | null): boolean {
  const raw = segment_text(segment, row);
  const field = raw.toLowerCase();
  const value = segment.value.toLowerCase();
  switch (segment.operator) {
    case "equals":
      return field === value;
    case "startsWith":
      return field.startsWith(value);
    case "regex":
      return hits?.get(String(segment.id))?.has(row) ?? false;
    case "range": {
      const match = /^\s*(-?[\d.]+)\s*-\s*(-?[\d.]+)\s*$/.exec(segment.value);
      if (!match) return false;
      const [low, high, number] = [Number(match[1]), Number(match[2]), Number(raw)];
      if (!Number.isFinite(low) || !Number.isFinite(high) || raw.trim() === "" || !Number.isFinite(number)) return false;
      return number >= low && number <= high;
    }
    default:
      return field.includes(value);
  }
}

const segment_text = (segment: Pick<CrawlSegment, "field">, row: CrawlRow) =>
  segment.field === "status" ? String(row.status) : field_text((row as unknown as Record<string, unknown>)[segment.field]);

// The regex worker's test (RegexRunner.test), with its time limit.
export type RegexTest = (texts: string[], expression: string, flags: string) => Promise<RegexTestAnswer>;

// The rows that each of `segments`' regular expressions keeps, tested by
// `test` one segment at a time; or the first segment whose expression fails
// or runs too long, and why.
export async function regex_segment_hits(
  segments: readonly SegmentRule[],
  rows: readonly CrawlRow[],
  test: RegexTest,
): Promise<{ hits: SegmentHits } | { error: string; segment: SegmentRule }> {
  const hits = new Map<string, ReadonlySet<CrawlRow>>();
  for (const segment of segments) {
    if (segment.operator !== "regex") continue;
    const answer = await test(
      rows.map((row) => segment_text(segment, row)),
      segment.value,
      "i",
    );
    if ("error" in answer) return { error: answer.error, segment };
    hits.set(String(segment.id), new Set(rows.filter((_, i) => answer.hits[i])));
  }
  return { hits };
}

// What the page says when a segment's expression is stopped.
export function segment_stopped_text(name: string, error: string): string {
  return error === TOO_LONG_TEXT
    ? `The segment "${name}" was stopped: its regular expression took too long on these URLs.`
    : `The segment "${name}" could not be applied: ${error}`;
}

function field_text(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (Array.isArray(value)) return value.join(" · ");
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

// The saved segment that the segment select's value `segment` names.
export const chosen_segment = (segment: string, saved: readonly CrawlSegment[]): CrawlSegment | undefined =>
  segment.startsWith(CUSTOM_SEGMENT_PREFIX) ? saved.find((s) => `${CUSTOM_SEGMENT_PREFIX}${s.id}` === segment) : undefined;

// Whether the segment select's value `segment` keeps `row` (a regular
// expression's answer read from `hits`).
export function in_segment(segment: string, row: CrawlRow, saved: readonly CrawlSegment[], hits?: SegmentHits | null): boolean {
  switch (segment) {
    case "all":
    case "":
      return true;
    case "html":
      return is_html(row);
    case "indexable":
      return row.indexability === "Indexable";
    case "nonindexable":
      return row.indexability !== "Indexable";
    case "issues":
      return row_has_issues(row);
  }
  const found = chosen_segment(segment, saved);
  return found ? segment_matches(found, row, hits) : true;
}

// The rows on display: the received rows after the page's own filters (the
// issue filter only on live rows; the core filters stored crawls).
export function displayed_rows(
  rows: readonly CrawlRow[],
  options: { crawling: boolean; tab: string; issueFilter: string; segment: string; segments: readonly CrawlSegment[]; hits?: SegmentHits | null },
): CrawlRow[] {
  return rows.filter((row) => {
    if (options.crawling && options.issueFilter !== "all" && !(row.issues?.[options.tab] ?? []).includes(options.issueFilter)) return false;
    return in_segment(options.segment, row, options.segments, options.hits);
  });
}

export interface Comparison {
  added: number;
  removed: number;
  changed: number;
}

// What the comparison keeps of a row: its status, content hash, title and
// canonical, as one text.
const compared_text = (row: CrawlRow) => JSON.stringify([row.status, row.contentHash, row.title, row.canonical]);

// The comparison of the crawl on display with a baseline, fed a batch of rows
// at a time: first every baseline row, then every row of the crawl on
// display. Of the baseline only each URL's compared values are kept.
export interface CrawlComparer {
  add_baseline(rows: readonly CrawlRow[]): void;
  add_current(rows: readonly CrawlRow[]): void;
  // Rows matched by URL: only in the crawl on display (added), only in the
  // baseline (removed), and in both with a different status, content hash,
  // title or canonical (changed).
  result(): Comparison;
}

export function crawl_comparer(): CrawlComparer {
  const baseline = new Map<string, string>();
  const seen = new Set<string>();
  let added = 0;
  let changed = 0;
  return {
    add_baseline(rows) {
      for (const row of rows) baseline.set(row.url, compared_text(row));
    },
    add_current(rows) {
      for (const row of rows) {
        const old = baseline.get(row.url);
        if (old === undefined) added += 1;
        else {
          seen.add(row.url);
          if (old !== compared_text(row)) changed += 1;
        }
      }
    },
    result: () => ({ added, removed: baseline.size - seen.size, changed }),
  };
}

export function compare_crawls(current: readonly CrawlRow[], baseline: readonly CrawlRow[]): Comparison {
  const comparer = crawl_comparer();
  comparer.add_baseline(baseline);
  comparer.add_current(current);
  return comparer.result();
}

export const without_trailing_slash = (url: string) => url.replace(/\/+$/, "");

// Rows whose outgoing links hold `url` (a trailing "/" ignored on both sides).
export function incoming_links(url: string, rows: readonly CrawlRow[]): string[] {
  const target = without_trailing_slash(url);
  return rows.filter((row) => (row.outgoingUrls ?? []).some((out) => without_trailing_slash(out) === target)).map((row) => row.url);
}

// The inspector's issue list for a row.
export function inspector_issues(row: CrawlRow): string[] {
  const audit = row.audit;
  return [
    row.status !== 200 ? `HTTP status ${row.status}` : "",
    row.indexability !== "Indexable" ? row.indexability : "",
    row.title ? "" : "Missing title",
    row.description ? "" : "Missing meta description",
    row.h1 ? "" : "Missing H1",
    row.canonical ? "" : "Missing canonical",
    ...(row.securityIssues ?? []),
    ...(audit?.structuredDataIssues ?? []),
    ...(audit?.hreflangIssues ?? []),
    ...(audit?.accessibilityIssues ?? []),
    ...(audit?.htmlIssues ?? []),
    ...(audit?.ampIssues ?? []),
    ...(audit?.grammarIssues ?? []),
    audit?.grammarError ?? "",
  ].filter((text) => text);
}

// "ok" for 2xx, "warning" for 3xx and 4xx, "critical" for 5xx and failures.
export function status_class(status: number): string {
  if (status >= 200 && status < 300) return "ok";
  if (status >= 300 && status < 500) return "warning";
  return "critical";
}

export const rich_results_url = (url: string) => `https://search.google.com/test/rich-results?url=${encodeURIComponent(url)}`;
export const schema_validator_url = (url: string) => `https://validator.schema.org/#url=${encodeURIComponent(url)}`;
