// The roads the page's analyses take out of the page: the core's encrypted
// rule cache and findings intake, and the gateway paths of the rule
// evaluation and the search-evidence analyses. Each adapter only forwards;
// the rules live in analysis/.
import { findings_sink } from "../analysis/findings";
import { create_rule_loader, type EvaluationDeps, type EvaluationPage, type EvaluationReply, type RuleLoader } from "../analysis/seo_rules";
import type { AlgorithmUpdate, UpdateImpact, UpdateReviewDeps } from "../analysis/search_evidence";
import type { GrowthDeps, SerpReply } from "../analysis/ai_growth";
import type { RequirementFindingInput } from "../records";
import { TOKEN_KEY } from "../transport/keys";
import { call, gateway, json_body } from "./call";

// ---- Core commands

export const load_rule_cache = async (): Promise<string> => (await call("load_local_seo_rule_cache", {})) ?? "";
export const save_rule_cache = (payload: string) => call("save_local_seo_rule_cache", { payload });

export const sync_analysis_findings = (args: { projectId: string; findings: RequirementFindingInput[] }) => call("sync_analysis_findings", args);

// One project's findings sender: one call per batch, nothing without a project.
export const project_findings_sender = (projectId: string | number | null | undefined) => findings_sink(projectId, sync_analysis_findings);

// ---- Session and storage

export const session_token = (): string | null => localStorage.getItem(TOKEN_KEY);

// ---- Gateway paths

// Background reads: a failure is the caller's to handle, never a notice.
const quiet = { silent: true } as const;

export const fetch_seo_rules = () => gateway<unknown>("/seo/rules?executionMode=local&status=executable", quiet);

export const post_seo_evaluation = (body: { projectId: number; pages: EvaluationPage[] }) =>
  gateway<EvaluationReply>("/seo/evaluations", { ...json_body("POST", body), silent: true });

export const get_algorithm_updates = () => gateway<{ updates?: AlgorithmUpdate[] }>("/algorithm/updates", quiet);

export const get_algorithm_impact = (property: string, updateId: string) =>
  gateway<UpdateImpact>(`/algorithm/impact?${new URLSearchParams({ property, incident: updateId })}`, quiet);

export const serp_search = (seed: string) =>
  gateway<SerpReply>(`/serp/search?${new URLSearchParams({ q: seed, country: "us", language: "en", device: "desktop", limit: "10", singlePage: "1" })}`, quiet);

export const ga4_data = (property: string) =>
  gateway<{ rows?: unknown[] }>(`/integrations/google/data?${new URLSearchParams({ service: "ga4", property })}`, quiet);

export const post_content_opportunities = (body: Record<string, unknown>) =>
  gateway<{ opportunities?: unknown }>("/ai/content-opportunities", { ...json_body("POST", body), silent: true });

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
  return { get_updates: get_algorithm_updates, get_impact: get_algorithm_impact, send_findings: project_findings_sender(projectId), now: Date.now };
}

export function growth_deps(projectId: string | number): GrowthDeps {
  return {
    serp_search,
    ga4_data,
    post_opportunities: post_content_opportunities,
    send_findings: project_findings_sender(projectId),
    storage: localStorage,
    now: Date.now,
  };
}
