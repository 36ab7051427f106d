// Which rows the content rules judge, as the core's classifier does: an HTML
// response (by content type) that is a page, not a redirect or an error.
// A redirect or error response has its response finding only; an image, a
// PDF or a script has no title, H1, description, canonical or word count to
// miss.
import type { CrawlRow } from "../records";

export function is_html_row(row: Pick<CrawlRow, "contentType">): boolean {
  return (row.contentType ?? "").toLowerCase().includes("text/html");
}

export function is_content_page(row: Pick<CrawlRow, "contentType" | "status">): boolean {
  return is_html_row(row) && row.status < 300;
}
