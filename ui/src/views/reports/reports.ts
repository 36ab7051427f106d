// The Reports view's rules: which stored reports carry a document, whose
// project a download belongs to, the view's message texts and the table's
// count line. Plain functions.
import { count_text } from "../../lib/text";
import type { StoredReport } from "../../api/reports";

export const LEGACY_REPORT_TEXT = "This legacy report has no stored document. Generate it again.";
export const GENERATED_TEXT = "Evidence report generated. You can now open or download it.";

// Reports stored before documents were kept have none to open or download.
export const has_document = (report: StoredReport): boolean => typeof report.content === "string" && report.content !== "";

// A download is filed under the report's own project, else the one on show.
export const report_owner = (report: StoredReport, projectId: string): string =>
  report.projectId != null && report.projectId !== "" ? String(report.projectId) : projectId;

export const report_file_name = (report: StoredReport) => `orvantis-seo-report-${report.id}.html`;

export const reports_subtitle = (loading: boolean, count: number) => (loading ? "Loading…" : count_text(count, "report"));

// A list answer that is not a list (an older gateway) reads as empty.
export const as_list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
