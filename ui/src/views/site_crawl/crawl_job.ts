// What the Site Crawl view makes of the project's crawl list and crawl job:
// the crawl to show, whether a start URL may be crawled for the project, the
// status a started job shows until its first poll, and the note a finished
// job leaves. Plain functions.
import type { CrawlJobStatus, CrawlProgress, CrawlViewSummary } from "../../records";
import { same_host } from "../../services/same_host";

// The crawl to show from the project's list: the preferred one, else the one
// already on show, else the newest; never one the list no longer holds (a
// deleted crawl, or one of another site).
export function choose_crawl(views: readonly CrawlViewSummary[], prefer: string, selected: string): string {
  for (const id of [prefer, selected]) {
    if (id && views.some((v) => String(v.id) === id)) return id;
  }
  return views[0] ? String(views[0].id) : "";
}

// Why a crawl of `startUrl` may not start ("" when it may): the project's
// history lists only crawls of its own site, so a crawl of another host
// would be stored where the view could never show it.
export function start_refusal(startUrl: string, projectDomain: string): string {
  return projectDomain && !same_host(startUrl, projectDomain) ? `The start URL must be on the project's site: ${projectDomain}` : "";
}

// A job just started, as shown until the poll reads it.
export function started_job(jobId: string, projectId: string, startUrl: string, nowMs = Date.now()): CrawlJobStatus {
  return { jobId, projectId, startUrl, state: "running", startedAt: Math.floor(nowMs / 1000), urlCount: 0, crawlId: null, error: null };
}

// A job that did not fail may carry a message: while it runs, that the
// keychain did not keep its login or proxy settings for a restart (the core
// drops that note when the job ends); once it ended, that its crawl stopped
// at a limit before every URL it found was crawled, and how many pages could
// not be rendered. A failed job's message is its error.
export function job_note(job: CrawlJobStatus | null): string {
  if (!job || job.state === "failed") return "";
  return job.error ?? "";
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

// A paused job shows no rate and no ETA ("" for both): it fetches nothing.
export function progress_figures(job: CrawlJobStatus | null, progress: CrawlProgress, liveTotal: number, elapsed: number): ProgressFigures {
  const done = job?.urlCount || liveTotal;
  const rate = elapsed > 0 ? done / elapsed : 0;
  const percent = progress.discoveredCount > 0 ? Math.min(100, Math.round((done / progress.discoveredCount) * 100)) : 0;
  if (job?.state === "paused") return { done, rate, percent, rateText: "", etaText: "", elapsedText: `${clock(elapsed)} elapsed` };
  const etaText = rate > 0 ? `ETA ${clock(Math.ceil(progress.queuedCount / rate))}` : "Calculating ETA…";
  return { done, rate, percent, rateText: `${rate.toFixed(2)} URLs/s`, etaText, elapsedText: `${clock(elapsed)} elapsed` };
}
