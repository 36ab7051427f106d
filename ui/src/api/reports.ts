// Stored reports on the gateway, and the evidence a new report reads
// (visibility results, experiments, monitors). Failures raise no notice: the
// reports view shows them on its own message line.
import { gateway, json_body, segment } from "./call";

export interface StoredReport {
  id: number | string;
  projectId?: number | string;
  name: string;
  status?: string;
  createdAt?: string;
  content?: string | null;
}

const QUIET = { silent: true } as const;
const of_project = (projectId: string) => `?projectId=${segment(projectId)}`;

export const list_reports = (projectId: string) => gateway<StoredReport[]>(`/reports${of_project(projectId)}`, QUIET);
export const create_report = (report: { projectId: number; name: string; content: string }) => gateway("/reports", { ...QUIET, ...json_body("POST", report) });
export const delete_report = (id: number | string) => gateway(`/reports/${segment(id)}`, { ...QUIET, method: "DELETE" });

export const list_visibility_results = <T>(projectId: string) => gateway<T[]>(`/visibility/results${of_project(projectId)}`, QUIET);
export const list_experiments = <T>(projectId: string) => gateway<T[]>(`/experiments${of_project(projectId)}`, QUIET);
export const list_monitors = <T>(projectId: string) => gateway<T[]>(`/monitors${of_project(projectId)}`, QUIET);
