// The page's clockwork that lives outside any view, wired to the core and
// the gateway: the background loop (monitors, due rank trackers, the rule
// hook) and the scheduler (scheduled crawls and Autopilot audits); the
// update button's model is in use_update_button. Each loop stops when its
// component unmounts; the background loop also starts again when the
// selected project changes or is deleted.
import { useEffect, useReducer } from "react";
import { get_crawl_job } from "../api/crawl_jobs";
import { start_default_crawl } from "../services/crawl_defaults";
import { list_local_monitors, run_local_monitor } from "../api/monitors";
import { list_projects, load_selected_project } from "../api/projects";
import { list_local_rank_trackers, save_local_rank_snapshot } from "../api/rank_trackers";
import { search_serp } from "../api/serp";
import { load_autopilot_measurements, post_autopilot_run } from "../api/autopilot";
import { NOTIFY } from "../api/notice";
import { search_console_keywords } from "../api/search";
import { list_schedules, mark_schedule_run } from "../api/schedules";
import { load_settings } from "../api/settings";
import { useWindowEvent } from "../hooks";
import { announce_schedule_run } from "../lib/events";
import { sleep } from "../lib/poll";
import { EVENTS } from "../lib/keys";
import { notify } from "../lib/notices";
import { start_pipeline } from "../services/pipeline";
import { run_rule_evaluation_hook } from "../services/rule_refresh";
import {
  BACKGROUND_PERIOD_MS,
  SCHEDULER_PERIOD_MS,
  background_run,
  register_scheduler_tasks,
  scheduler_run,
  scheduler_tasks,
  start_loop,
  type BackgroundDeps,
  type SchedulerDeps,
} from "../services/scheduler";

// What the scheduler starts that lives elsewhere in the page: the rule hook
// of the background loop and the complete analysis of a scheduled Autopilot
// audit (its summary's rows feed the Search Console proposals).
register_scheduler_tasks({
  evaluate_rules: run_rule_evaluation_hook,
  run_complete_analysis: async (project, _mode, signal) => ({ summary: (await start_pipeline(project, true, signal)).summary }),
});

const BACKGROUND: BackgroundDeps = {
  now: Date.now,
  refresh_rules: async () => {
    await scheduler_tasks()
      .evaluate_rules()
      .catch(() => undefined);
  },
  load_selected_project,
  list_local_monitors,
  run_local_monitor,
  list_due_rank_trackers: (projectId) => list_local_rank_trackers(projectId, true),
  search_results: (keyword, country, language) => search_serp(keyword, { country, language, device: "desktop" }, NOTIFY),
  save_local_rank_snapshot,
};

const SCHEDULER: SchedulerDeps = {
  now: Date.now,
  sleep,
  notify,
  list_schedules: () => list_schedules(NOTIFY),
  list_projects: () => list_projects(),
  get_crawl_job,
  // A scheduled crawl configures its size and rendering, nothing else.
  start_crawl_job: (projectId, start) => start_default_crawl(projectId, start.startUrl, start.limit, start.options?.renderJavascript ? "javascript" : "static"),
  mark_schedule_run: (id) => mark_schedule_run(id, NOTIFY),
  load_settings: () => load_settings(),
  search_console: (property) => search_console_keywords(property, undefined, false, NOTIFY),
  measurements: (projectId) => load_autopilot_measurements(projectId, NOTIFY),
  post_autopilot_run: (run) => post_autopilot_run(run, NOTIFY),
  tasks: scheduler_tasks,
  ran: announce_schedule_run,
};

export function useBackgroundLoop(): void {
  const [round, restart] = useReducer((n: number) => n + 1, 0);
  useWindowEvent(EVENTS.projectChange, restart);
  useWindowEvent(EVENTS.projectDeleted, restart);
  useEffect(() => start_loop((stale) => background_run(BACKGROUND, stale), BACKGROUND_PERIOD_MS), [round]);
}

export function useScheduler(): void {
  useEffect(() => start_loop((stale, signal) => scheduler_run(SCHEDULER, stale, signal), SCHEDULER_PERIOD_MS), []);
}
