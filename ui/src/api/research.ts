// Keyword research on the gateway: the ranking opportunities of a Search
// Console property (with its Analytics property when given), decoded here.
// Failures raise no notice unless the caller asks: the view shows them under
// its form. Search results are in ./serp, AI content opportunities in ./ai.
import { QUIET, gateway, query, type Notice } from "./call";
import { list, num, record, str } from "../lib/read";

export interface OpportunityRow {
  query: string;
  page: string;
  intent: string;
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
  ctrGap: number;
  metric?: { sessions?: number; engagedSessions?: number; engaged?: number; conversions?: number };
  score: number;
  action: string;
}

export interface CannibalizationRow {
  query: string;
  pages: string[] | string;
  impressions: number;
  clicks: number;
  bestPosition: number;
  recommendation: string;
}

export interface Segments {
  top10: number;
  quickWins: number;
  build: number;
  lowCtr: number;
}

export interface GscRow {
  keys: string[];
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
}

export interface OpportunitiesReply {
  gscRows?: GscRow[];
  rows?: OpportunityRow[];
  segments?: Partial<Segments>;
  trackedKeywordCount?: number;
  cannibalizationRows?: CannibalizationRow[];
  ga4Available?: boolean;
}

const texts = (value: unknown): string[] => list(value, (v) => str(v, undefined));

const gsc_row = (value: unknown): GscRow | undefined => {
  const r = record(value);
  return r
    ? { keys: texts(r.keys), clicks: num(r.clicks, 0), impressions: num(r.impressions, 0), ctr: num(r.ctr, 0), position: num(r.position, 0) }
    : undefined;
};

const opportunity_row = (value: unknown): OpportunityRow | undefined => {
  const r = record(value);
  if (!r) return undefined;
  const metric = record(r.metric);
  const row: OpportunityRow = {
    query: str(r.query),
    page: str(r.page),
    intent: str(r.intent),
    clicks: num(r.clicks, 0),
    impressions: num(r.impressions, 0),
    ctr: num(r.ctr, 0),
    position: num(r.position, 0),
    ctrGap: num(r.ctrGap, 0),
    score: num(r.score, 0),
    action: str(r.action),
  };
  if (metric)
    row.metric = {
      sessions: num(metric.sessions),
      engagedSessions: num(metric.engagedSessions),
      engaged: num(metric.engaged),
      conversions: num(metric.conversions),
    };
  return row;
};

const cannibalization_row = (value: unknown): CannibalizationRow | undefined => {
  const r = record(value);
  if (!r) return undefined;
  return {
    query: str(r.query),
    pages: typeof r.pages === "string" ? r.pages : texts(r.pages),
    impressions: num(r.impressions, 0),
    clicks: num(r.clicks, 0),
    bestPosition: num(r.bestPosition, 0),
    recommendation: str(r.recommendation),
  };
};

// An answer of the gateway, or the copy of one the view kept in storage.
export function read_opportunities_reply(value: unknown): OpportunitiesReply {
  const r = record(value) ?? {};
  const segments = record(r.segments);
  return {
    gscRows: list(r.gscRows, gsc_row),
    rows: list(r.rows, opportunity_row),
    segments: segments
      ? { top10: num(segments.top10), quickWins: num(segments.quickWins), build: num(segments.build), lowCtr: num(segments.lowCtr) }
      : undefined,
    trackedKeywordCount: num(r.trackedKeywordCount),
    cannibalizationRows: list(r.cannibalizationRows, cannibalization_row),
    ga4Available: typeof r.ga4Available === "boolean" ? r.ga4Available : undefined,
  };
}

export async function research_opportunities(property: string, ga4Property: string, notice: Notice = QUIET): Promise<OpportunitiesReply> {
  const answer = await gateway<unknown>(`/research/opportunities${query({ property, ga4Property: ga4Property || undefined })}`, notice);
  return read_opportunities_reply(answer);
}
