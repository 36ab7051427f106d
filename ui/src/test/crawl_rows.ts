// A crawl row for tests: a healthy indexable HTML page unless patched.
import type { CrawlRow } from "../records";

export function crawl_row(url: string, patch: Partial<CrawlRow> = {}): CrawlRow {
  return {
    url,
    status: 200,
    contentType: "text/html; charset=utf-8",
    title: "Title",
    description: "Description",
    h1: "Heading",
    canonical: url,
    wordCount: 400,
    depth: 1,
    inlinks: 1,
    indexability: "Indexable",
    structuredDataCount: 1,
    ...patch,
  } as CrawlRow;
}
