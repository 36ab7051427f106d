// The complete SEO analysis: one run at a time in the whole page. A run
// gathers the project's crawl evidence (the live rows of a running or paused
// job, else the newest stored crawl, else a fresh background crawl), files
// every kind of finding with the core, and posts one consolidated report to
// the gateway. Its progress is one published state that any view (and the
// scheduler) can follow.
//
//   start_pipeline(project, autopilot) — starts a run, or answers the
//     running state when one is going; resolves with the final state or
//     rejects with the error that ended the run.
//   subscribe_pipeline(listener) — called at once and on every change;
//     answers the unsubscribe function.
//
// `create_pipeline(deps)` builds an instance over other roads (tests).

import {
  AGENT_PATHS,
  agent_file_finding,
  agent_file_missing,
  agent_file_url,
  crawl_progress,
  crawl_summary,
  crawler_access_finding,
  crawling_percent,
  lighthouse_figures,
  NO_CANNIBALIZATION_FINDING,
  performance_findings,
  report_html,
  type CrawlSource,
  type CrawlSummary,
} from "../analysis/complete_analysis";
import { with_https_prefix } from "../analysis/domains";
import { ANALYSED_ROW_FIELDS, type AnalysedRow } from "../analysis/pages";
import { findings_sink, type SyncFindings } from "../analysis/findings";
import { analyze_ai_growth, type GrowthDeps } from "../analysis/ai_growth";
import { cannibalization_findings, review_update_impact, type KeywordRow, type UpdateReviewDeps } from "../analysis/search_evidence";
import { evaluate_seo_rules, type EvaluationDeps } from "../analysis/seo_rules";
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
import { error_text } from "../lib/errors";
import type { CrawlJobStatus, CrawlRow, HtmlInspection, IndexerAccess, StoredIssueGroup, StoredRecommendation } from "../records";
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
  live: (state: string, n: number) => `Using current ${state} crawl snapshot · ${n} URLs`,
  saved: (n: number) => `Using existing crawl · ${n} URLs`,
  starting: "No saved crawl found · starting background crawl…",
  crawling: (n: number) => `Crawling website · ${n} URLs collected`,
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
} as const;

export const CRAWL_FAILED = "Background crawl failed";
export const NO_SAVED_EVIDENCE = "The crawl did not produce saved evidence.";
export const CRAWL_LIMIT = 10_000;
export const CRAWL_POLL_ROUNDS = 720;
export const CRAWL_POLL_MS = 1_000;

// The roads a run takes; the page's own are `page_pipeline_deps()`.
export interface PipelineDeps {
  core: {
    get_crawl_job: (projectId: string) => Promise<CrawlJobStatus | null>;
    get_live_crawl_rows: (projectId: string) => Promise<CrawlRow[]>;
    // The fields the run reads of the newest stored crawl's rows (null or
    // none without one), and of a crawl's rows.
    load_latest_crawl: (projectId: string) => Promise<PipelineRow[] | null>;
    start_crawl_job: (projectId: string, startUrl: string, limit: number) => Promise<unknown>;
    load_crawl: (crawlId: number) => Promise<PipelineRow[]>;
    // The issue groups of the project's newest stored crawl.
    latest_issue_groups: (projectId: string) => Promise<StoredIssueGroup[]>;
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
  start: (project: PipelineProject, autopilot?: boolean) => Promise<PipelineState>;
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
const swallow = async (work: () => Promise<unknown>) => {
  try {
    await work();
  } catch {
    // This step's failures never end the run.
  }
};

export function create_pipeline(deps: PipelineDeps): Pipeline {
  let state: PipelineState = { ...IDLE_STATE };
  const listeners = new Set<PipelineListener>();

  const publish = (patch: Partial<PipelineState>) => {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener(state);
  };
  const stage = (progress: number, text: string) => publish({ progress, stage: text });

  async function crawl_evidence(projectId: string, domain: string): Promise<CrawlSummary> {
    const { core } = deps;
    stage(crawl_progress(5), STAGES.checking);
    let rows: PipelineRow[] | null = null;
    let source: CrawlSource = "live";
    const job = await core.get_crawl_job(projectId);
    if (job && job_under_way(job.state) && job.urlCount > 0) {
      const live = await core.get_live_crawl_rows(projectId);
      if (live.length) {
        rows = live;
        stage(crawl_progress(78), STAGES.live(job.state, live.length));
      }
    }
    if (!rows) {
      const latest = await core.load_latest_crawl(projectId);
      if (latest && latest.length) {
        rows = latest;
        source = "saved";
        stage(crawl_progress(78), STAGES.saved(latest.length));
      }
    }
    if (!rows) {
      stage(crawl_progress(5), STAGES.starting);
      source = "fresh";
      rows = await fresh_crawl(projectId, domain);
    }
    stage(crawl_progress(84), STAGES.analysing);
    const summary = crawl_summary(rows, source);
    stage(crawl_progress(100), STAGES.audited);
    return summary;
  }

  async function fresh_crawl(projectId: string, domain: string): Promise<PipelineRow[]> {
    const { core } = deps;
    await core.start_crawl_job(projectId, with_https_prefix(domain), CRAWL_LIMIT);
    let crawlId: number | null = null;
    for (let round = 0; round < CRAWL_POLL_ROUNDS; round++) {
      await deps.sleep(CRAWL_POLL_MS);
      const job = await core.get_crawl_job(projectId);
      if (!job) continue;
      crawlId = job.crawlId ?? null;
      stage(crawl_progress(crawling_percent(job.urlCount)), STAGES.crawling(job.urlCount));
      if (job.state === "failed") throw new Error(job.error || CRAWL_FAILED);
      if (job.state === "completed" || job.state === "stopped") break;
    }
    if (crawlId === null) throw new Error(NO_SAVED_EVIDENCE);
    return core.load_crawl(crawlId);
  }

  async function run(project: PipelineProject, autopilot: boolean): Promise<PipelineState> {
    const projectId = String(project.id);
    const domain = text_of(project.domain);
    const site = with_https_prefix(domain);
    const { core, gateway } = deps;
    const send = findings_sink(projectId, core.sync_analysis_findings);

    // 2. Crawl evidence and its summary.
    const summary = await crawl_evidence(projectId, domain);
    const rows = summary.rows;

    // 3. Executable SEO rules.
    publish({ summary, progress: 58, stage: STAGES.rules });
    const evaluation = await evaluate_seo_rules(projectId, rows, deps.evaluation(send));

    // 4. Crawler access; the Requirements view files its twelve again later.
    stage(60, STAGES.access);
    const access = await core.inspect_indexer_access(site);
    await send([crawler_access_finding(access)]);
    deps.forget_requirement_signature(projectId);

    // 5. Local Lighthouse.
    stage(68, STAGES.lighthouse);
    await swallow(async () => {
      const figures = lighthouse_figures(await core.run_local_lighthouse(projectId, site));
      await send(performance_findings(figures, site));
    });

    // 6. Search Console evidence and cannibalization.
    stage(77, STAGES.search);
    const settings = await gateway.load_settings();
    const gscProperty = text_of(settings.gscProperty);
    let keywordRows: KeywordRow[] = [];
    if (gscProperty) {
      try {
        const reply = await gateway.keyword_rows(gscProperty);
        keywordRows = Array.isArray(reply?.rows) ? (reply.rows as KeywordRow[]) : [];
      } catch {
        keywordRows = [];
      }
    }
    const cannibalization = cannibalization_findings(keywordRows, rows);
    await send(cannibalization.length ? cannibalization : [NO_CANNIBALIZATION_FINDING]);

    // 7. The latest search update.
    let review = { affectedCount: 0, updateName: "" };
    if (gscProperty) {
      stage(80, STAGES.update);
      try {
        review = await review_update_impact(gscProperty, deps.update_review(send));
      } catch {
        review = { affectedCount: 0, updateName: "" };
      }
    }

    // 8. AI growth analysis.
    stage(81, STAGES.growth);
    let aiMode: "ai" | "static" = "static";
    let opportunities = 0;
    try {
      const list = await analyze_ai_growth(
        {
          projectId,
          domain,
          settings: { gscProperty, ga4Property: text_of(settings.ga4Property) },
          keywordRows,
          crawlRows: rows,
          auditFindings: evaluation.findings,
        },
        deps.growth(send),
      );
      opportunities = list.length;
      aiMode = list.length ? "ai" : "static";
    } catch (error) {
      if (/waiting for complete evidence/i.test(error_text(error))) publish({ aiMode: "static", progress: 82, stage: STAGES.incomplete });
    }

    // 9. Agent-readable files.
    stage(82, STAGES.agents);
    const files = await Promise.all(
      AGENT_PATHS.map(async (path) => {
        const url = agent_file_url(domain, path);
        let inspection: HtmlInspection | null = null;
        try {
          inspection = await core.inspect_url_html(url);
        } catch {
          inspection = null;
        }
        return agent_file_finding(path, url, agent_file_missing(inspection));
      }),
    );
    await send(files);

    // 10. AI visibility prompts of this project.
    stage(87, STAGES.visibility);
    await swallow(async () => {
      const prompts = await gateway.visibility_prompts();
      const mine = (Array.isArray(prompts) ? prompts : []).filter((p) => String(p.projectId) === projectId && p.enabled !== false);
      await Promise.all(mine.map((p) => gateway.run_visibility_prompt(p.id).catch(() => undefined)));
    });

    // 11. What the core made of it all.
    stage(92, STAGES.materializing);
    const [recommendations, groups] = await Promise.all([core.list_recommendations(projectId), core.latest_issue_groups(projectId)]);

    // 12. The report.
    stage(96, STAGES.report);
    const when = deps.local_time();
    const content = report_html({
      projectName: text_of(project.name),
      generatedAt: when,
      autopilot,
      aiMode: aiMode === "ai",
      rows: rows.length,
      groups,
      recommendations,
      opportunities,
      keywordRows: keywordRows.length,
      cannibalizationGroups: cannibalization.length,
      affectedByUpdate: review.affectedCount,
      updateName: review.updateName,
    });
    const name = `${autopilot ? "SEO Autopilot" : "Complete SEO Analysis"} — ${when}`;
    const saved = await gateway.post_report({ projectId: Number(project.id), name, content });

    publish({
      running: false,
      progress: 100,
      aiMode,
      reportId: saved?.id ?? null,
      stage: aiMode === "ai" ? STAGES.doneAi : STAGES.doneStatic,
    });
    return state;
  }

  async function start(project: PipelineProject, autopilot = false): Promise<PipelineState> {
    if (state.running) return state;
    publish({
      projectId: String(project.id),
      running: true,
      progress: 1,
      stage: STAGES.preparing,
      error: null,
      reportId: null,
      summary: null,
      aiMode: null,
    });
    try {
      return await run(project, autopilot);
    } catch (error) {
      const message = error_text(error, STAGES.failed);
      publish({ running: false, stage: STAGES.failed, error: message });
      throw error instanceof Error ? error : new Error(message);
    }
  }

  function subscribe(listener: PipelineListener): () => void {
    listeners.add(listener);
    listener(state);
    return () => {
      listeners.delete(listener);
    };
  }

  return { start, subscribe, state: () => state };
}

// ---- The page's one pipeline

export function page_pipeline_deps(): PipelineDeps {
  return {
    core: {
      get_crawl_job: crawl_jobs.get_crawl_job,
      get_live_crawl_rows: crawl_jobs.get_live_crawl_rows,
      load_latest_crawl: async (projectId) => {
        const [newest] = await crawls.list_crawl_views(projectId);
        return newest ? read_crawl_fields(newest.id, ANALYSED_ROW_FIELDS) : null;
      },
      start_crawl_job: (projectId, startUrl, limit) => start_default_crawl(projectId, startUrl, limit),
      load_crawl: (crawlId) => read_crawl_fields(crawlId, ANALYSED_ROW_FIELDS),
      latest_issue_groups: async (projectId) => {
        const [newest] = await crawls.list_crawl_views(projectId);
        return newest ? crawls.load_crawl_issue_groups(projectId, newest.id) : [];
      },
      list_recommendations: crawls.list_recommendations,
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
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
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
// run is going, answers its current state and starts nothing.
export function start_pipeline(project: PipelineProject, autopilot = false): Promise<PipelineState> {
  return the_pipeline().start(project, autopilot);
}

export function subscribe_pipeline(listener: PipelineListener): () => void {
  return the_pipeline().subscribe(listener);
}
