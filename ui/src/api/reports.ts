// Stored reports on the gateway: a project's list (decoded here), creation
// and deletion. Failures raise no notice unless the caller asks: the reports
// view shows them on its own message line.
import { QUIET, gateway, json_body, query, segment, type Notice } from "./call";
import { id as read_id, list, record, str } from "../lib/read";

export interface StoredReport {
  id: number | string;
  projectId?: number | string;
  name: string;
  status?: string;
  createdAt?: string;
  content?: string | null;
}

export function read_report(value: unknown): StoredReport | undefined {
  const r = record(value);
  const id = read_id(r?.id);
  if (!r || id === undefined) return undefined;
  return {
    id,
    projectId: read_id(r.projectId),
    name: str(r.name),
    status: str(r.status, undefined),
    createdAt: str(r.createdAt, undefined),
    content: r.content === null ? null : str(r.content, undefined),
  };
}

export const list_reports = async (projectId: string, notice: Notice = QUIET): Promise<StoredReport[]> =>
  list(await gateway<unknown>(`/reports${query({ projectId })}`, notice), read_report);
export const create_report = async (report: { projectId: number; name: string; content: string }, notice: Notice = QUIET): Promise<StoredReport | null> =>
  read_report(await gateway<unknown>("/reports", { ...notice, ...json_body("POST", report) })) ?? null;
export const delete_report = (id: number | string, notice: Notice = QUIET) => gateway<unknown>(`/reports/${segment(id)}`, { ...notice, method: "DELETE" });
