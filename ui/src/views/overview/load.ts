// What the dashboard loads for a project: the local crawl evidence through
// the shared loaders, the gateway's schedules and reports, and the Search
// Console figures of the chosen period and the one before. Each source fails
// alone; the texts name the two failures the user must know about.
import { summarize_crawl_findings } from "../../api/crawls";
import { load_google_properties } from "../../api/projects";
import { list_reports } from "../../api/reports";
import { list_schedules, type Schedule } from "../../api/schedules";
import { search_console_daily, search_console_keywords, type KeywordRows } from "../../api/search";
import type { CrawlFindingsSummary, CrawlViewSummary, ProjectGoogleProperties, StoredRecommendation } from "../../records";
import { load_crawl_views, load_recommendations } from "../../services/loaders";
import type { KeywordRow } from "../../analysis/search_evidence";
import { fill_days, type Day } from "./search_console";
import { CRAWL_HISTORY_FAILED, GSC_DAILY_FAILED, SOME_EVIDENCE_FAILED } from "./health";

// A crawl as the shared crawl-list loader returns it.

// A crawl the dashboard shows with the core's summary of its issue groups:
// the groups without their URL lists, its health score, its affected URLs
// and its findings against the crawl before it (null for the last one read).
export type ComparedCrawl = CrawlViewSummary & CrawlFindingsSummary;

// The crawls the dashboard compares, newest first: the newest with the one
// before it (health, critical and priority issues) and the three newest each
// with the one before it (recent activity). The core reads their issue
// groups (each names every URL it covers, tens of MB for a large crawl) and
// answers only what the dashboard shows of them.
export const COMPARED_CRAWLS = 4;

async function load_compared_crawls(projectId: string, force: boolean): Promise<ComparedCrawl[]> {
  const listed = (await load_crawl_views(projectId, force)).slice(0, COMPARED_CRAWLS);
  return Promise.all(listed.map(async (crawl, i) => ({ ...crawl, ...(await summarize_crawl_findings(projectId, crawl.id, listed[i + 1]?.id ?? null)) })));
}

export type { Schedule };

export interface Report {
  id: number;
  name?: string;
  status?: string;
  createdAt?: string;
  projectId?: number | string;
}

export interface LocalEvidence {
  crawls: ComparedCrawl[];
  recommendations: StoredRecommendation[];
  gscProperty: string;
  schedules: Schedule[];
  reports: Report[];
  error: string; // "" or the crawl-history failure
}

const settle = async <T>(promise: Promise<T>, fallback: T): Promise<[T, boolean]> => {
  try {
    return [await promise, true];
  } catch {
    return [fallback, false];
  }
};

export const AUTOPILOT = "seo-autopilot";

export function autopilot_schedules(list: readonly Schedule[], projectId: string): Schedule[] {
  const id = Number(projectId);
  return list.filter((s) => Number.isFinite(id) && Number(s.projectId) === id && s.action === AUTOPILOT);
}

export async function load_local_evidence(projectId: string, force = false): Promise<LocalEvidence> {
  const [[crawls, crawls_ok], [recommendations], [properties], [schedules], [reports]] = await Promise.all([
    settle(load_compared_crawls(projectId, force), [] as ComparedCrawl[]),
    settle(load_recommendations<StoredRecommendation>(projectId, force), [] as StoredRecommendation[]),
    settle<ProjectGoogleProperties | null>(load_google_properties(projectId), null),
    settle(list_schedules(), [] as Schedule[]),
    settle(list_reports(projectId) as Promise<Report[]>, [] as Report[]),
  ]);
  return {
    crawls,
    recommendations,
    gscProperty: (properties?.gscProperty ?? "").trim(),
    schedules: Array.isArray(schedules) ? autopilot_schedules(schedules, projectId) : [],
    reports: Array.isArray(reports) ? reports : [],
    error: crawls_ok ? "" : CRAWL_HISTORY_FAILED,
  };
}

export interface SearchEvidence {
  current: Day[];
  previous: Day[];
  keywords: KeywordRow[];
  previousKeywords: KeywordRow[];
  error: string;
}

const rows_of = (reply: KeywordRows | null): KeywordRow[] => reply?.rows ?? [];

export async function load_search_evidence(property: string, days: number, now = Date.now()): Promise<SearchEvidence> {
  const daily = (previous: boolean) => search_console_daily(property, days, previous);
  const words = (previous: boolean) => search_console_keywords(property, days, previous);
  const [[cur, cur_ok], [prev, prev_ok], [kw, kw_ok], [prev_kw, prev_kw_ok]] = await Promise.all([
    settle(daily(false), null),
    settle(daily(true), null),
    settle(words(false), null),
    settle(words(true), null),
  ]);
  return {
    current: fill_days(rows_of(cur), days, false, now),
    previous: fill_days(rows_of(prev), days, true, now),
    keywords: rows_of(kw),
    previousKeywords: rows_of(prev_kw),
    error: !cur_ok ? GSC_DAILY_FAILED : !(prev_ok && kw_ok && prev_kw_ok) ? SOME_EVIDENCE_FAILED : "",
  };
}
