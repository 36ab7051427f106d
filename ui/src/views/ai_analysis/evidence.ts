// What AI Analysis reads: the newest stored crawl compared with the one
// before it, or, while a crawl runs or is paused, its live rows compared with
// the newest stored crawl; and one round of following a live crawl.
import { get_crawl_job, get_live_crawl_rows } from "../../api/crawl_jobs";
import { load_crawl_issue_groups } from "../../api/crawls";
import type { CrawlJobStatus, CrawlRow, CrawlViewSummary, StoredIssueGroup } from "../../records";
import { is_cancelled } from "../../lib/pages";
import { read_crawl_fields, type FieldReadOptions } from "../../services/crawl_fields";
import { load_crawl_views } from "../../services/loaders";
import { ANALYSED_ROW_FIELDS } from "../../analysis/pages";
import type { RowLike } from "./issue_engine";
import { job_under_way } from "../../analysis/job_state";

// A crawl as the shared crawl-view loader returns it.
export type ListedCrawl = CrawlViewSummary;

// The fields of a stored crawl's rows the issue engine reads: those the
// complete analysis reads, and the issue lists.
export const ANALYSIS_FIELDS = [...ANALYSED_ROW_FIELDS, "issues"] as const satisfies readonly (keyof CrawlRow)[];

// A stored crawl's rows with the analysed fields, a run at a time.
export const load_analysis_rows = (crawlId: number, options: FieldReadOptions = {}): Promise<RowLike[]> => read_crawl_fields(crawlId, ANALYSIS_FIELDS, options);

// The crawl before the newest, compared with it: none when it cannot be
// read, but a Cancel stops the whole loading.
const load_baseline = (crawlId: number, signal: AbortSignal | undefined): Promise<RowLike[]> =>
  load_analysis_rows(crawlId, { signal }).catch((error: unknown) => {
    if (is_cancelled(error)) throw error;
    return [] as RowLike[];
  });

// The newest stored crawl's rows and issue groups.
export async function load_newest(projectId: string, newest: ListedCrawl, options: FieldReadOptions = {}) {
  const [rows, stored] = await Promise.all([load_analysis_rows(newest.id, options), load_crawl_issue_groups(projectId, newest.id)]);
  return { rows, stored: Array.isArray(stored) ? stored : [] };
}

export interface Evidence {
  rows: RowLike[];
  baseline: RowLike[];
  crawlId: number; // 0: live rows
  stored: StoredIssueGroup[];
  live: string | null; // the job state while live rows are analysed
  newestId: number; // the newest stored crawl when loaded (0: none)
}

export const NO_EVIDENCE: Evidence = { rows: [], baseline: [], crawlId: 0, stored: [], live: null, newestId: 0 };

// How often the rows of a live crawl are read again.
export const LIVE_POLL_MS = 2000;

const live_state = (job: CrawlJobStatus | null): string | null => (job && job_under_way(job.state) ? job.state : null);

// `fresh` reads the crawl list again rather than from the cache. The rows
// are read a run at a time with the fields the analysis uses; `options`
// gives the progress of the newest crawl's reading, and a cancel.
export async function load_evidence(projectId: string, fresh = false, options: FieldReadOptions = {}): Promise<Evidence> {
  const [crawls, job] = await Promise.all([load_crawl_views(projectId, fresh), get_crawl_job(projectId).catch(() => null)]);
  const [newest, second] = crawls;
  const live = live_state(job);
  if (live && job && job.urlCount > 0) {
    const newestRows = newest ? await load_analysis_rows(newest.id, options) : [];
    const rows = await get_live_crawl_rows(projectId).catch(() => [] as CrawlRow[]);
    if (rows.length) return { rows, baseline: newestRows, crawlId: 0, stored: [], live, newestId: newest?.id ?? 0 };
    if (!newest) return NO_EVIDENCE;
    const baseline = second ? await load_baseline(second.id, options.signal) : [];
    const stored = await load_crawl_issue_groups(projectId, newest.id);
    return { rows: newestRows, baseline, crawlId: newest.id, stored: Array.isArray(stored) ? stored : [], live: null, newestId: newest.id };
  }
  if (!newest) return NO_EVIDENCE;
  const { rows, stored } = await load_newest(projectId, newest, options);
  const baseline = second ? await load_baseline(second.id, options.signal) : [];
  return { rows, baseline, crawlId: newest.id, stored, live: null, newestId: newest.id };
}

// One look at a live crawl: its state and rows while it still runs or is
// paused; `live: null` once it ended (its stored crawl is then read).
export async function follow_live(projectId: string, stale: () => boolean): Promise<{ live: string | null; rows: RowLike[] }> {
  const live = live_state(await get_crawl_job(projectId));
  if (!live || stale()) return { live, rows: [] };
  return { live, rows: await get_live_crawl_rows(projectId) };
}
