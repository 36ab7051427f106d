// The project's crawl job in the core: start, pause / resume / stop, its
// status and progress, the live rows while it runs, and the event the core
// pushes when a job ends.
import { listen_event } from "./transport/bridge";
import type { CrawlOptions } from "../records";
import { call } from "./call";

import { CRAWL_JOB_FINISHED } from "../lib/keys";

export { CRAWL_JOB_FINISHED };

export interface CrawlStart {
  startUrl: string;
  limit: number;
  options: CrawlOptions | null;
}

export const start_crawl_job = (projectId: string, start: CrawlStart) => call("start_crawl_job", { projectId, ...start });
export const control_crawl_job = (projectId: string, action: "pause" | "resume" | "stop") => call("control_crawl_job", { projectId, action });
export const get_crawl_job = (projectId: string) => call("get_crawl_job", { projectId });
export const get_crawl_progress = (projectId: string) => call("get_crawl_progress", { projectId });
export const get_live_crawl_page = (projectId: string, offset: number, limit: number) => call("get_live_crawl_page", { projectId, offset, limit });
export const get_live_crawl_rows = (projectId: string) => call("get_live_crawl_rows", { projectId });
export const get_live_crawl_rows_since = (projectId: string, offset: number) => call("get_live_crawl_rows_since", { projectId, offset });

// Calls `handler` with each "crawl-job-finished" payload; answers the stop function.
export const on_crawl_job_finished = (handler: (payload: unknown) => void) => listen_event(CRAWL_JOB_FINISHED, handler);
