// The complete SEO analysis: one run at a time in the whole page. A run
// gathers the project's crawl evidence (the live rows of a running or paused
// job, else the newest stored crawl, else a fresh background crawl), files
// every kind of finding with the core, and posts one consolidated report to
// the gateway. Its progress is one published state that any view (and the
// scheduler) can follow.
//
//   start_pipeline(project, autopilot, signal) — starts a run, or answers
//     the running state when one is going; resolves with the final state or
//     rejects with the error that ended the run (`Cancelled` when cancelled).
//   cancel_pipeline() — cancels the run going: it ends before its next step
//     (a crawl read or a crawl wait at once), having sent no further
//     findings and posted no report.
//   subscribe_pipeline(listener) — called at once and on every change;
//     answers the unsubscribe function.
//
// A run is the table STEPS (each step's name, what it runs and which
// steps' results it needs) walked by run_steps. `create_pipeline(deps)`
// builds an instance over other roads (tests).

import { count_text } from "../lib/text";
import {
  AGENT_PATHS,
  agent_file_finding,
  agent_file_missing,
  agent_file_url,
  crawl_progress,
  crawler_access_finding,
  crawling_percent,
  reading_percent,
  lighthouse_figures,
  new_summary_tally,
  NO_CANNIBALIZATION_FINDING,
  performance_findings,
  report_html,
  tallied_summary,
  tally_rows,
  type CrawlSource,
  type CrawlSummary,
} from "../analysis/complete_analysis";
import { with_https_prefix } from "../analysis/domains";
import { ANALYSED_ROW_FIELDS, type AnalysedRow } from "../analysis/pages";
import { findings_sink, type SyncFindings } from "../analysis/findings";
import { analyze_ai_growth, type GrowthDeps } from "../analysis/ai_growth";
import { cannibalization_findings, review_update_impact, type KeywordRow, type UpdateReviewDeps } from "../analysis/search_evidence";
import { evaluate_seo_rules, type EvaluationDeps, type EvaluationResult } from "../analysis/seo_rules";
import * as analysis_api from "../api/analysis";
import * as crawl_jobs from "../api/crawl_jobs";
import * as crawls from "../api/crawls";
import { start_default_crawl } from "./crawl_defaults";
import { inspect_indexer_access, inspect_url_html } from "../api/crawl_tools";
import { run_local_audit } from "../api/lighthouse";
import { create_report } from "../api/reports";
import { search_console_keywords } from "../api/search";
import { load_settings } from "../api/settings";
import { list_prompts, run_prompt, type VisibilityPrompt } from "../api/visibility";
import { error_status, error_text } from "../lib/errors";
import { Cancelled, is_cancelled, progress_text, yield_to_page, type ReadProgress } from "../lib/pages";
import { sleep, wait_until } from "../lib/poll";
import type { CrawlJobStatus, CrawlRow, HtmlInspection, IndexerAccess, RequirementFindingInput, StoredIssueGroup, StoredRecommendation } from "../records";
import { read_crawl_fields } from "./crawl_fields";
import { forget_signature } from "./requirement_signatures";
import { job_under_way } from "../analysis/job_state";

export type { CrawlSummary };

// A stored crawl's rows are read with the fields the run analyses (the live
// rows of a running crawl come whole).
type PipelineRow = AnalysedRow;

export interface PipelineProject {
  id: number | string;
  name?: string;
  domain?: string;
}

export interface PipelineState {
  projectId: string;
  running: boolean;
  progress: number;
  stage: string;
  error: string | null;
  reportId: string | number | null;
  summary: CrawlSummary | null;
  aiMode: "ai" | "static" | null;
}

export type PipelineListener = (state: PipelineState) => void;

export const STAGES = {
  preparing: "Preparing complete project analysis…",
  checking: "Checking current and saved crawl evidence…",
  live: (state: string, n: number) => `Using current ${state} crawl snapshot · ${count_text(n, "URL")}`,
  saved: (n: number) => `Using existing crawl · ${count_text(n, "URL")}`,
  starting: "No saved crawl found · starting background crawl…",
  crawling: (n: number) => `Crawling website · ${count_text(n, "URL")} collected`,
  analysing: "Analyzing technical, content and linking evidence…",
  audited: "Audit complete",
  rules: "Evaluating crawler evidence against executable SEO rules…",
  access: "Checking Requirements and crawler access…",
  lighthouse: "Running local Lighthouse performance analysis…",
  search: "Loading search-position and traffic evidence…",
  update: "Comparing URL performance around the latest Google update…",
  growth: "Generating one consolidated AI SEO growth analysis…",
  incomplete: "AI evidence is incomplete · continuing with static analysis…",
  agents: "Auditing agent-readable resources…",
  visibility: "Running AI visibility analyses…",
  materializing: "Materializing issues and repair recommendations…",
  report: "Generating consolidated evidence report…",
  doneAi: "AI analysis complete · issues, recommendations and report are ready.",
  doneStatic: "Standard analysis complete · issues and report are ready.",
  failed: "Analysis failed",
  reading: (progress: ReadProgress) => `Reading the latest crawl… ${progress_text(progress)}`,
  cancelling: "Cancelling analysis…",
  cancelled: "Analysis cancelled",
} as const;

// The gateway's answer to a growth analysis that lacks the evidence it needs.
const EVIDENCE_INCOMPLETE_STATUS = 422;

export const CRAWL_FAILED = "Background crawl failed";
export const NO_SAVED_EVIDENCE = "The crawl did not produce saved evidence.";
export const CRAWL_LIMIT = 10_000;
export const CRAWL_POLL_ROUNDS = 720;
export const CRAWL_POLL_MS = 1_000;
// The rows the crawl summary tallies in one task.
export const SUMMARY_RUN = 5_000;
// An Autopilot report carries its findings' URLs in its data: every one
// while its groups count at most this many in all, else each group's first
// share of it (with its count). Over a large crawl every list would make a
// report far larger than the gateway takes (tens of megabytes).
export const REPORT_URL_BUDGET = 20_000;

// The URL limit an Autopilot report reads its groups with (null: every
// URL), from the groups read with their counts.
export function report_url_limit(groups: readonly StoredIssueGroup[]): number | null {
  const reported = groups.filter((g) => g.status !== "ignored");
  const total = reported.reduce((sum, g) => sum + (Number(g.count) || 0), 0);
  return total <= REPORT_URL_BUDGET ? null : Math.max(1, Math.floor(REPORT_URL_BUDGET / reported.length));
}

// How a stored crawl's rows are read: a cancel between runs of rows, and how
// far the read has come after each run.
export interface CrawlRead {
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

// The roads a run takes; the page's own are `page_pipeline_deps()`.
export interface PipelineDeps {
  core: {
    get_crawl_job: (projectId: string) => Promise<CrawlJobStatus | null>;
    get_live_crawl_rows: (projectId: string) => Promise<CrawlRow[]>;
    // The fields the run reads of the newest stored crawl's rows (null or
    // none without one), and of a crawl's rows.
    read_latest_rows: (projectId: string, read?: CrawlRead) => Promise<PipelineRow[] | null>;
    start_crawl_job: (projectId: string, startUrl: string, limit: number) => Promise<unknown>;
    read_rows: (crawlId: number, read?: CrawlRead) => Promise<PipelineRow[]>;
    // The issue groups of the project's newest stored crawl, each with every
    // URL or at most `urlLimit` of them (null: every one).
    latest_issue_groups: (projectId: string, urlLimit: number | null) => Promise<StoredIssueGroup[]>;
    list_recommendations: (projectId: string) => Promise<StoredRecommendation[]>;
    sync_analysis_findings: SyncFindings;
    inspect_indexer_access: (startUrl: string) => Promise<IndexerAccess>;
    inspect_url_html: (url: string) => Promise<HtmlInspection>;
    run_local_lighthouse: (projectId: string, url: string) => Promise<unknown>;
  };
  gateway: {
    load_settings: () => Promise<Record<string, unknown>>;
    keyword_rows: (property: string) => Promise<{ rows?: unknown[] }>;
    visibility_prompts: () => Promise<VisibilityPrompt[]>;
    run_visibility_prompt: (id: number | string) => Promise<unknown>;
    post_report: (report: { projectId: number; name: string; content: string }) => Promise<{ id?: string | number } | null>;
  };
  // The analyses of the rule evaluation and the search evidence, given the
  // project's findings sender.
  evaluation: (send: EvaluationDeps["send_findings"]) => EvaluationDeps;
  update_review: (send: UpdateReviewDeps["send_findings"]) => UpdateReviewDeps;
  growth: (send: GrowthDeps["send_findings"]) => GrowthDeps;
  // After the crawler-access batch: the Requirements view files its twelve again.
  forget_requirement_signature: (projectId: string) => void;
  sleep: (ms: number) => Promise<void>;
  // The local date and time of the report's name and text.
  local_time: () => string;
}

export interface Pipeline {
  // `signal` cancels the run it starts (not one already going).
  start: (project: PipelineProject, autopilot?: boolean, signal?: AbortSignal) => Promise<PipelineState>;
  // Cancels the run going, if any: it ends before its next step (a crawl
  // read or a crawl wait at once), posts no report and says "Analysis
  // cancelled".
  cancel: () => void;
  subscribe: (listener: PipelineListener) => () => void;
  state: () => PipelineState;
}

export const IDLE_STATE: PipelineState = {
  projectId: "",
  running: false,
  progress: 0,
  stage: "",
  error: null,
  reportId: null,
  summary: null,
  aiMode: null,
};

const text_of = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

// ---- The steps of a run

export type StepName = "crawl" | "rules" | "access" | "lighthouse" | "search" | "update" | "growth" | "agents" | "visibility" | "materialize" | "report";

// One run: its project, its roads and what its steps have gathered so far
// (each field holds its default until the step that fills it has run).
export interface Run {
  project: PipelineProject;
  autopilot: boolean;
  projectId: string;
  domain: string;
  site: string;
  deps: PipelineDeps;
  signal: AbortSignal;
  publish: (patch: Partial<PipelineState>) => void;
  send: (findings: RequirementFindingInput[]) => Promise<unknown>;
  summary: CrawlSummary | null;
  rows: PipelineRow[];
  auditFindings: EvaluationResult["findings"];
  gscProperty: string;
  ga4Property: string;
  keywordRows: KeywordRow[];
  cannibalizationGroups: number;
  review: { affectedCount: number; updateName: string };
  aiMode: "ai" | "static";
  opportunities: number;
  recommendations: StoredRecommendation[];
  groups: StoredIssueGroup[];
  // The groups' URL lists were read cut short.
  urlsCut: boolean;
  reportId: string | number | null;
}

export interface Step {
  name: StepName;
  // The steps whose results this one reads.
  needs: readonly StepName[];
  // Whether the step runs at all (default: always).
  when?: (run: Run) => boolean;
  // What is published as the step begins (none: the step publishes its own).
  begin?: (run: Run) => Partial<PipelineState>;
  // A failure of an optional step never ends the run.
  optional?: boolean;
  run: (run: Run) => Promise<void>;
}

const at = (progress: number, stage: string) => () => ({ progress, stage });

// Live rows of a running or paused job, else the newest stored crawl, else a
// fresh background crawl; then the crawl summary.
async function crawl_evidence(run: Run): Promise<void> {
  const { core } = run.deps;
  const stage = (percent: number, text: string) => run.publish({ progress: crawl_progress(percent), stage: text });
  const read: CrawlRead = {
    signal: run.signal,
    onProgress: (done, total) => stage(reading_percent(done, total), STAGES.reading({ done, total })),
  };
  stage(5, STAGES.checking);
  let rows: PipelineRow[] | null = null;
  let source: CrawlSource = "live";
  const job = await core.get_crawl_job(run.projectId);
  if (job && job_under_way(job.state) && job.urlCount > 0) {
    const live = await core.get_live_crawl_rows(run.projectId);
    if (live.length) {
      rows = live;
      stage(78, STAGES.live(job.state, live.length));
    }
  }
  if (!rows) {
    const latest = await core.read_latest_rows(run.projectId, read);
    if (latest && latest.length) {
      rows = latest;
      source = "saved";
      stage(78, STAGES.saved(latest.length));
    }
  }
  if (!rows) {
    stage(5, STAGES.starting);
    source = "fresh";
    rows = await fresh_crawl(run, read);
  }
  stage(84, STAGES.analysing);
  run.summary = await summarise(rows, source, run.signal);
  run.rows = rows;
  stage(100, STAGES.audited);
}

// The crawl summary a run of SUMMARY_RUN rows at a time, the page's other
// work between runs (over 100,000 rows it took up to a quarter second at once).
async function summarise(rows: PipelineRow[], source: CrawlSource, signal: AbortSignal): Promise<CrawlSummary> {
  const tally = new_summary_tally();
  for (let from = 0; from < rows.length; from += SUMMARY_RUN) {
    if (from > 0) {
      await yield_to_page();
      if (signal.aborted) throw new Cancelled();
    }
    tally_rows(tally, rows, from, Math.min(rows.length, from + SUMMARY_RUN));
  }
  return tallied_summary(tally, rows, source);
}

async function fresh_crawl(run: Run, read: CrawlRead): Promise<PipelineRow[]> {
  const { core } = run.deps;
  await core.start_crawl_job(run.projectId, run.site, CRAWL_LIMIT);
  let crawlId: number | null = null;
  await wait_until(
    () => core.get_crawl_job(run.projectId),
    (job) => {
      if (!job) return false;
      crawlId = job.crawlId ?? null;
      run.publish({ progress: crawl_progress(crawling_percent(job.urlCount)), stage: STAGES.crawling(job.urlCount) });
      if (job.state === "failed") throw new Error(job.error || CRAWL_FAILED);
      return job.state === "completed" || job.state === "stopped";
    },
    { intervalMs: CRAWL_POLL_MS, rounds: CRAWL_POLL_ROUNDS, sleep: run.deps.sleep, signal: run.signal },
  );
  if (crawlId === null) throw new Error(NO_SAVED_EVIDENCE);
  return core.read_rows(crawlId, read);
}

// In run order. A step's stage and progress are published as it begins; a
// failure of a step that is not optional ends the run.
export const STEPS: readonly Step[] = [
  { name: "crawl", needs: [], run: crawl_evidence },
  {
    name: "rules",
    needs: ["crawl"],
    begin: (run) => ({ summary: run.summary, progress: 58, stage: STAGES.rules }),
    run: async (run) => {
      run.auditFindings = (await evaluate_seo_rules(run.projectId, run.rows, run.deps.evaluation(run.send))).findings;
    },
  },
  {
    // The Requirements view files its twelve again later.
    name: "access",
    needs: [],
    begin: at(60, STAGES.access),
    run: async (run) => {
      const access = await run.deps.core.inspect_indexer_access(run.site);
      await run.send([crawler_access_finding(access)]);
      run.deps.forget_requirement_signature(run.projectId);
    },
  },
  {
    name: "lighthouse",
    needs: [],
    begin: at(68, STAGES.lighthouse),
    optional: true,
    run: async (run) => {
      const figures = lighthouse_figures(await run.deps.core.run_local_lighthouse(run.projectId, run.site));
      await run.send(performance_findings(figures, run.site));
    },
  },
  {
    // Search Console evidence (its rows are optional) and cannibalization.
    name: "search",
    needs: ["crawl"],
    begin: at(77, STAGES.search),
    run: async (run) => {
      const settings = await run.deps.gateway.load_settings();
      run.gscProperty = text_of(settings.gscProperty);
      run.ga4Property = text_of(settings.ga4Property);
      if (run.gscProperty) {
        try {
          const reply = await run.deps.gateway.keyword_rows(run.gscProperty);
          run.keywordRows = Array.isArray(reply?.rows) ? (reply.rows as KeywordRow[]) : [];
        } catch {
          run.keywordRows = [];
        }
      }
      const cannibalization = cannibalization_findings(run.keywordRows, run.rows);
      run.cannibalizationGroups = cannibalization.length;
      await run.send(cannibalization.length ? cannibalization : [NO_CANNIBALIZATION_FINDING]);
    },
  },
  {
    // The latest search update.
    name: "update",
    needs: ["search"],
    when: (run) => Boolean(run.gscProperty),
    begin: at(80, STAGES.update),
    optional: true,
    run: async (run) => {
      run.review = await review_update_impact(run.gscProperty, run.deps.update_review(run.send));
    },
  },
  {
    // A growth analysis that waits for complete evidence (the gateway's 422)
    // says so; other failures pass unsaid.
    name: "growth",
    needs: ["crawl", "rules", "search"],
    begin: at(81, STAGES.growth),
    run: async (run) => {
      try {
        const list = await analyze_ai_growth(
          {
            projectId: run.projectId,
            domain: run.domain,
            settings: { gscProperty: run.gscProperty, ga4Property: run.ga4Property },
            keywordRows: run.keywordRows,
            crawlRows: run.rows,
            auditFindings: run.auditFindings,
          },
          run.deps.growth(run.send),
        );
        run.opportunities = list.length;
        run.aiMode = list.length ? "ai" : "static";
      } catch (error) {
        if (error_status(error) === EVIDENCE_INCOMPLETE_STATUS) run.publish({ aiMode: "static", progress: 82, stage: STAGES.incomplete });
      }
    },
  },
  {
    name: "agents",
    needs: [],
    begin: at(82, STAGES.agents),
    run: async (run) => {
      const files = await Promise.all(
        AGENT_PATHS.map(async (path) => {
          const url = agent_file_url(run.domain, path);
          const inspection = await run.deps.core.inspect_url_html(url).catch(() => null);
          return agent_file_finding(path, url, agent_file_missing(inspection));
        }),
      );
      await run.send(files);
    },
  },
  {
    // The AI visibility prompts of this project.
    name: "visibility",
    needs: [],
    begin: at(87, STAGES.visibility),
    optional: true,
    run: async (run) => {
      const { gateway } = run.deps;
      const prompts = await gateway.visibility_prompts();
      const mine = (Array.isArray(prompts) ? prompts : []).filter((p) => String(p.projectId) === run.projectId && p.enabled !== false);
      await Promise.all(mine.map((p) => gateway.run_visibility_prompt(p.id).catch(() => undefined)));
    },
  },
  {
    // What the core made of it all.
    name: "materialize",
    needs: [],
    begin: at(92, STAGES.materializing),
    run: async (run) => {
      const { core } = run.deps;
      // The report counts each group's URLs; only an Autopilot report carries
      // them, in its data, read once their counts are known. Otherwise their
      // lists (megabytes over a large crawl) stay in the core.
      [run.recommendations, run.groups] = await Promise.all([core.list_recommendations(run.projectId), core.latest_issue_groups(run.projectId, 0)]);
      if (!run.autopilot) return;
      const urlLimit = report_url_limit(run.groups);
      run.groups = await core.latest_issue_groups(run.projectId, urlLimit);
      run.urlsCut = urlLimit !== null;
    },
  },
  {
    name: "report",
    needs: ["crawl", "search", "growth", "materialize"],
    begin: at(96, STAGES.report),
    run: async (run) => {
      const when = run.deps.local_time();
      const content = report_html({
        projectName: text_of(run.project.name),
        generatedAt: when,
        autopilot: run.autopilot,
        aiMode: run.aiMode === "ai",
        rows: run.rows.length,
        groups: run.groups,
        recommendations: run.recommendations,
        opportunities: run.opportunities,
        keywordRows: run.keywordRows.length,
        cannibalizationGroups: run.cannibalizationGroups,
        affectedByUpdate: run.review.affectedCount,
        updateName: run.review.updateName,
        urlsCut: run.urlsCut,
      });
      const name = `${run.autopilot ? "SEO Autopilot" : "Complete SEO Analysis"} — ${when}`;
      const saved = await run.deps.gateway.post_report({ projectId: Number(run.project.id), name, content });
      run.reportId = saved?.id ?? null;
    },
  },
];

// Runs the steps in order; a cancel ends the run before the next step.
export async function run_steps(steps: readonly Step[], run: Run): Promise<void> {
  const done = new Set<StepName>();
  for (const step of steps) {
    if (run.signal.aborted) throw new Cancelled();
    const missing = step.needs.find((need) => !done.has(need));
    if (missing) throw new Error(`The analysis step ${step.name} needs ${missing} first`);
    if (step.when && !step.when(run)) continue;
    if (step.begin) run.publish(step.begin(run));
    try {
      await step.run(run);
    } catch (error) {
      if (!step.optional || is_cancelled(error)) throw error;
    }
    done.add(step.name);
  }
  if (run.signal.aborted) throw new Cancelled();
}

export function create_pipeline(deps: PipelineDeps): Pipeline {
  let state: PipelineState = { ...IDLE_STATE };
  let current: AbortController | null = null;
  const listeners = new Set<PipelineListener>();

  const publish = (patch: Partial<PipelineState>) => {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener(state);
  };

  async function start(project: PipelineProject, autopilot = false, signal?: AbortSignal): Promise<PipelineState> {
    if (state.running) return state;
    const projectId = String(project.id);
    const domain = text_of(project.domain);
    const controller = new AbortController();
    current = controller;
    const cancel = () => controller.abort();
    signal?.addEventListener("abort", cancel);
    if (signal?.aborted) cancel();
    publish({ projectId, running: true, progress: 1, stage: STAGES.preparing, error: null, reportId: null, summary: null, aiMode: null });
    const run: Run = {
      project,
      autopilot,
      projectId,
      domain,
      site: with_https_prefix(domain),
      deps,
      signal: controller.signal,
      publish,
      send: findings_sink(projectId, deps.core.sync_analysis_findings),
      summary: null,
      rows: [],
      auditFindings: [],
      gscProperty: "",
      ga4Property: "",
      keywordRows: [],
      cannibalizationGroups: 0,
      review: { affectedCount: 0, updateName: "" },
      aiMode: "static",
      opportunities: 0,
      recommendations: [],
      groups: [],
      urlsCut: false,
      reportId: null,
    };
    try {
      await run_steps(STEPS, run);
      publish({
        running: false,
        progress: 100,
        aiMode: run.aiMode,
        reportId: run.reportId,
        stage: run.aiMode === "ai" ? STAGES.doneAi : STAGES.doneStatic,
      });
      return state;
    } catch (error) {
      if (is_cancelled(error) || controller.signal.aborted) {
        publish({ running: false, stage: STAGES.cancelled, error: null });
        throw error instanceof Cancelled ? error : new Cancelled();
      }
      const message = error_text(error, STAGES.failed);
      publish({ running: false, stage: STAGES.failed, error: message });
      throw error instanceof Error ? error : new Error(message);
    } finally {
      signal?.removeEventListener("abort", cancel);
      if (current === controller) current = null;
    }
  }

  function cancel(): void {
    if (!current || current.signal.aborted) return;
    current.abort();
    publish({ stage: STAGES.cancelling });
  }

  function subscribe(listener: PipelineListener): () => void {
    listeners.add(listener);
    listener(state);
    return () => {
      listeners.delete(listener);
    };
  }

  return { start, cancel, subscribe, state: () => state };
}

// ---- The page's one pipeline

export function page_pipeline_deps(): PipelineDeps {
  return {
    core: {
      get_crawl_job: crawl_jobs.get_crawl_job,
      get_live_crawl_rows: crawl_jobs.get_live_crawl_rows,
      read_latest_rows: async (projectId, read) => {
        const [newest] = await crawls.list_crawl_views(projectId);
        return newest ? read_crawl_fields(newest.id, ANALYSED_ROW_FIELDS, read) : null;
      },
      start_crawl_job: (projectId, startUrl, limit) => start_default_crawl(projectId, startUrl, limit),
      read_rows: (crawlId, read) => read_crawl_fields(crawlId, ANALYSED_ROW_FIELDS, read),
      latest_issue_groups: async (projectId, urlLimit) => {
        const [newest] = await crawls.list_crawl_views(projectId);
        return newest ? crawls.load_crawl_issue_groups(projectId, newest.id, urlLimit) : [];
      },
      // The report names each recommendation and counts its URLs: their
      // lists (megabytes over a large crawl) stay in the core.
      list_recommendations: (projectId) => crawls.list_recommendations(projectId, 0),
      sync_analysis_findings: analysis_api.sync_analysis_findings,
      inspect_indexer_access,
      inspect_url_html: (url) => inspect_url_html(url, false),
      run_local_lighthouse: (projectId, url) => run_local_audit(projectId, url, false, "mobile"),
    },
    gateway: {
      load_settings: () => load_settings(),
      keyword_rows: search_console_keywords,
      visibility_prompts: list_prompts,
      run_visibility_prompt: run_prompt,
      post_report: (report) => create_report(report) as Promise<{ id?: string | number } | null>,
    },
    evaluation: (send) => ({ ...analysis_api.evaluation_deps(""), send_findings: send }),
    update_review: (send) => ({ ...analysis_api.update_review_deps(""), send_findings: send }),
    growth: (send) => ({ ...analysis_api.growth_deps(""), send_findings: send }),
    forget_requirement_signature: forget_signature,
    sleep,
    local_time: () => new Date().toLocaleString(),
  };
}

let page_pipeline: Pipeline | null = null;

function the_pipeline(): Pipeline {
  page_pipeline ??= create_pipeline(page_pipeline_deps());
  return page_pipeline;
}

// Starts the complete analysis of the gateway project; `autopilot` marks a
// run the scheduler started (its report is named "SEO Autopilot"). While a
// run is going, answers its current state and starts nothing. `signal`
// cancels the run it starts.
export function start_pipeline(project: PipelineProject, autopilot = false, signal?: AbortSignal): Promise<PipelineState> {
  return the_pipeline().start(project, autopilot, signal);
}

// Cancels the run going, whoever started it.
export function cancel_pipeline(): void {
  the_pipeline().cancel();
}

export function subscribe_pipeline(listener: PipelineListener): () => void {
  return the_pipeline().subscribe(listener);
}
