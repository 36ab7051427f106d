// The bulk export of the results review: one export at a time, built a page
// of rows at a time with its progress shown; cancelled by its button or when
// the view closes.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { list_extraction_schemas } from "../../../api/extraction_schemas";
import { useBusy } from "../../../hooks";
import { is_cancelled } from "../../../lib/pages";
import { regex_runner } from "../../../lib/regex_runner";
import type { CrawlRow, CrawlSegment } from "../../../records";
import { cached_remote_result } from "../../../api/transport/cache";
import type { CrawlSource, ReadProgress } from "../../../services/crawl_pages";
import type { ExportFormat } from "../../../lib/export_files";
import { write_crawl_export } from "./crawl_export";
import { export_builder, no_evidence_text, type ExportKind, type ExtractionSchema } from "./review_exports";

function load_extraction_schemas(projectId: string): Promise<ExtractionSchema[]> {
  return cached_remote_result(`extraction-schemas:${projectId}`, () => list_extraction_schemas(projectId));
}

export interface CrawlExportInput {
  projectId: string;
  kind: ExportKind;
  tab: string;
  shown: readonly CrawlRow[]; // the rows on display, for the current table
  source: CrawlSource | null; // every row, for the other kinds
  segments: readonly CrawlSegment[];
  onError: (error: unknown) => void;
  onDone: () => void;
}

export interface CrawlExportState {
  exporting: boolean;
  progress: ReadProgress | null;
  start: (format: ExportFormat) => void;
  cancel: () => void;
}

export function useCrawlExport(input: CrawlExportInput): CrawlExportState {
  const [exporting, run] = useBusy(input.onError);
  const [progress, setProgress] = useState<ReadProgress | null>(null);
  const running = useRef<AbortController | null>(null);
  // The segments' regular expressions run in the regex worker, a page of rows at a time.
  const regex = useMemo(() => regex_runner(), []);
  const cancel = useCallback(() => {
    running.current?.abort();
    regex.stop();
  }, [regex]);
  useEffect(() => cancel, [cancel]);

  const start = (format: ExportFormat) => {
    const { projectId, kind, tab, shown, source, segments, onError, onDone } = input;
    void run(async () => {
      const controller = (running.current = new AbortController());
      const signal = controller.signal;
      setProgress(null);
      try {
        const schemas = await load_extraction_schemas(projectId);
        const builder = export_builder({ kind, tab, segments, schemas, test: regex.test });
        const rows = kind === "current" ? shown : (source ?? []);
        const file = await write_crawl_export(projectId, builder, rows, format, { signal, onProgress: (done, total) => setProgress({ done, total }) });
        if (signal.aborted) return;
        if (file) onDone();
        else onError(no_evidence_text(kind));
      } catch (error) {
        if (!is_cancelled(error)) throw error;
      } finally {
        if (running.current === controller) running.current = null;
        setProgress(null);
      }
    });
  };

  return { exporting, progress, start, cancel };
}
