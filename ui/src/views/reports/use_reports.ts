// The Reports view's state: the project's stored reports, generating the
// evidence report from the newest crawl and the gateway's visibility,
// experiment and monitor lists, previewing, downloading and deleting a
// report. Failures show on the view's own message line, not in the notice
// bar too.
import { useCallback, useEffect, useState } from "react";
import { list_experiments } from "../../api/experiments";
import { list_gateway_monitors } from "../../api/monitors";
import { create_report, delete_report, list_reports, type StoredReport } from "../../api/reports";
import { list_prompt_results } from "../../api/visibility";
import { useAsync, useCrawlRead, useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { is_cancelled } from "../../lib/pages";
import { write_export } from "../../services/export";
import { load_crawl_views, load_latest_crawl_rows, load_selected_project } from "../../services/loaders";
import { REPORT_FIELDS, build_evidence_report } from "./evidence_report";
import { GENERATED_TEXT, LEGACY_REPORT_TEXT, as_list, has_document, report_file_name, report_owner } from "./reports";

export interface ReportMessage {
  text: string;
  kind: "error" | "success";
}

export function useReports(projectId: string) {
  const listed = useAsync(async () => (projectId ? list_reports(projectId) : []), [projectId]);
  const [message, setMessage] = useState<ReportMessage | null>(null);
  const [generating, setGenerating] = useState(false);
  const [previewing, setPreviewing] = useState<StoredReport | null>(null);
  const [deleting, setDeleting] = useState<StoredReport | null>(null);
  const live = useMounted();
  // The newest crawl's rows, read with progress and a Cancel: a stopped
  // read generates no report.
  const read = useCrawlRead();

  const fail = useCallback((error: unknown) => live.current && setMessage({ text: error_text(error), kind: "error" }), [live]);
  useEffect(() => {
    if (listed.error !== undefined) fail(listed.error);
  }, [listed.error, fail]);
  const reload = () => listed.reload(true);

  const generate = async () => {
    setGenerating(true);
    setMessage(null);
    try {
      const selected = await load_selected_project();
      if (!selected) throw new Error("Select a project first.");
      // The crawl list is read afresh: a crawl may have ended since it was cached.
      const [rows, visibility, experiments, monitors] = await Promise.all([
        read.run((options) => load_crawl_views(selected, true).then(() => load_latest_crawl_rows(selected, REPORT_FIELDS, options))),
        list_prompt_results(selected),
        list_experiments(selected),
        list_gateway_monitors(selected),
      ]);
      if (!rows.length) throw new Error("Run a crawl first.");
      const report = build_evidence_report({
        rows,
        visibility,
        experiments,
        monitors,
        now: new Date(),
      });
      await create_report({ projectId: Number(selected), name: report.title, content: report.html });
      await reload();
      if (live.current) setMessage({ text: GENERATED_TEXT, kind: "success" });
    } catch (error) {
      if (!is_cancelled(error)) fail(error);
    } finally {
      if (live.current) setGenerating(false);
    }
  };

  const open = (report: StoredReport) => {
    if (!has_document(report)) setMessage({ text: LEGACY_REPORT_TEXT, kind: "error" });
    else setPreviewing(report);
  };

  const download = (report: StoredReport) => {
    if (!has_document(report)) {
      setMessage({ text: LEGACY_REPORT_TEXT, kind: "error" });
      return;
    }
    write_export(report_owner(report, projectId), report_file_name(report), report.content!).catch(fail);
  };

  const remove = async (report: StoredReport) => {
    setDeleting(null);
    try {
      await delete_report(report.id);
      if (previewing && String(previewing.id) === String(report.id)) setPreviewing(null);
      await reload();
    } catch (error) {
      fail(error);
    }
  };

  return {
    reports: as_list<StoredReport>(listed.data),
    loading: listed.loading && listed.data === undefined,
    message,
    generating,
    generate,
    read,
    previewing,
    setPreviewing,
    deleting,
    setDeleting,
    open,
    download,
    remove,
  };
}
