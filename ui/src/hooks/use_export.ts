// Writes a project's export file (services/export.ts: the project's folder or
// the save dialog) from a view: save(fileName, content, encoding?) starts the
// write and hands a failure, as the page's text, to `report`, by default the
// notice bar. The view needs no promise of its own.
import { useCallback, useRef } from "react";
import type { ExportEncoding } from "../api/exports";
import { error_text } from "../lib/errors";
import { write_export } from "../services/export";
import { notify } from "../lib/notices";

export type SaveExport = (fileName: string, content: string, encoding?: ExportEncoding) => void;

const to_notice_bar = (message: string) => notify(message, "error");

export function useExport(projectId: string, report: (message: string) => void = to_notice_bar): SaveExport {
  const reporter = useRef(report);
  reporter.current = report;
  return useCallback<SaveExport>(
    (fileName, content, encoding) => {
      write_export(projectId, fileName, content, encoding).catch((failure: unknown) => reporter.current(error_text(failure)));
    },
    [projectId],
  );
}
