// A bulk export of the crawl on display built as its rows arrive: each page
// of rows goes through the kind's builder into the file's text and is then
// let go, and the page's main thread is given back between pages and
// between batches of the lines that waited for every row.
import { yield_to_page, Cancelled } from "../../../lib/pages";
import type { CrawlRow } from "../../../records";
import { stream_crawl_rows, type CrawlSource } from "../../../services/crawl_pages";
import { table_writer, write_export, type Cell, type ExportFile, type ExportFormat } from "../../../services/export";
import type { ExportBuilder } from "./review_exports";

// Lines turned into text in one task after the last page.
export const LINES_PER_TASK = 2_000;

export interface ExportRun {
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

// The file of `builder`'s kind over `rows` (the rows on display) or every row
// of `rows` as a source; null when the kind yields no line.
export async function build_export_file(
  builder: ExportBuilder,
  rows: readonly CrawlRow[] | CrawlSource,
  format: ExportFormat,
  run: ExportRun = {},
): Promise<ExportFile | null> {
  const writer = table_writer(builder.title, builder.headers, format);
  if (Array.isArray(rows)) writer.add(builder.add(rows));
  else await stream_crawl_rows(rows as CrawlSource, (page) => writer.add(builder.add(page)), run);
  let batch: Cell[][] = [];
  for (const line of builder.finish()) {
    batch.push(line);
    if (batch.length < LINES_PER_TASK) continue;
    writer.add(batch);
    batch = [];
    await yield_to_page();
    if (run.signal?.aborted) throw new Cancelled();
  }
  writer.add(batch);
  return writer.lines === 0 ? null : writer.finish();
}

// Builds the file and writes it for the project; answers the file written,
// or null when the kind yields no line (nothing is written then).
export async function write_crawl_export(
  projectId: string,
  builder: ExportBuilder,
  rows: readonly CrawlRow[] | CrawlSource,
  format: ExportFormat,
  run: ExportRun = {},
): Promise<ExportFile | null> {
  const file = await build_export_file(builder, rows, format, run);
  if (!file) return null;
  // The text was joined in the task before; it is sent in a task of its own.
  await yield_to_page();
  if (run.signal?.aborted) throw new Cancelled();
  await write_export(projectId, `${builder.fileName}.${file.extension}`, file.content);
  return file;
}
