// The ten bulk exports of a crawl: which rows each kind takes, its columns
// and its file-name part. The result goes to `table_export`/`write_export`.
import type { CrawlRow, CrawlSegment } from "../../../records";
import type { Cell } from "../../../services/export";
import { is_content_page } from "../../../analysis/pages";
import { is_html, segment_matches, without_trailing_slash } from "./review_rows";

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

export interface ExportInput {
  kind: ExportKind;
  tab: string;
  shown: readonly CrawlRow[]; // the rows on display (kind "current")
  all: readonly CrawlRow[]; // every row of the crawl on display
  segments: readonly CrawlSegment[];
  schemas: readonly ExtractionSchema[];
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

function page_line(row: CrawlRow, segments: readonly CrawlSegment[], schemas: readonly ExtractionSchema[]): Cell[] {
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
    cell_list(segments.filter((s) => segment_matches(s, row)).map((s) => s.name)),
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

function link_lines(rows: readonly CrawlRow[], external: boolean): Cell[][] {
  const status = new Map(rows.map((row) => [without_trailing_slash(row.url), row.status]));
  return rows.flatMap((row) =>
    ((external ? row.externalOutgoingUrls : row.outgoingUrls) ?? []).map((target): Cell[] => [
      row.url,
      target,
      external ? "External" : "Internal",
      external ? "External — not crawled" : (status.get(without_trailing_slash(target)) ?? "Not crawled"),
    ]),
  );
}

// The table of one export kind; `rows` is empty when the kind has no data.
export function build_export(input: ExportInput): ExportTable {
  const { kind, all, segments, schemas } = input;
  const table = (part: string, headers: string[], rows: Cell[][]): ExportTable => ({
    title: `Site Crawl – ${kind}`,
    fileName: `orvantis-seo-${part}`,
    headers,
    rows,
  });
  const pageHeaders = [...PAGE_COLUMNS, ...schemas.map((s) => `Extraction: ${s.name}`)];
  switch (kind) {
    case "current":
      return table(
        `crawl-${input.tab.toLowerCase().replace(/ /g, "-")}`,
        pageHeaders,
        input.shown.map((row) => page_line(row, segments, schemas)),
      );
    case "pages":
      return table(
        "crawl-all-pages",
        pageHeaders,
        all.map((row) => page_line(row, segments, schemas)),
      );
    case "issues":
      return table(
        "crawl-issue-pages",
        ["URL", "Status", "Indexability", "Issue class", "Issue type", "Fix status"],
        all.flatMap((row) =>
          Object.entries(row.issues ?? {})
            .filter(([category]) => category !== "Issue Pages")
            .flatMap(([category, labels]) => labels.map((label): Cell[] => [row.url, row.status, row.indexability, category, label, "Detected"])),
        ),
      );
    case "redirects":
      return table(
        "crawl-redirects",
        ["Source URL", "Status", "Destination URL", "Limit evidence"],
        all.filter((row) => row.status >= 300 && row.status <= 399).map((row) => [row.url, row.status, row.finalUrl, cell_list(row.audit?.crawlLimitIssues)]),
      );
    case "internal-links":
    case "external-links":
      return table(`crawl-${kind}`, ["Source URL", "Destination URL", "Link type", "Destination status"], link_lines(all, kind === "external-links"));
    case "images":
      return table(
        "crawl-images",
        ["Image URL", "Status", "Content type", "Bytes", "Inlinks"],
        all
          .filter((row) => (row.contentType ?? "").startsWith("image/"))
          .map((row) => [row.url, row.status, row.contentType, row.sizeBytes ?? 0, row.inlinks ?? 0]),
      );
    case "canonicals":
      return table(
        "crawl-canonicals",
        ["URL", "Status", "Indexability", "Canonical", "Classification"],
        all.filter(is_html).map((row) => [row.url, row.status, row.indexability, row.canonical, canonical_class(row)]),
      );
    case "validation":
      return table(
        "crawl-validation",
        ["URL", "HTML", "AMP", "Structured data", "Accessibility", "Language"],
        all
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
      return table(
        "crawl-extractions",
        ["URL", ...schemas.map((s) => s.name)],
        all.map((row) => [row.url, ...schemas.map((schema) => row.customExtractions?.[schema.name] ?? "")]),
      );
  }
}

export const no_evidence_text = (kind: ExportKind) => `No evidence is available for the selected ${kind} export.`;
