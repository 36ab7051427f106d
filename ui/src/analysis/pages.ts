// Which rows the content rules judge, as the core's classifier does: an HTML
// response (by content type) that is a page, not a redirect or an error.
// A redirect or error response has its response finding only; an image, a
// PDF or a script has no title, H1, description, canonical or word count to
// miss.
import type { CrawlRow } from "../records";

// The fields of a crawl's rows the complete analysis reads (its summary, the
// rule evaluation, the search evidence and the growth analysis): what it
// asks of a stored crawl instead of the whole rows.
export const ANALYSED_ROW_FIELDS = [
  "url",
  "status",
  "contentType",
  "title",
  "description",
  "h1",
  "canonical",
  "wordCount",
  "depth",
  "inlinks",
  "indexability",
  "structuredDataCount",
] as const satisfies readonly (keyof CrawlRow)[];
export type AnalysedRow = Pick<CrawlRow, (typeof ANALYSED_ROW_FIELDS)[number]>;

export function is_html_row(row: Pick<CrawlRow, "contentType">): boolean {
  return (row.contentType ?? "").toLowerCase().includes("text/html");
}

export function is_content_page(row: Pick<CrawlRow, "contentType" | "status">): boolean {
  return is_html_row(row) && row.status < 300;
}

// What a row is to the rules that name page types: "html" for a page; an
// HTML redirect or error response is a "redirect" or an "error" (its body is
// the server's notice, not the page), judged only by the rules for every
// type; any other response is an "asset".
export type PageType = "html" | "redirect" | "error" | "asset";

export function page_type(row: Pick<CrawlRow, "contentType" | "status">): PageType {
  if (is_content_page(row)) return "html";
  if (!is_html_row(row)) return "asset";
  return row.status < 400 ? "redirect" : "error";
}
