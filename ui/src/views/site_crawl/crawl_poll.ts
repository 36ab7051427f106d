// The running job's poll: the job status and progress every 700 ms, the live
// rows of the page on show while the job runs or is paused, and the rules for
// what a poll answer may change. Old answers are dropped by the page's poll
// loop (lib/poll.ts).
import { get_crawl_job, get_crawl_progress, get_live_crawl_page } from "../../api/crawl_jobs";
import { error_text } from "../../lib/errors";
import { start_poll } from "../../lib/poll";
import type { CrawlJobStatus, CrawlPage, CrawlProgress } from "../../records";

export const POLL_INTERVAL_MS = 700;

export interface PollAnswer {
  job: CrawlJobStatus | null;
  progress: CrawlProgress;
  live: CrawlPage | null; // only while the job runs or is paused
}

// What one round reads from the core.
export interface CrawlPollReads {
  job: (projectId: string) => Promise<CrawlJobStatus | null>;
  progress: (projectId: string) => Promise<CrawlProgress>;
  live: (projectId: string, offset: number, limit: number) => Promise<CrawlPage>;
}

const CORE_READS: CrawlPollReads = { job: get_crawl_job, progress: get_crawl_progress, live: get_live_crawl_page };

export interface PollOptions {
  projectId: string;
  page: number;
  pageSize: number;
  reads?: CrawlPollReads;
  onAnswer: (answer: PollAnswer) => void;
  onError: (message: string) => void;
  intervalMs?: number;
}

export function is_active(job: CrawlJobStatus | null | undefined): boolean {
  return job?.state === "running" || job?.state === "paused";
}

// Starts polling at once; answers the stop function.
export function start_crawl_poll(options: PollOptions): () => void {
  const { projectId, page, pageSize, reads = CORE_READS } = options;
  return start_poll<PollAnswer | null>({
    intervalMs: options.intervalMs ?? POLL_INTERVAL_MS,
    round: async (stale) => {
      const [job, progress] = await Promise.all([reads.job(projectId), reads.progress(projectId)]);
      if (stale()) return null;
      const live = is_active(job) ? await reads.live(projectId, (page - 1) * pageSize, pageSize) : null;
      return { job: job ?? null, progress, live };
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

// The figures of the progress block.
export interface ProgressFigures {
  done: number;
  rate: number;
  percent: number;
  rateText: string;
  etaText: string;
  elapsedText: string;
}

export function clock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function elapsed_since(startedAt: number, nowMs = Date.now()): number {
  return Math.max(0, Math.floor(nowMs / 1000 - startedAt));
}

export function progress_figures(job: CrawlJobStatus | null, progress: CrawlProgress, liveTotal: number, elapsed: number): ProgressFigures {
  const done = job?.urlCount || liveTotal;
  const rate = elapsed > 0 ? done / elapsed : 0;
  const percent = progress.discoveredCount > 0 ? Math.min(100, Math.round((done / progress.discoveredCount) * 100)) : 0;
  const etaText = rate > 0 ? `ETA ${clock(Math.ceil(progress.queuedCount / rate))}` : "Calculating ETA…";
  return { done, rate, percent, rateText: `${rate.toFixed(2)} URLs/s`, etaText, elapsedText: `${clock(elapsed)} elapsed` };
}
