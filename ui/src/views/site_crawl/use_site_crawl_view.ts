// The Site Crawl view's state, shared by both halves through the context:
// opening the project with its site and the account's crawl settings, the
// crawl list and extraction schemas, the project's crawl job polled every
// 700 ms and followed through the "crawl-job-finished" event, the elapsed
// clock, starting and controlling a crawl. A finished job's crawl becomes
// the one on show, once per job.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { control_crawl_job, on_crawl_job_finished, start_crawl_job } from "../../api/crawl_jobs";
import { list_extraction_schemas } from "../../api/extraction_schemas";
import { load_settings } from "../../api/settings";
import { useAsync, usePoll } from "../../hooks";
import { error_text } from "../../lib/errors";
import type { CrawlJobEvent } from "../../records";
import { drop_crawl_results } from "../../api/transport/cache";
import { SESSION_KEYS } from "../../lib/keys";
import { load_crawl_views, load_projects } from "../../services/loaders";
import { CRAWL_TABS, initial_site_crawl_state, type SiteCrawlContextValue, type SiteCrawlState } from "./context";
import { build_crawl_options, form_from_settings, initial_crawl_form, type CrawlForm } from "../../analysis/crawl_form";
import { choose_crawl, start_refusal, started_job } from "./crawl_job";
import { elapsed_since } from "./crawl_job";
import { is_active, job_changed, progress_changed, start_crawl_poll, type PollAnswer } from "./crawl_poll";
import { add_live_rows, live_offset } from "./live_facets";

type Change = Partial<SiteCrawlState> | ((state: SiteCrawlState) => Partial<SiteCrawlState>);

// The tab and issue filter handed over by another view (removed once the
// view has opened).
function read_hand_over(): Pick<SiteCrawlState, "tab" | "issueFilter"> {
  const tab = sessionStorage.getItem(SESSION_KEYS.reviewTab);
  const issue = sessionStorage.getItem(SESSION_KEYS.reviewIssue);
  return {
    tab: tab && (CRAWL_TABS as readonly string[]).includes(tab) ? tab : "Internal",
    issueFilter: issue || "all",
  };
}

export function useSiteCrawlView(selectedProject: string) {
  const [state, setState] = useState<SiteCrawlState>(() => ({ ...initial_site_crawl_state(), ...read_hand_over() }));
  const [form, setForm] = useState<CrawlForm>(initial_crawl_form);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const current = useRef(state);
  current.current = state;
  // The jobs whose crawl was chosen already: each is chosen once, even when a
  // poll answer that left before a later job's finished event arrives after it.
  const handledJobs = useRef(new Set<string>());
  const starting = useRef(false);

  const update = useCallback((change: Change) => {
    setState((s) => ({ ...s, ...(typeof change === "function" ? change(s) : change) }));
  }, []);
  const report = useCallback((error: unknown) => update({ error: error_text(error) }), [update]);
  // A failed poll's text leaves the error line once a poll succeeds again.
  const pollError = useRef("");
  const reportPoll = useCallback(
    (error: unknown) => {
      pollError.current = error_text(error);
      update({ error: pollError.current });
    },
    [update],
  );

  useEffect(() => {
    sessionStorage.removeItem(SESSION_KEYS.reviewTab);
    sessionStorage.removeItem(SESSION_KEYS.reviewIssue);
  }, []);

  const reloadCrawlViews = useCallback(
    async (force = false, prefer = "") => {
      const projectId = current.current.projectId;
      if (!projectId) return;
      try {
        const views = await load_crawl_views(projectId, force);
        if (current.current.projectId !== projectId) return;
        update((s) => ({ crawlViews: views, selectedCrawlId: choose_crawl(views, prefer, s.selectedCrawlId) }));
      } catch (error) {
        report(error);
      }
    },
    [update, report],
  );

  // A finished job's crawl becomes the one on show.
  const show_finished_crawl = useCallback(
    (projectId: string, crawlId: number | string) => {
      drop_crawl_results(projectId);
      update({ page: 1 });
      void reloadCrawlViews(true, String(crawlId));
    },
    [update, reloadCrawlViews],
  );

  // Opening: the project, its site and the account's crawl settings.
  useAsync(() => Promise.allSettled([load_projects(), load_settings()]), [selectedProject], {
    enabled: Boolean(selectedProject),
    onData: ([projects, settings]) => {
      if (projects.status === "rejected") {
        report(projects.reason);
        return;
      }
      const project = projects.value.find((p) => String(p.id) === selectedProject);
      if (!project) {
        update({ projectId: "", projectDomain: "", crawlViews: [], selectedCrawlId: "", rows: [], total: 0 });
        return;
      }
      if (settings.status === "rejected") report(settings.reason);
      setForm(form_from_settings(settings.status === "fulfilled" ? settings.value : null));
      const domain = typeof project.domain === "string" ? project.domain : "";
      update({ projectId: selectedProject, projectDomain: domain, startUrl: domain, crawlSize: "0" });
    },
  });

  const projectId = state.projectId;

  // Then, each on its own: the crawl list and the extraction schemas.
  useEffect(() => {
    if (projectId) void reloadCrawlViews();
  }, [projectId, reloadCrawlViews]);
  const schemas = useAsync(() => list_extraction_schemas(projectId), [projectId], {
    enabled: Boolean(projectId),
    onData: (list) => update({ extractionSchemas: Array.isArray(list) ? list : [] }),
  });
  useEffect(() => {
    if (schemas.error !== undefined) report(schemas.error);
  }, [schemas.error, report]);

  const apply_poll = useCallback(
    ({ job, progress, live, added }: PollAnswer) => {
      const s = current.current;
      const change: Partial<SiteCrawlState> = {};
      const replaced = job_changed(s.jobStatus, job);
      if (replaced) change.jobStatus = job;
      if (progress_changed(s.progress, progress)) change.progress = progress;
      const active = is_active(job);
      // A start under way keeps the view crawling until its job shows up.
      change.crawling = active || starting.current;
      if (active && live) {
        change.rows = live.rows;
        change.total = live.total;
      }
      if (active && added) {
        const counted = add_live_rows(s.liveFacets, added);
        if (counted !== s.liveFacets) change.liveFacets = counted;
      }
      if (pollError.current && s.error === pollError.current) change.error = "";
      pollError.current = "";
      if (replaced && job?.state === "failed") change.error = job.error || "Crawl failed";
      update(change);
      if (job && (job.state === "completed" || job.state === "stopped") && job.crawlId != null && !handledJobs.current.has(job.jobId)) {
        handledJobs.current.add(job.jobId);
        show_finished_crawl(s.projectId, job.crawlId);
      }
    },
    [update, show_finished_crawl],
  );

  // The poll, restarted when the project, page or page size changes.
  useEffect(() => {
    if (!projectId) return;
    return start_crawl_poll({
      projectId,
      page: state.page,
      pageSize: state.pageSize,
      onAnswer: apply_poll,
      onError: reportPoll,
      counted: (jobId) => live_offset(current.current.liveFacets, jobId),
    });
  }, [projectId, state.page, state.pageSize, apply_poll, reportPoll]);

  useEffect(() => {
    if (!projectId) return;
    return on_crawl_job_finished((payload) => {
      const event = payload as CrawlJobEvent;
      if (!event || String(event.projectId) !== projectId) return;
      update({ crawling: false });
      if (!event.success) {
        update({ error: event.error || "Crawl failed" });
      } else if (event.crawlId != null) {
        handledJobs.current.add(event.jobId);
        show_finished_crawl(projectId, event.crawlId);
      }
    });
  }, [projectId, update, show_finished_crawl]);

  // The elapsed clock while crawling.
  const startedAt = state.jobStatus?.startedAt;
  usePoll(
    async () => elapsed_since(startedAt ?? 0),
    (elapsedSeconds) => update({ elapsedSeconds }),
    { enabled: state.crawling && startedAt !== undefined, intervalMs: 1000 },
    [startedAt],
  );

  const start = useCallback(async () => {
    const s = current.current;
    const refusal = start_refusal(s.startUrl, s.projectDomain);
    if (refusal) {
      update({ error: refusal });
      return;
    }
    starting.current = true;
    update({ crawling: true, rows: [], total: 0, liveFacets: null, page: 1, query: "", elapsedSeconds: 0, error: "" });
    const options = build_crawl_options(form, s.renderMode, s.extractionSchemas);
    try {
      const jobId = await start_crawl_job(s.projectId, { startUrl: s.startUrl, limit: Number(s.crawlSize) || 0, options });
      update({ jobStatus: started_job(jobId, s.projectId, s.startUrl) });
    } catch (error) {
      update({ crawling: false, error: error_text(error) });
    } finally {
      starting.current = false;
    }
  }, [form, update]);

  const control = useCallback(
    async (action: "pause" | "resume" | "stop") => {
      try {
        const status = await control_crawl_job(current.current.projectId, action);
        update(action === "stop" ? { jobStatus: status, crawling: false } : { jobStatus: status });
      } catch (error) {
        report(error);
      }
    },
    [update, report],
  );

  const context = useMemo<SiteCrawlContextValue>(() => ({ state, update, reloadCrawlViews }), [state, update, reloadCrawlViews]);

  return { state, update, context, form, setForm, settingsOpen, setSettingsOpen, report, start, control };
}
