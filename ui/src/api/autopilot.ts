// The SEO Autopilot on the gateway: a project's optimization recommendations
// with their review, publication and measurement, the first-party
// measurements and the runs the scheduler posts. Recommendations are decoded
// here. Failures raise no notice unless the caller asks: the view reports
// them in its own words, the scheduler passes NOTIFY.
import type { AutopilotRunBody } from "../analysis/autopilot_proposals";
import { QUIET, gateway, json_body, query, segment, type Notice } from "./call";
import { measure_experiment } from "./experiments";
import { id as read_id, list, num, record, str } from "../lib/read";

export type ReviewDecision = "approve" | "reject";

export interface Recommendation {
  id: number | string;
  kind?: string;
  family?: string;
  title?: string;
  rationale?: string;
  query?: string;
  metrics?: { position?: number; impressions?: number };
  evidence?: string[];
  targetUrl?: string;
  proposedUrl?: string;
  status?: string;
  followUpAt?: string | null;
  experimentId?: number | string | null;
  outcome?: unknown;
}

export function read_recommendation(value: unknown): Recommendation | undefined {
  const r = record(value);
  const id = read_id(r?.id);
  if (!r || id === undefined) return undefined;
  const metrics = record(r.metrics);
  return {
    id,
    kind: str(r.kind, undefined),
    family: str(r.family, undefined),
    title: str(r.title, undefined),
    rationale: str(r.rationale, undefined),
    query: str(r.query, undefined),
    metrics: metrics ? { position: num(metrics.position), impressions: num(metrics.impressions) } : undefined,
    evidence: Array.isArray(r.evidence) ? list(r.evidence, (e) => str(e, undefined)) : undefined,
    targetUrl: str(r.targetUrl, undefined),
    proposedUrl: str(r.proposedUrl, undefined),
    status: str(r.status, undefined),
    followUpAt: r.followUpAt === null ? null : str(r.followUpAt, undefined),
    experimentId: r.experimentId === null ? null : read_id(r.experimentId),
    outcome: r.outcome,
  };
}

const one_recommendation = (value: unknown): Recommendation | null => read_recommendation(value) ?? null;

export const list_autopilot_recommendations = async (projectId: string, notice: Notice = QUIET): Promise<Recommendation[]> =>
  list(await gateway<unknown>(`/autopilot/recommendations${query({ projectId })}`, notice), read_recommendation);

export const review_recommendation = async (id: number | string, decision: ReviewDecision, note: string, notice: Notice = QUIET) =>
  one_recommendation(await gateway<unknown>(`/autopilot/recommendations/${segment(id)}/review`, { ...notice, ...json_body("POST", { decision, note }) }));

export const publish_recommendation = async (id: number | string, notice: Notice = QUIET) =>
  one_recommendation(await gateway<unknown>(`/autopilot/recommendations/${segment(id)}/publish`, { ...notice, ...json_body("POST", {}) }));

// Measures the recommendation's experiment, then stores that answer as the
// recommendation's outcome.
export async function measure_recommendation(id: number | string, experimentId: number | string, notice: Notice = QUIET): Promise<Recommendation | null> {
  const outcome = await measure_experiment(experimentId, notice);
  return one_recommendation(await gateway<unknown>(`/autopilot/recommendations/${segment(id)}/measure`, { ...notice, ...json_body("POST", { outcome }) }));
}

export interface Measurements {
  configured?: boolean;
  evidence?: unknown;
}

export async function load_autopilot_measurements(projectId: string | number, notice: Notice = QUIET): Promise<Measurements | null> {
  const r = record(await gateway<unknown>(`/autopilot/measurements${query({ projectId })}`, notice));
  return r ? { configured: typeof r.configured === "boolean" ? r.configured : undefined, evidence: r.evidence } : null;
}

// A run as the scheduler posts it: its proposals, whatever their shape.
export type AutopilotRunPost = Omit<AutopilotRunBody, "recommendations"> & { recommendations: unknown[] };

export async function post_autopilot_run(body: AutopilotRunPost, notice: Notice = QUIET): Promise<{ id: number | string | null }> {
  const r = record(await gateway<unknown>("/autopilot/runs", { ...notice, ...json_body("POST", body) }));
  return { id: read_id(r?.id) ?? null };
}
