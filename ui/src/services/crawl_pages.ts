// Every row of a crawl read a page at a time, for the work that must see the
// whole crawl (exports, the comparison, the live inspector's links) without
// ever holding or parsing it in one piece: a stored crawl through its paged
// query in crawl order, a running crawl through its live rows so far.
import { get_live_crawl_page } from "../api/crawl_jobs";
import { load_crawl_page } from "../api/crawls";
import { read_pages, type PageRead } from "../lib/pages";
export type { ReadProgress } from "../lib/pages";
import type { CrawlRow } from "../records";

// Rows asked per page here: about 0.8 MB of JSON for realistic rows, whose
// parsing and handling each stay well under 100 ms of the page's thread.
export const STREAM_PAGE_ROWS = 250;

// The crawl whose rows are read: a stored crawl, or the project's running one.
export type CrawlSource = { stored: number } | { live: string };

// A stored crawl's rows in crawl order: the "Internal" tab holds every row,
// without a search, an issue filter or a quick filter, sorted by position
// (any sort word the core does not know).
export function stored_crawl_reader(crawlId: number): PageRead<CrawlRow> {
  return (offset, limit) =>
    load_crawl_page(crawlId, { tab: "Internal", issueFilter: "all", query: "", sort: "position", direction: "asc", segment: "all", offset, limit });
}

export function live_crawl_reader(projectId: string): PageRead<CrawlRow> {
  return (offset, limit) => get_live_crawl_page(projectId, offset, limit);
}

// A text naming the source, for effect dependencies.
export const source_key = (source: CrawlSource | null) => (source === null ? "" : "stored" in source ? `stored:${source.stored}` : `live:${source.live}`);

export function crawl_reader(source: CrawlSource): PageRead<CrawlRow> {
  return "stored" in source ? stored_crawl_reader(source.stored) : live_crawl_reader(source.live);
}

export interface StreamOptions {
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

// Hands every row of the crawl to `each`, a page at a time; answers how many.
export function stream_crawl_rows(source: CrawlSource, each: (rows: CrawlRow[]) => void | Promise<void>, options: StreamOptions = {}): Promise<number> {
  return read_pages(crawl_reader(source), each, { pageSize: STREAM_PAGE_ROWS, ...options });
}
