// Chosen fields of every row of a stored crawl, read a run of rows at a time
// (`load_crawl_fields`): what a view that works over the whole crawl holds
// instead of the whole rows (a 100,000-row crawl is about 530 MB of rows,
// its addresses and titles a few MB). Each run is handed on as it arrives,
// between tasks of the page's thread, with progress and a cancel signal.
import { load_crawl_fields } from "../api/crawls";
import { is_cancelled, read_pages, type PageRead } from "../lib/pages";
import type { CrawlRow } from "../records";
import type { StreamOptions } from "./crawl_pages";

export type RowField = keyof CrawlRow;

// Runs a read with the signal and progress callback it is to pass on (a
// view's reading with progress and Cancel).
export type ReadRun = <T>(read: (options: StreamOptions) => Promise<T>) => Promise<T>;

// For a catch: answers `fallback` for a read stopped by its signal (a
// Cancel), throws any other failure.
export const when_cancelled =
  <T>(fallback: T) =>
  (error: unknown): T => {
    if (is_cancelled(error)) return fallback;
    throw error;
  };
// A row with only the chosen fields (a field the stored row lacks is null).
export type FieldRow<K extends RowField> = Pick<CrawlRow, K>;

// Rows asked per run: a few MB of answer at most for slim fields, parsed
// well within the page's 50 ms budget.
export const FIELD_RUN_ROWS = 2000;
// Fewer rows a run when a field holds lists (a page's outgoing links are
// most of its row).
export const LIST_FIELD_RUN_ROWS = 500;
const LIST_FIELDS: ReadonlySet<RowField> = new Set(["outgoingUrls", "externalOutgoingUrls", "securityIssues", "javascriptErrors", "issues", "audit"]);

export const run_rows_for = (fields: readonly RowField[]) => (fields.some((f) => LIST_FIELDS.has(f)) ? LIST_FIELD_RUN_ROWS : FIELD_RUN_ROWS);

// The values of one answered row as an object of the chosen fields.
export function row_of<K extends RowField>(fields: readonly K[], values: readonly unknown[]): FieldRow<K> {
  const row: Record<string, unknown> = {};
  for (let i = 0; i < fields.length; i++) row[fields[i]] = values[i] ?? null;
  return row as FieldRow<K>;
}

export function crawl_fields_reader<K extends RowField>(crawlId: number, fields: readonly K[]): PageRead<FieldRow<K>> {
  return async (offset, limit) => {
    const answer = await load_crawl_fields(crawlId, [...fields], offset, limit);
    const rows = Array.isArray(answer?.rows) ? answer.rows : [];
    return { rows: rows.map((values) => row_of(fields, Array.isArray(values) ? values : [])), total: Number(answer?.total) || 0 };
  };
}

export interface FieldReadOptions extends StreamOptions {
  pageSize?: number;
}

// Hands every row of the crawl, with the chosen fields, to `each`, a run at
// a time in crawl order; answers how many.
export function stream_crawl_fields<K extends RowField>(
  crawlId: number,
  fields: readonly K[],
  each: (rows: FieldRow<K>[]) => void | Promise<void>,
  options: FieldReadOptions = {},
): Promise<number> {
  return read_pages(crawl_fields_reader(crawlId, fields), each, { pageSize: options.pageSize ?? run_rows_for(fields), ...options });
}

// Every row of the crawl with the chosen fields, in crawl order.
export async function read_crawl_fields<K extends RowField>(crawlId: number, fields: readonly K[], options: FieldReadOptions = {}): Promise<FieldRow<K>[]> {
  const all: FieldRow<K>[] = [];
  await stream_crawl_fields(crawlId, fields, (rows) => void all.push(...rows), options);
  return all;
}
