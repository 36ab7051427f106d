// The ten bulk exports of a crawl: which rows each kind takes, its columns
// and its file-name part. The result goes to `table_export`/`write_export`.
import type { CrawlRow, CrawlSegment } from "../../../records";
import type { Cell } from "../../../lib/export_files";
import { is_content_page } from "../../../analysis/pages";
import { is_html, regex_segment_hits, segment_matches, segment_stopped_text, without_trailing_slash, type RegexTest, type SegmentHits } from "./review_rows";

export type ExportKind =
  "current" | "pages" | "issues" | "redirects" | "internal-links" | "external-links" | "images" | "canonicals" | "validation" | "extractions";

export interface ExtractionSchema {
  id?: number | string;
  name: string;
  mode?: string;
  expression?: string;
}

export const EXPORT_KINDS: { value: ExportKind; label: string; description?: string }[] = [
  { value: "current", label: "Current table" },
  { value: "pages", label: "All page evidence" },
  { value: "issues", label: "Issue pages", description: "One CSV row per issue with class and type" },
  { value: "redirects", label: "Redirects" },
  { value: "internal-links", label: "Internal links" },
  { value: "external-links", label: "External links" },
  { value: "images", label: "Image inventory" },
  { value: "canonicals", label: "Canonical audit" },
  { value: "validation", label: "Validation findings" },
  { value: "extractions", label: "Custom extractions" },
];

export interface ExportInput extends ExportOptions {
  shown: readonly CrawlRow[]; // the rows on display (kind "current")
  all: readonly CrawlRow[]; // every row of the crawl on display
}

export interface ExportTable {
  title: string;
  fileName: string; // without extension
  headers: string[];
  rows: Cell[][];
}

const PAGE_COLUMNS = [
  "URL",
  "Status",
  "Content Type",
  "Title",
  "Description",
  "H1",
  "H2",
  "Canonical",
  "Indexability",
  "Robots",
  "X-Robots-Tag",
  "Words",
  "Depth",
  "Inlinks",
  "Outlinks",
  "Size",
  "Response Time",
  "Detected CDN",
  "Estimated Transfer gCO2e",
  "JavaScript Errors",
  "Crawl Limit Issues",
  "HTML Validation Issues",
  "AMP Issues",
  "Spelling & Grammar Issues",
  "Language Check Error",
  "Segments",
];

const cell_list = (items: readonly string[] | null | undefined) => (items ?? []).join(" | ");

function page_line(row: CrawlRow, segments: readonly CrawlSegment[], hits: SegmentHits | null, schemas: readonly ExtractionSchema[]): Cell[] {
  const audit = row.audit;
  return [
    row.url,
    row.status,
    row.contentType,
    row.title,
    row.description,
    row.h1,
    row.h2,
    row.canonical,
    row.indexability,
    row.robots,
    row.xRobotsTag,
    row.wordCount,
    row.depth,
    row.inlinks ?? 0,
    row.internalLinks ?? 0,
    row.sizeBytes ?? 0,
    row.responseTimeMs ?? 0,
    row.cdnProvider ?? "",
    (row.carbonEstimateGrams ?? 0).toFixed(6),
    cell_list(row.javascriptErrors),
    cell_list(audit?.crawlLimitIssues),
    cell_list(audit?.htmlIssues),
    cell_list(audit?.ampIssues),
    cell_list(audit?.grammarIssues),
    audit?.grammarError ?? "",
    cell_list(segments.filter((s) => segment_matches(s, row, hits)).map((s) => s.name)),
    ...schemas.map((schema) => row.customExtractions?.[schema.name] ?? ""),
  ];
}

// A row's findings for the validation export.
export function row_findings(row: CrawlRow): string[] {
  const labelled = Object.entries(row.issues ?? {}).flatMap(([category, labels]) => labels.map((label) => `${category}: ${label}`));
  if (labelled.length) return labelled;
  const audit = row.audit;
  return [
    row.status !== 200 ? `HTTP ${row.status}` : "",
    is_content_page(row) && !row.title ? "Missing title" : "",
    is_content_page(row) && !row.h1 ? "Missing H1" : "",
    ...(row.securityIssues ?? []),
    ...(row.javascriptErrors ?? []),
    ...(audit?.hreflangIssues ?? []),
    ...(audit?.structuredDataIssues ?? []),
    ...(audit?.accessibilityIssues ?? []),
    ...(audit?.crawlLimitIssues ?? []),
    ...(audit?.htmlIssues ?? []),
    ...(audit?.ampIssues ?? []),
    ...(audit?.grammarIssues ?? []),
    audit?.grammarError ?? "",
  ].filter((text) => text);
}

export function canonical_class(row: CrawlRow): string {
  if (!row.canonical) return "Missing";
  return without_trailing_slash(row.canonical) === without_trailing_slash(row.url) ? "Self-referencing" : "Canonicalized";
}

const NO_STATUS: ReadonlyMap<string, number> = new Map();
const LINK_HEADERS = ["Source URL", "Destination URL", "Link type", "Destination status"];

function link_line(source: string, target: string, external: boolean, status: ReadonlyMap<string, number>): Cell[] {
  return [
    source,
    target,
    external ? "External" : "Internal",
    external ? "External — not crawled" : (status.get(without_trailing_slash(target)) ?? "Not crawled"),
  ];
}

export interface ExportOptions {
  kind: ExportKind;
  tab: string;
  segments: readonly CrawlSegment[];
  schemas: readonly ExtractionSchema[];
  // Runs the segments' regular expressions (the regex worker's test); without
  // it no regular expression keeps a row.
  test?: RegexTest;
}

// One export kind fed a batch of rows at a time: `prepare` (awaited before
// each batch, when there) tests the batch's rows against the segments'
// regular expressions in the worker, `add` answers the lines the batch gives
// now, `finish` (after the last batch) those that had to wait for every row,
// one at a time (an internal link's destination status may come from a later
// row). Only what the waiting lines need is kept between batches, never the
// rows.
export interface ExportBuilder {
  title: string;
  fileName: string; // without extension
  headers: string[];
  prepare?(rows: readonly CrawlRow[]): Promise<void>;
  add(rows: readonly CrawlRow[]): Cell[][];
  finish(): Iterable<Cell[]>;
}

export function export_builder(options: ExportOptions): ExportBuilder {
  const { kind, segments, schemas } = options;
  const pageHeaders = [...PAGE_COLUMNS, ...schemas.map((s) => `Extraction: ${s.name}`)];
  const builder = (
    part: string,
    headers: string[],
    lines: (rows: readonly CrawlRow[]) => Cell[][],
    finish: () => Iterable<Cell[]> = () => [],
  ): ExportBuilder => ({
    title: `Site Crawl – ${kind}`,
    fileName: `orvantis-seo-${part}`,
    headers,
    add: lines,
    finish,
  });
  switch (kind) {
    case "current":
    case "pages": {
      let hits: SegmentHits | null = null;
      const test = options.test;
      const pages = builder(kind === "pages" ? "crawl-all-pages" : `crawl-${options.tab.toLowerCase().replace(/ /g, "-")}`, pageHeaders, (rows) =>
        rows.map((row) => page_line(row, segments, hits, schemas)),
      );
      if (!test || !segments.some((s) => s.operator === "regex")) return pages;
      return {
        ...pages,
        async prepare(rows) {
          const answer = await regex_segment_hits(segments, rows, test);
          if ("error" in answer) throw new Error(segment_stopped_text(answer.segment.name, answer.error));
          hits = answer.hits;
        },
      };
    }
    case "issues":
      return builder("crawl-issue-pages", ["URL", "Status", "Indexability", "Issue class", "Issue type", "Fix status"], (rows) =>
        rows.flatMap((row) =>
          Object.entries(row.issues ?? {})
            .filter(([category]) => category !== "Issue Pages")
            .flatMap(([category, labels]) => labels.map((label): Cell[] => [row.url, row.status, row.indexability, category, label, "Detected"])),
        ),
      );
    case "redirects":
      return builder("crawl-redirects", ["Source URL", "Status", "Destination URL", "Limit evidence"], (rows) =>
        rows.filter((row) => row.status >= 300 && row.status <= 399).map((row) => [row.url, row.status, row.finalUrl, cell_list(row.audit?.crawlLimitIssues)]),
      );
    case "external-links":
      return builder(`crawl-${kind}`, LINK_HEADERS, (rows) =>
        rows.flatMap((row) => (row.externalOutgoingUrls ?? []).map((target) => link_line(row.url, target, true, NO_STATUS))),
      );
    case "internal-links": {
      // Each row's URL and status, and its links until every row is known.
      const status = new Map<string, number>();
      const links: [string, readonly string[]][] = [];
      return builder(
        `crawl-${kind}`,
        LINK_HEADERS,
        (rows) => {
          for (const row of rows) {
            status.set(without_trailing_slash(row.url), row.status);
            if (row.outgoingUrls?.length) links.push([row.url, row.outgoingUrls]);
          }
          return [];
        },
        function* () {
          for (const [source, targets] of links) for (const target of targets) yield link_line(source, target, false, status);
        },
      );
    }
    case "images":
      return builder("crawl-images", ["Image URL", "Status", "Content type", "Bytes", "Inlinks"], (rows) =>
        rows
          .filter((row) => (row.contentType ?? "").startsWith("image/"))
          .map((row) => [row.url, row.status, row.contentType, row.sizeBytes ?? 0, row.inlinks ?? 0]),
      );
    case "canonicals":
      return builder("crawl-canonicals", ["URL", "Status", "Indexability", "Canonical", "Classification"], (rows) =>
        rows.filter(is_html).map((row) => [row.url, row.status, row.indexability, row.canonical, canonical_class(row)]),
      );
    case "validation":
      return builder("crawl-validation", ["URL", "HTML", "AMP", "Structured data", "Accessibility", "Language"], (rows) =>
        rows
          .filter((row) => row_findings(row).length > 0)
          .map((row) => {
            const audit = row.audit;
            const language = [...(audit?.grammarIssues ?? []), ...(audit?.grammarError ? [audit.grammarError] : [])];
            return [
              row.url,
              cell_list(audit?.htmlIssues),
              cell_list(audit?.ampIssues),
              cell_list(audit?.structuredDataIssues),
              cell_list(audit?.accessibilityIssues),
              cell_list(language),
            ];
          }),
      );
    case "extractions":
      return builder("crawl-extractions", ["URL", ...schemas.map((s) => s.name)], (rows) =>
        rows.map((row) => [row.url, ...schemas.map((schema) => row.customExtractions?.[schema.name] ?? "")]),
      );
  }
}

// The table of one export kind over rows held whole (the current table's
// kind takes the rows on display, every other kind every row); `rows` is
// empty when the kind has no data.
export function build_export(input: ExportInput): ExportTable {
  const builder = export_builder(input);
  const rows = [...builder.add(input.kind === "current" ? input.shown : input.all), ...builder.finish()];
  return { title: builder.title, fileName: builder.fileName, headers: builder.headers, rows };
}

export const no_evidence_text = (kind: ExportKind) => `No evidence is available for the selected ${kind} export.`;
