// The running job's poll: the job status and progress every 700 ms, the live
// rows of the page on show while the job runs or is paused, and the rules for
// what a poll answer may change. An answer that arrives after the poll was
// stopped, or after the answer of a later round, is dropped.
import type { CrawlJobStatus, CrawlPage, CrawlProgress } from "../../records";

export const POLL_INTERVAL_MS = 700;

export interface PollAnswer {
  job: CrawlJobStatus | null;
  progress: CrawlProgress;
  live: CrawlPage | null; // only while the job runs or is paused
}

export interface PollOptions {
  projectId: string;
  page: number;
  pageSize: number;
  invoke: <T>(command: string, args: Record<string, unknown>) => Promise<T>;
  onAnswer: (answer: PollAnswer) => void;
  onError: (message: string) => void;
  intervalMs?: number;
}

export function is_active(job: CrawlJobStatus | null | undefined): boolean {
  return job?.state === "running" || job?.state === "paused";
}

// Starts polling at once; answers the stop function.
export function start_crawl_poll(options: PollOptions): () => void {
  const { projectId, page, pageSize, invoke } = options;
  let stopped = false;
  let issued = 0;
  let applied = 0;

  const round = async () => {
    const n = ++issued;
    try {
      const [job, progress] = await Promise.all([
        invoke<CrawlJobStatus | null>("get_crawl_job", { projectId }),
        invoke<CrawlProgress>("get_crawl_progress", { projectId }),
      ]);
      if (stopped || n < applied) return;
      let live: CrawlPage | null = null;
      if (is_active(job)) {
        live = await invoke<CrawlPage>("get_live_crawl_page", { projectId, offset: (page - 1) * pageSize, limit: pageSize });
        if (stopped || n < applied) return;
      }
      applied = n;
      options.onAnswer({ job: job ?? null, progress, live });
    } catch (error) {
      if (stopped || n < applied) return;
      options.onError(error_text(error));
    }
  };

  void round();
  const timer = setInterval(() => void round(), options.intervalMs ?? POLL_INTERVAL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}

export function error_text(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

// Whether a polled status replaces the kept one.
export function job_changed(kept: CrawlJobStatus | null, next: CrawlJobStatus | null): boolean {
  if (!kept || !next) return kept !== next;
  return (
    kept.jobId !== next.jobId ||
    kept.state !== next.state ||
    kept.urlCount !== next.urlCount ||
    kept.crawlId !== next.crawlId ||
    kept.error !== next.error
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
