// The page's clockwork outside any view (the core starts no periodic work):
//
// - the background loop, every 60 s from its start: refresh the SEO rule
//   cache, run the selected project's due local monitors and measure its due
//   rank trackers through the gateway's search results;
// - the scheduler, every 30 s from its start: take the first due gateway
//   schedule ("crawl" or "seo-autopilot"), run it, then mark it run.
//
// Each loop is one function over injected dependencies (the decisions are
// pure and tested with a fake clock); a run that finds the previous one still
// busy is skipped, and stopping a loop abandons its run between steps (and
// cancels a scheduled analysis). What other parts of the page provide (the
// complete analysis, a rule hook of their own) is plugged in once through
// register_scheduler_tasks before the loops start.
import {
  RUN_SOURCE,
  build_proposals,
  run_window,
  search_console_rows,
  with_first_party_evidence,
  type AuditedPage,
  type SearchConsoleRow,
} from "../analysis/autopilot_proposals";
import { monitor_due, measure_rank, type MonitorLike, type OrganicEntry } from "../analysis/monitoring";
import type { KeywordRow } from "../analysis/search_evidence";
import { start_poll, wait_until, type PollOptions } from "../lib/poll";
import { is_cancelled } from "../lib/pages";
import { error_text } from "../lib/errors";
import type { ScheduleRun } from "../lib/events";
import type { CrawlJobStatus, CrawlOptions } from "../records";
import type { NoticeLevel } from "../lib/notices";
import { job_under_way } from "../analysis/job_state";

export const BACKGROUND_PERIOD_MS = 60_000;
export const SCHEDULER_PERIOD_MS = 30_000;
export const SCHEDULED_CRAWL_LIMIT = 500;
export const CRAWL_WAIT_MS = 1_500;

// ---------------------------------------------------------------------------
// Work other parts of the page plug in.

export interface ScheduledProject {
  id: number | string;
  name?: string;
  domain?: string;
}

export interface ScheduledAnalysis {
  summary?: { rows?: unknown[] } | null;
}

export interface ProposalInput {
  project: ScheduledProject;
  rows: SearchConsoleRow[];
  crawlRows: unknown[];
  evidence: unknown; // the measurements' evidence, or null when not configured
}

export interface SchedulerTasks {
  // The rule hook the background loop calls every minute after refreshing
  // the rule cache; its failures are ignored.
  evaluate_rules: () => Promise<unknown>;
  // The complete SEO analysis of a project in its scheduled mode; `signal`
  // cancels it.
  run_complete_analysis: (project: ScheduledProject, mode: "scheduled", signal?: AbortSignal) => Promise<ScheduledAnalysis>;
  // The Search Console proposals of an Autopilot run, evidence added.
  build_search_console_proposals: (input: ProposalInput) => unknown[] | Promise<unknown[]>;
}

type PluggedTasks = Pick<SchedulerTasks, "evaluate_rules" | "run_complete_analysis">;

let plugged: PluggedTasks | null = null;

// Plugs in what the loops start from elsewhere in the page.
export function register_scheduler_tasks(given: PluggedTasks): void {
  plugged = given;
}

const build_search_console_proposals: SchedulerTasks["build_search_console_proposals"] = ({ project, rows, crawlRows, evidence }) =>
  with_first_party_evidence(build_proposals(project.domain ?? "", rows, crawlRows as AuditedPage[]), evidence);

export function scheduler_tasks(): SchedulerTasks {
  if (!plugged) throw new Error("The scheduler's tasks were not registered");
  return { ...plugged, build_search_console_proposals };
}

// ---------------------------------------------------------------------------
// Loops.

// A run that finds the previous one busy is skipped (answers false).
export function one_at_a_time(run: (stale: () => boolean) => Promise<void>): (stale: () => boolean) => Promise<boolean> {
  let busy = false;
  return async (stale) => {
    if (busy) return false;
    busy = true;
    try {
      await run(stale);
      return true;
    } finally {
      busy = false;
    }
  };
}

// Every `period` from now (first run at once) until the answer is called. A
// run is stale, and its signal aborted, once the loop stops; a run longer
// than the period goes on (the rounds meanwhile are skipped).
export function start_loop(
  run: (stale: () => boolean, signal: AbortSignal) => Promise<void>,
  period: number,
  onError: PollOptions<boolean>["onError"] = () => {},
): () => void {
  const stopping = new AbortController();
  const stale = () => stopping.signal.aborted;
  const stop = start_poll<boolean>({ round: one_at_a_time(() => run(stale, stopping.signal)), onAnswer: () => {}, onError, intervalMs: period });
  return () => {
    stopping.abort();
    stop();
  };
}

// ---------------------------------------------------------------------------
// The background loop.

export interface BackgroundDeps {
  now: () => number;
  refresh_rules: () => Promise<unknown>;
  load_selected_project: () => Promise<string | null>;
  list_local_monitors: (projectId: string) => Promise<(MonitorLike & { id: number })[]>;
  run_local_monitor: (monitorId: number) => Promise<unknown>;
  list_due_rank_trackers: (projectId: string) => Promise<{ id: number; keyword: string; domain: string; country: string; language: string }[]>;
  search_results: (keyword: string, country: string, language: string) => Promise<{ organic?: OrganicEntry[] } | null>;
  save_local_rank_snapshot: (trackerId: number, position: number, rankingUrl: string) => Promise<unknown>;
}

// One run. Failures of one monitor or tracker are ignored; a failed listing
// ends the run (the caller ignores it).
export async function background_run(deps: BackgroundDeps, stale: () => boolean = () => false): Promise<void> {
  await deps.refresh_rules().catch(() => undefined);
  if (stale()) return;
  const projectId = await deps.load_selected_project();
  if (!projectId || stale()) return;
  for (const monitor of await deps.list_local_monitors(projectId)) {
    if (stale()) return;
    if (!monitor_due(monitor, deps.now())) continue;
    await deps.run_local_monitor(monitor.id).catch(() => undefined);
  }
  if (stale()) return;
  for (const tracker of await deps.list_due_rank_trackers(projectId)) {
    if (stale()) return;
    try {
      const answer = await deps.search_results(tracker.keyword, tracker.country, tracker.language);
      if (stale()) return;
      const measured = measure_rank(answer?.organic, tracker.domain);
      await deps.save_local_rank_snapshot(tracker.id, measured.position, measured.rankingUrl);
    } catch {
      // the next tracker follows
    }
  }
}

// ---------------------------------------------------------------------------
// The scheduler.

export interface DueSchedule {
  id: number | string;
  projectId: number | string;
  action?: string;
  enabled?: boolean;
  nextRun?: string | null;
  config?: { limit?: unknown; renderMode?: unknown } | null;
}

const SCHEDULED_ACTIONS = new Set(["crawl", "seo-autopilot"]);

// The first schedule, in the order given, that the page runs and that is due.
export function pick_due_schedule<S extends DueSchedule>(schedules: S[] | null | undefined, now: number): S | null {
  for (const schedule of Array.isArray(schedules) ? schedules : []) {
    if (!schedule || !SCHEDULED_ACTIONS.has(String(schedule.action)) || schedule.enabled !== true) continue;
    const next = Date.parse(String(schedule.nextRun ?? ""));
    if (Number.isFinite(next) && next <= now) return schedule;
  }
  return null;
}

export interface CrawlStartArgs {
  startUrl: string;
  limit: number;
  options: CrawlOptions;
}

// The crawl a schedule starts: the project's domain, the configured limit
// (500 when absent or not a number), rendering when asked for.
export function scheduled_crawl(schedule: DueSchedule, project: ScheduledProject): CrawlStartArgs {
  const given = schedule.config?.limit;
  const limit = given === undefined || given === null || given === "" ? NaN : Number(given);
  return {
    startUrl: String(project.domain ?? ""),
    limit: Number.isFinite(limit) ? limit : SCHEDULED_CRAWL_LIMIT,
    options: { renderJavascript: schedule.config?.renderMode === "javascript" },
  };
}

export type CrawlWait = { done: true } | { done: false; error?: string };

// What a polled job means for the scheduler's wait. (A job the app's close
// interrupted is read back as running by the core, so it is waited for.)
export function crawl_wait(job: CrawlJobStatus | null): CrawlWait {
  const state = job?.state;
  if (state === "completed") return { done: true };
  if (state === "failed" || state === "stopped") {
    return { done: false, error: job?.error || `Scheduled crawl ended as ${state}` };
  }
  return { done: false };
}

const busy_job = (job: CrawlJobStatus | null) => job_under_way(job?.state);

export interface SchedulerDeps {
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  notify: (message: string, level: NoticeLevel) => void;
  list_schedules: () => Promise<DueSchedule[]>;
  list_projects: () => Promise<ScheduledProject[]>;
  get_crawl_job: (projectId: string) => Promise<CrawlJobStatus | null>;
  start_crawl_job: (projectId: string, start: CrawlStartArgs) => Promise<unknown>;
  mark_schedule_run: (id: number | string) => Promise<unknown>;
  load_settings: () => Promise<Record<string, unknown>>;
  search_console: (property: string) => Promise<{ rows?: unknown } | null>;
  measurements: (projectId: number | string) => Promise<{ configured?: boolean; evidence?: unknown } | null>;
  post_autopilot_run: (run: {
    projectId: number | string;
    gscProperty: string;
    windowStart: string;
    windowEnd: string;
    summary: { proposals: number; source: string };
    recommendations: unknown[];
  }) => Promise<unknown>;
  tasks: () => SchedulerTasks;
  // Told after each schedule the run handled (also when it failed), so that
  // open views can show what changed.
  ran?: (run: ScheduleRun) => void;
}

const label = (project: ScheduledProject) => project.name || String(project.domain ?? project.id);

async function run_scheduled_crawl(deps: SchedulerDeps, schedule: DueSchedule, project: ScheduledProject, stale: () => boolean): Promise<void> {
  const projectId = String(project.id);
  const name = label(project);
  if (busy_job(await deps.get_crawl_job(projectId))) {
    deps.notify(`Scheduled crawl for ${name} is waiting for the active crawl to finish.`, "warning");
    return;
  }
  await deps.start_crawl_job(projectId, scheduled_crawl(schedule, project));
  deps.notify(`Scheduled crawl started for ${name}.`, "info");
  const end = await wait_until(
    async () => crawl_wait(await deps.get_crawl_job(projectId)),
    (wait) => {
      if (!wait.done && wait.error) throw new Error(wait.error);
      return wait.done;
    },
    { intervalMs: CRAWL_WAIT_MS, sleep: deps.sleep, stale },
  );
  if (end !== "done") return; // the page went away: the schedule stays due
  await deps.mark_schedule_run(schedule.id);
  deps.notify(`Scheduled crawl for ${name} is complete and saved locally.`, "success");
}

async function post_search_console_proposals(deps: SchedulerDeps, project: ScheduledProject, crawlRows: unknown[]): Promise<void> {
  const settings = await deps.load_settings();
  const gscProperty = typeof settings?.gscProperty === "string" ? settings.gscProperty : "";
  if (!gscProperty) return;
  const answer = await deps.search_console(gscProperty);
  const rows = search_console_rows(Array.isArray(answer?.rows) ? (answer.rows as KeywordRow[]) : []);
  let evidence: unknown = null;
  try {
    const answer = await deps.measurements(project.id);
    if (answer?.configured === true) evidence = answer.evidence ?? null;
  } catch {
    // measurements are optional
  }
  const proposals = await deps.tasks().build_search_console_proposals({ project, rows, crawlRows, evidence });
  if (!proposals.length) return;
  await deps.post_autopilot_run({
    projectId: project.id,
    gscProperty,
    ...run_window(new Date(deps.now())),
    summary: { proposals: proposals.length, source: RUN_SOURCE },
    recommendations: proposals,
  });
}

async function run_scheduled_audit(
  deps: SchedulerDeps,
  schedule: DueSchedule,
  project: ScheduledProject,
  stale: () => boolean,
  signal?: AbortSignal,
): Promise<void> {
  const name = label(project);
  deps.notify(`SEO Autopilot started a scheduled audit for ${name}.`, "info");
  const result = await deps.tasks().run_complete_analysis(project, "scheduled", signal);
  if (!result?.summary) throw new Error("SEO Autopilot analysis did not produce a crawl summary.");
  if (stale()) return;
  try {
    await post_search_console_proposals(deps, project, Array.isArray(result.summary.rows) ? result.summary.rows : []);
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : "";
    deps.notify(`Scheduled crawl completed, but GSC recommendations failed: ${message || "Scheduled GSC recommendations failed"}`, "warning");
  }
  if (stale()) return;
  await deps.mark_schedule_run(schedule.id);
  deps.notify(`Scheduled SEO audit for ${name} is complete. The report is ready.`, "success");
}

// One run: at most one schedule is handled. `signal` (aborted when `stale`
// turns true) cancels a scheduled analysis under way.
export async function scheduler_run(deps: SchedulerDeps, stale: () => boolean = () => false, signal?: AbortSignal): Promise<void> {
  try {
    const [schedules, projects] = await Promise.all([deps.list_schedules(), deps.list_projects()]);
    if (stale()) return;
    const schedule = pick_due_schedule(schedules, deps.now());
    if (!schedule) return;
    const project = (Array.isArray(projects) ? projects : []).find((p) => String(p.id) === String(schedule.projectId));
    if (!project) return;
    const run = { scheduleId: String(schedule.id), projectId: String(project.id), action: String(schedule.action) };
    try {
      if (schedule.action === "crawl") await run_scheduled_crawl(deps, schedule, project, stale);
      else await run_scheduled_audit(deps, schedule, project, stale, signal);
    } catch (error) {
      if (!stale()) deps.ran?.({ ...run, ok: false });
      if (!is_cancelled(error)) throw error;
      // Cancelled from the page (a stopped scheduler says nothing): the
      // schedule stays due.
      if (!stale()) deps.notify(`Scheduled SEO audit for ${label(project)} was cancelled.`, "warning");
      return;
    }
    if (!stale()) deps.ran?.({ ...run, ok: true });
  } catch (error) {
    if (!stale()) deps.notify(error_text(error, "Scheduled SEO audit failed"), "error");
  }
}
