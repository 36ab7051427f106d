// A bulk export of the crawl on display built as its rows arrive: each page
// of rows goes through the kind's builder into the file's text a slice at a
// time, the page's main thread given back between slices, and the text is
// sent on to the core in parts as it grows (write_export then writes the
// parts and the rest as one file), so the whole text is never held, joined
// or encoded in one piece.
import { yield_to_page, Cancelled } from "../../../lib/pages";
import type { CrawlRow } from "../../../records";
import { stream_crawl_rows, type CrawlSource } from "../../../services/crawl_pages";
import { EXPORT_PART_CHARS, export_parts, write_export, type ExportParts } from "../../../services/export";
import { table_writer, type Cell, type ExportFile, type ExportFormat } from "../../../lib/export_files";
import type { ExportBuilder } from "./review_exports";

// Lines turned into text in one task after the last page.
export const LINES_PER_TASK = 2_000;
// Rows turned into lines at a time; the thread is given back once a task has
// run for SLICE_MS.
export const ROWS_PER_SLICE = 25;
export const SLICE_MS = 8;

export interface ExportRun {
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

function check(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new Cancelled();
}

// The file of `builder`'s kind over `rows` (the rows on display) or every row
// of `rows` as a source; null when the kind yields no line. With `parts`, the
// text is handed to them whenever EXPORT_PART_CHARS of it are made, and the
// file's content is what remains after the last part.
export async function build_export_file(
  builder: ExportBuilder,
  rows: readonly CrawlRow[] | CrawlSource,
  format: ExportFormat,
  run: ExportRun = {},
  parts?: ExportParts,
): Promise<ExportFile | null> {
  const writer = table_writer(builder.title, builder.headers, format);
  let started = performance.now();
  const pause = async () => {
    await yield_to_page();
    check(run.signal);
    started = performance.now();
  };
  const send = async () => {
    if (!parts || writer.pending < EXPORT_PART_CHARS) return;
    // The part's text is joined in this task, and sent in one of its own.
    await parts.add(writer.take());
    started = performance.now();
  };
  const write = async (lines: Cell[][]) => {
    writer.add(lines);
    await send();
  };
  const each = async (page: readonly CrawlRow[]) => {
    await builder.prepare?.(page);
    check(run.signal);
    for (let i = 0; i < page.length; i += ROWS_PER_SLICE) {
      if (i > 0 && performance.now() - started >= SLICE_MS) await pause();
      await write(builder.add(page.slice(i, i + ROWS_PER_SLICE)));
    }
  };
  if (Array.isArray(rows)) await each(rows);
  else await stream_crawl_rows(rows as CrawlSource, each, run);
  let batch: Cell[][] = [];
  for (const line of builder.finish()) {
    batch.push(line);
    if (batch.length < LINES_PER_TASK) continue;
    await write(batch);
    batch = [];
    await pause();
  }
  await write(batch);
  return writer.lines === 0 ? null : writer.finish();
}

// Builds the file and writes it for the project; answers the file written
// (its content being the text after the last part sent), or null when the
// kind yields no line (nothing is written then).
export async function write_crawl_export(
  projectId: string,
  builder: ExportBuilder,
  rows: readonly CrawlRow[] | CrawlSource,
  format: ExportFormat,
  run: ExportRun = {},
): Promise<ExportFile | null> {
  const parts = export_parts();
  let handed = false;
  try {
    const file = await build_export_file(builder, rows, format, run, parts);
    if (!file) return null;
    // The rest of the text was joined in the task before; it is sent in a
    // task of its own.
    await yield_to_page();
    check(run.signal);
    handed = true; // write_export owns the parts from here
    await write_export(projectId, `${builder.fileName}.${file.extension}`, file.content, undefined, parts);
    return file;
  } finally {
    if (!handed) void parts.drop();
  }
}
