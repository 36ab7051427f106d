// The roads the page's analyses take out of the page: the core's encrypted
// rule cache and findings intake, the gateway's rules and their evaluation
// (/seo), and the dependencies of the search-evidence analyses, built from
// the resource modules. Each adapter only forwards; the rules live in
// analysis/.
import { findings_sink } from "../analysis/findings";
import {
  create_rule_loader,
  type EvaluationDeps,
  type EvaluationPage,
  type EvaluationReply,
  type RuleLoader,
  type ServiceFinding,
} from "../analysis/seo_rules";
import type { UpdateReviewDeps } from "../analysis/search_evidence";
import type { GrowthDeps } from "../analysis/ai_growth";
import type { RequirementFindingInput } from "../records";
import { TOKEN_KEY } from "../lib/keys";
import { list, record, str } from "../lib/read";
import { content_opportunities } from "./ai";
import { list_algorithm_updates, load_update_impact } from "./algorithm";
import { QUIET, call, gateway, json_body } from "./call";
import { analytics_rows } from "./search";
import { US_DESKTOP, search_serp } from "./serp";

// ---- Core commands

export const load_rule_cache = async (): Promise<string> => (await call("load_local_seo_rule_cache", {})) ?? "";
export const save_rule_cache = (payload: string) => call("save_local_seo_rule_cache", { payload });

export const sync_analysis_findings = (args: { projectId: string; findings: RequirementFindingInput[] }) => call("sync_analysis_findings", args);

// One project's findings sender: one call per batch, nothing without a project.
export const project_findings_sender = (projectId: string | number | null | undefined) => findings_sink(projectId, sync_analysis_findings);

// ---- Session and storage

export const session_token = (): string | null => localStorage.getItem(TOKEN_KEY);

// ---- Gateway paths

// Background work: a failure is the caller's to handle, never a notice. The
// rules stay as sent: the rule loader reads them, as it reads its stored copy.
export const fetch_seo_rules = () => gateway<unknown>("/seo/rules?executionMode=local&status=executable", QUIET);

const texts = (value: unknown): string[] => list(value, (item) => str(item, undefined));

// A finding of the evaluation; one without its code is left out.
const service_finding = (value: unknown): ServiceFinding | undefined => {
  const r = record(value);
  const code = str(r?.code);
  if (!r || !code) return undefined;
  const finding: ServiceFinding = { code, name: str(r.name, code) };
  for (const key of ["severity", "recommendation", "impact"] as const) if (typeof r[key] === "string") finding[key] = r[key];
  const pattern = record(r.fixPattern);
  if (pattern) finding.fixPattern = Array.isArray(pattern.validation) ? { validation: texts(pattern.validation) } : {};
  if (Array.isArray(r.affectedUrls)) finding.affectedUrls = texts(r.affectedUrls);
  return finding;
};

export function read_evaluation_reply(value: unknown): EvaluationReply {
  const r = record(value);
  return { evaluationId: str(r?.evaluationId), findings: list(r?.findings, service_finding) };
}

export const post_seo_evaluation = async (body: { projectId: number; pages: EvaluationPage[] }): Promise<EvaluationReply> =>
  read_evaluation_reply(await gateway<unknown>("/seo/evaluations", { ...QUIET, ...json_body("POST", body) }));

// The search results the growth analysis reads for a cluster's seed.
const seed_results = (seed: string) => search_serp(seed, { ...US_DESKTOP, limit: 10, singlePage: true }, QUIET);

// ---- The page's one rule loader and the analyses' dependencies

let loader: RuleLoader | null = null;

// The loader every caller shares, so its kept copy of the cache is one.
export function rule_loader(): RuleLoader {
  loader ??= create_rule_loader({
    load_cache: load_rule_cache,
    save_cache: save_rule_cache,
    session_token,
    fetch_rules: fetch_seo_rules,
    now: Date.now,
  });
  return loader;
}

// A new page session (sign-out, tests) starts from the cache again.
export function reset_rule_loader(): void {
  loader = null;
}

export function evaluation_deps(projectId: string | number): EvaluationDeps {
  return {
    post_evaluation: post_seo_evaluation,
    send_findings: project_findings_sender(projectId),
    load_seo_rules: () => rule_loader().load_seo_rules(false),
  };
}

export function update_review_deps(projectId: string | number): UpdateReviewDeps {
  return {
    get_updates: () => list_algorithm_updates(),
    get_impact: (property, updateId) => load_update_impact(property, updateId),
    send_findings: project_findings_sender(projectId),
    now: Date.now,
  };
}

export function growth_deps(projectId: string | number): GrowthDeps {
  return {
    serp_search: seed_results,
    ga4_data: (property) => analytics_rows(property),
    post_opportunities: (body) => content_opportunities(body),
    send_findings: project_findings_sender(projectId),
    storage: localStorage,
    now: Date.now,
  };
}
