// What AI Analysis reads: the newest stored crawl compared with the one
// before it, or, while a crawl runs or is paused, its live rows compared with
// the newest stored crawl; and one round of following a live crawl.
import { get_crawl_job, get_live_crawl_rows } from "../../api/crawl_jobs";
import type { CrawlJobStatus, CrawlRow, CrawlSummary, StoredIssueGroup } from "../../records";
import { load_crawl_rows, load_crawls } from "../../services/loaders";

// A crawl as the shared crawl-list loader returns it.
export type ListedCrawl = CrawlSummary & { [key: string]: unknown };

export interface Evidence {
  rows: CrawlRow[];
  baseline: CrawlRow[];
  crawlId: number; // 0: live rows
  stored: StoredIssueGroup[];
  live: string | null; // the job state while live rows are analysed
  newestId: number; // the newest stored crawl when loaded (0: none)
}

export const NO_EVIDENCE: Evidence = { rows: [], baseline: [], crawlId: 0, stored: [], live: null, newestId: 0 };

// How often the rows of a live crawl are read again.
export const LIVE_POLL_MS = 2000;

const live_state = (job: CrawlJobStatus | null): string | null => (job && (job.state === "running" || job.state === "paused") ? job.state : null);

// `fresh` reads the crawl list and rows again rather than from the cache.
export async function load_evidence(projectId: string, fresh = false): Promise<Evidence> {
  const [crawls, job] = await Promise.all([load_crawls<ListedCrawl>(projectId, fresh), get_crawl_job(projectId).catch(() => null)]);
  const [newest, second] = crawls;
  const newestRows = newest ? await load_crawl_rows<CrawlRow>(newest.id, fresh) : [];
  const live = live_state(job);
  if (live && job && job.urlCount > 0) {
    const rows = await get_live_crawl_rows(projectId).catch(() => [] as CrawlRow[]);
    if (rows.length) return { rows, baseline: newestRows, crawlId: 0, stored: [], live, newestId: newest?.id ?? 0 };
  }
  if (!newest) return NO_EVIDENCE;
  const baseline = second ? await load_crawl_rows<CrawlRow>(second.id, fresh).catch(() => [] as CrawlRow[]) : [];
  return { rows: newestRows, baseline, crawlId: newest.id, stored: newest.issueGroups ?? [], live: null, newestId: newest.id };
}

// One look at a live crawl: its state and rows while it still runs or is
// paused; `live: null` once it ended (its stored crawl is then read).
export async function follow_live(projectId: string, stale: () => boolean): Promise<{ live: string | null; rows: CrawlRow[] }> {
  const live = live_state(await get_crawl_job(projectId));
  if (!live || stale()) return { live, rows: [] };
  return { live, rows: await get_live_crawl_rows(projectId) };
}
