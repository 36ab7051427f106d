// Content-refresh experiments on the gateway: a project's list, starting one
// with its baseline, measuring the post-release window, deletion. Answers are
// decoded here (figures 0 when missing; an experiment keeps the other fields
// the gateway sent, since a measurement is stored whole as an Autopilot
// outcome). Failures raise no notice unless the caller asks.
import { QUIET, gateway, json_body, query, segment, type Notice } from "./call";
import { list, num, record, str } from "../lib/read";

export interface SearchFigures {
  clicks: number;
  impressions: number;
  position: number;
  ctr: number;
}

export interface AnalyticsFigures {
  sessions: number;
  engagedSessions: number;
  conversions: number;
}

export interface Experiment {
  id: number | string;
  url: string;
  releaseDate: string;
  note?: string;
  baseline: SearchFigures;
  latest: SearchFigures | null;
  ga4Baseline: AnalyticsFigures | null;
  ga4Latest: AnalyticsFigures | null;
  lastMeasured: string | null;
  [field: string]: unknown;
}

export interface NewExperiment {
  projectId: number;
  url: string;
  property: string;
  ga4Property: string;
  releaseDate: string;
  note: string;
}

const search_figures = (value: unknown): SearchFigures | null => {
  const r = record(value);
  return r ? { clicks: num(r.clicks, 0), impressions: num(r.impressions, 0), position: num(r.position, 0), ctr: num(r.ctr, 0) } : null;
};

const analytics_figures = (value: unknown): AnalyticsFigures | null => {
  const r = record(value);
  return r ? { sessions: num(r.sessions, 0), engagedSessions: num(r.engagedSessions, 0), conversions: num(r.conversions, 0) } : null;
};

export function read_experiment(value: unknown): Experiment | undefined {
  const r = record(value);
  const id = r?.id;
  if (!r || (typeof id !== "number" && typeof id !== "string")) return undefined;
  return {
    ...r,
    id,
    url: str(r.url),
    releaseDate: str(r.releaseDate),
    note: str(r.note, undefined),
    baseline: search_figures(r.baseline) ?? { clicks: 0, impressions: 0, position: 0, ctr: 0 },
    latest: search_figures(r.latest),
    ga4Baseline: analytics_figures(r.ga4Baseline),
    ga4Latest: analytics_figures(r.ga4Latest),
    lastMeasured: str(r.lastMeasured, null),
  };
}

export const list_experiments = async (projectId: string, notice: Notice = QUIET): Promise<Experiment[]> =>
  list(await gateway<unknown>(`/experiments${query({ projectId })}`, notice), read_experiment);

export const create_experiment = async (experiment: NewExperiment, notice: Notice = QUIET): Promise<Experiment | null> =>
  read_experiment(await gateway<unknown>("/experiments", { ...notice, ...json_body("POST", experiment) })) ?? null;

export const measure_experiment = async (id: number | string, notice: Notice = QUIET): Promise<Experiment | null> =>
  read_experiment(await gateway<unknown>(`/experiments/${segment(id)}/measure`, { ...notice, ...json_body("POST", {}) })) ?? null;

export const delete_experiment = (id: number | string, notice: Notice = QUIET) =>
  gateway<unknown>(`/experiments/${segment(id)}`, { ...notice, method: "DELETE" });
