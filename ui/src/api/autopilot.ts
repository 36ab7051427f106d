// The SEO Autopilot on the gateway: a project's optimization recommendations
// with their review, publication and measurement, the first-party
// measurements, the runs the scheduler posts, and the Search Console rows
// the proposals start from. The view's requests raise no notice (it reports
// failures in its own words); the requests that also serve the scheduler take
// `NOTIFY` from it, so that its failures raise the client's own notice.
import type { KeywordRow } from "../analysis/search_evidence";
import type { AutopilotRunBody } from "../analysis/autopilot_proposals";
import { gateway, json_body, segment } from "./call";

export type Notice = { silent: boolean };
const QUIET: Notice = { silent: true };
export const NOTIFY: Notice = { silent: false };

export type ReviewDecision = "approve" | "reject";

export const list_autopilot_recommendations = <T>(projectId: string) => gateway<T[]>(`/autopilot/recommendations?projectId=${segment(projectId)}`, QUIET);

export const review_recommendation = <T>(id: number | string, decision: ReviewDecision, note: string) =>
  gateway<T>(`/autopilot/recommendations/${segment(id)}/review`, { ...QUIET, ...json_body("POST", { decision, note }) });

export const publish_recommendation = <T>(id: number | string) =>
  gateway<T>(`/autopilot/recommendations/${segment(id)}/publish`, { ...QUIET, ...json_body("POST", {}) });

// Measures the recommendation's experiment, then stores that answer as the
// recommendation's outcome.
export async function measure_recommendation<T>(id: number | string, experimentId: number | string): Promise<T> {
  const outcome = await gateway<unknown>(`/experiments/${segment(experimentId)}/measure`, { ...QUIET, ...json_body("POST", {}) });
  return gateway<T>(`/autopilot/recommendations/${segment(id)}/measure`, { ...QUIET, ...json_body("POST", { outcome }) });
}

export interface Measurements {
  configured?: boolean;
  evidence?: unknown;
}

export const load_autopilot_measurements = (projectId: string | number, notice = QUIET) =>
  gateway<Measurements | null>(`/autopilot/measurements?projectId=${segment(projectId)}`, notice);

// A run as the scheduler posts it: its proposals, whatever their shape.
export type AutopilotRunPost = Omit<AutopilotRunBody, "recommendations"> & { recommendations: unknown[] };

export const post_autopilot_run = (body: AutopilotRunPost, notice = QUIET) =>
  gateway<{ id: number }>("/autopilot/runs", { ...notice, ...json_body("POST", body) });

// The Search Console rows of a property (the gateway's default window).
export async function load_search_console_rows(property: string, notice = QUIET): Promise<KeywordRow[]> {
  const answer = await gateway<{ rows?: unknown } | null>(`/keywords/gsc?property=${segment(property)}`, notice);
  return Array.isArray(answer?.rows) ? (answer.rows as KeywordRow[]) : [];
}
