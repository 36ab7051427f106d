// Local page audits in the core: run one (or reuse one of the last 24
// hours), a project's saved history (whole, or a page of it narrowed to
// what the Performance view reads), one saved report in full and its HTML
// report (exported, never shown in the page).
import { call } from "./call";

export type AuditStrategy = "mobile" | "desktop";

export const run_local_audit = (projectId: string, url: string, force: boolean, strategy: AuditStrategy) =>
  call("run_local_lighthouse", { projectId, url, force, strategy });

export const list_audit_history = async (projectId: string): Promise<unknown[]> => {
  const list = await call("list_local_lighthouse_history", { projectId });
  return Array.isArray(list) ? list : [];
};

// The history entries [offset, offset + limit) of the newest 500, each
// without the texts of passing audits and the report's other parts the
// Performance view never reads.
export const list_audit_measurements = async (projectId: string, offset: number, limit: number): Promise<unknown[]> => {
  const list = await call("list_local_lighthouse_measurements", { projectId, offset, limit });
  return Array.isArray(list) ? list : [];
};

export const load_audit_json = (projectId: string, reportId: number) => call("load_local_lighthouse_json", { projectId, reportId });

export const load_audit_html = async (reportId: number): Promise<string> => (await call("load_local_lighthouse_report", { reportId })) ?? "";
