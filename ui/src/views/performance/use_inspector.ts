// The inspector's data: the full saved report of the record it shows, and
// its two exports (the report as JSON, the core's HTML report as a file).
import { useState } from "react";
import { load_audit_html, load_audit_json } from "../../api/lighthouse";
import { useAsync } from "../../hooks";
import { error_text } from "../../lib/errors";
import { notify } from "../../lib/notices";
import { write_export } from "../../services/export";
import type { Measurement } from "./measurement";

export function useInspector(projectId: string) {
  const [record, setRecord] = useState<Measurement | null>(null);
  const reportId = record?.reportId ?? 0;
  const full = useAsync(() => load_audit_json(projectId, reportId), [projectId, reportId], { enabled: reportId > 0 });
  const fail = (error: unknown) => notify(error_text(error), "error");

  return {
    record,
    open: setRecord,
    close: () => setRecord(null),
    report: full.loading ? undefined : full.data,
    error: reportId > 0 ? (full.error === undefined ? "" : error_text(full.error)) : "No saved report for this test.",
    exportJson: () => {
      if (!record || full.data === undefined) return;
      write_export(projectId, `lighthouse-${record.reportId}.json`, JSON.stringify(full.data, null, 2)).catch(fail);
    },
    exportHtml: () => {
      if (!record) return;
      load_audit_html(record.reportId)
        .then((html) => write_export(projectId, `lighthouse-${record.reportId}.html`, html))
        .catch(fail);
    },
  };
}
