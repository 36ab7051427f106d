// The running job's poll: the job status and progress every 700 ms, the live
// rows of the page on show while the job runs or is paused (and the rows
// added since the last count, for the live counts), and the rules for what a
// poll answer may change. Old answers are dropped by the page's poll loop
// (lib/poll.ts).
import { get_crawl_job, get_crawl_progress, get_live_crawl_page, get_live_crawl_rows_since } from "../../api/crawl_jobs";
import { error_text } from "../../lib/errors";
import { start_poll } from "../../lib/poll";
import type { CrawlJobStatus, CrawlPage, CrawlProgress, CrawlRow } from "../../records";
import type { LiveRowsRead } from "./live_facets";
import { job_under_way } from "../../analysis/job_state";

export const POLL_INTERVAL_MS = 700;

export interface PollAnswer {
  job: CrawlJobStatus | null;
  progress: CrawlProgress;
  live: CrawlPage | null; // only while the job runs or is paused
  added?: LiveRowsRead | null; // the rows after those counted, with `since`
}

// What one round reads from the core.
export interface CrawlPollReads {
  job: (projectId: string) => Promise<CrawlJobStatus | null>;
  progress: (projectId: string) => Promise<CrawlProgress>;
  live: (projectId: string, offset: number, limit: number) => Promise<CrawlPage>;
  since?: (projectId: string, offset: number) => Promise<CrawlRow[]>;
}

const CORE_READS: CrawlPollReads = { job: get_crawl_job, progress: get_crawl_progress, live: get_live_crawl_page, since: get_live_crawl_rows_since };

export interface PollOptions {
  projectId: string;
  page: number;
  pageSize: number;
  reads?: CrawlPollReads;
  onAnswer: (answer: PollAnswer) => void;
  onError: (message: string) => void;
  intervalMs?: number;
  // Where the job's next live rows start for the live counts (reads them
  // when given).
  counted?: (jobId: string) => number;
}

export function is_active(job: CrawlJobStatus | null | undefined): boolean {
  return job_under_way(job?.state);
}

// Starts polling at once; answers the stop function.
export function start_crawl_poll(options: PollOptions): () => void {
  const { projectId, page, pageSize, reads = CORE_READS } = options;
  return start_poll<PollAnswer | null>({
    intervalMs: options.intervalMs ?? POLL_INTERVAL_MS,
    round: async (stale) => {
      const [job, progress] = await Promise.all([reads.job(projectId), reads.progress(projectId)]);
      if (stale()) return null;
      if (!job || !is_active(job)) return { job: job ?? null, progress, live: null };
      const offset = options.counted?.(job.jobId) ?? 0;
      const [live, rows] = await Promise.all([
        reads.live(projectId, (page - 1) * pageSize, pageSize),
        // The counts wait for the next round when their read fails.
        options.counted && reads.since ? reads.since(projectId, offset).catch(() => null) : null,
      ]);
      return rows ? { job, progress, live, added: { jobId: job.jobId, offset, rows } } : { job, progress, live };
    },
    onAnswer: (answer) => answer && options.onAnswer(answer),
    onError: (error) => options.onError(error_text(error)),
  });
}

// Whether a polled status replaces the kept one.
export function job_changed(kept: CrawlJobStatus | null, next: CrawlJobStatus | null): boolean {
  if (!kept || !next) return kept !== next;
  return (
    kept.jobId !== next.jobId || kept.state !== next.state || kept.urlCount !== next.urlCount || kept.crawlId !== next.crawlId || kept.error !== next.error
  );
}

export function progress_changed(kept: CrawlProgress, next: CrawlProgress): boolean {
  return kept.discoveredCount !== next.discoveredCount || kept.queuedCount !== next.queuedCount || kept.limit !== next.limit;
}
