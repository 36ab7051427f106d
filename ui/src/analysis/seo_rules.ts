// SEO-rule evaluation: the rule loader over the core's encrypted rule cache,
// the evaluation of crawl rows on the service gateway, and the silent
// fall-back to evaluating the cached rules here.

import type { RequirementFindingInput } from "../records";
import { page_type, type AnalysedRow, type PageType } from "./pages";
import { condition_holds, type Facts, type RuleCondition } from "./rule_conditions";

export const RULE_SET_SCHEMA_VERSION = 2;
export const RULE_CACHE_FRESH_MS = 86_400_000;
export const EVALUATION_BATCH_SIZE = 300;

export const API_SOURCE = "Audit Rules · API";
export const LOCAL_SOURCE = "Audit Rules · Local";

export interface SeoRule {
  code: string;
  name: string;
  severity?: string;
  confidence?: string;
  recommendation?: string;
  impact?: string;
  applicablePageTypes?: string[];
  condition?: RuleCondition;
  executionMode?: string;
  status?: string;
  detectorId?: string;
  [key: string]: unknown;
}

export interface StoredRuleSet {
  schemaVersion: number;
  savedAt: number;
  rules: SeoRule[];
}

// ---- Stored rule set and loader

// The cache text as a rule set, or null when it is empty or not a valid set.
export function parse_stored_rule_set(text: string): StoredRuleSet | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object") return null;
  const set = value as Partial<StoredRuleSet>;
  if (set.schemaVersion !== RULE_SET_SCHEMA_VERSION) return null;
  if (typeof set.savedAt !== "number" || !Number.isFinite(set.savedAt)) return null;
  if (!Array.isArray(set.rules)) return null;
  return set as StoredRuleSet;
}

export function is_fresh(set: StoredRuleSet, now: number): boolean {
  return now - set.savedAt < RULE_CACHE_FRESH_MS;
}

// The rules this page can run: local, executable, with a detector.
export function executable_rules(list: unknown): SeoRule[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (r): r is SeoRule =>
      r !== null &&
      typeof r === "object" &&
      r.executionMode === "local" &&
      r.status === "executable" &&
      typeof r.detectorId === "string" &&
      r.detectorId !== "",
  );
}

export interface RuleLoaderDeps {
  // `load_local_seo_rule_cache`: the cached text, "" when there is none.
  load_cache: () => Promise<string>;
  // `save_local_seo_rule_cache` {payload}.
  save_cache: (payload: string) => Promise<unknown>;
  // The session token, or null when signed out.
  session_token: () => string | null | undefined;
  // GET /seo/rules?executionMode=local&status=executable
  fetch_rules: () => Promise<unknown>;
  now: () => number;
}

export interface RuleLoader {
  load_seo_rules: (force?: boolean) => Promise<SeoRule[]>;
}

// The gateway answers with the list itself; a reply object holding `rules`
// is read the same way.
function rule_list(reply: unknown): unknown {
  if (Array.isArray(reply)) return reply;
  if (reply !== null && typeof reply === "object") return (reply as { rules?: unknown }).rules;
  return undefined;
}

export function create_rule_loader(deps: RuleLoaderDeps): RuleLoader {
  let kept: StoredRuleSet | null = null;

  async function stored(): Promise<StoredRuleSet | null> {
    if (kept) return kept;
    try {
      kept = parse_stored_rule_set(await deps.load_cache());
    } catch {
      kept = null;
    }
    return kept;
  }

  async function load_seo_rules(force = false): Promise<SeoRule[]> {
    const set = await stored();
    const fallback = set ? set.rules : [];
    try {
      if (!force && set && is_fresh(set, deps.now())) return set.rules;
      if (!deps.session_token()) return fallback;
      const rules = executable_rules(rule_list(await deps.fetch_rules()));
      const fresh: StoredRuleSet = { schemaVersion: RULE_SET_SCHEMA_VERSION, savedAt: deps.now(), rules };
      await deps.save_cache(JSON.stringify(fresh));
      kept = fresh;
      return rules;
    } catch {
      return fallback;
    }
  }

  return { load_seo_rules };
}

// ---- Page facts

export function page_facts(row: AnalysedRow): Facts {
  return {
    url: row.url,
    status: row.status,
    title: row.title,
    meta_description: row.description ?? "",
    h1: row.h1,
    canonical: row.canonical,
    word_count: row.wordCount,
    internal_inlinks: row.inlinks ?? 0,
    structured_data_count: row.structuredDataCount ?? 0,
  };
}

// A rule's page types name "all", "html" or others; only a page (status
// below 300) is an "html" page, so a redirect's or a 404's body never has a
// title, a heading or a description to miss.
export function rule_applies(rule: SeoRule, type: PageType): boolean {
  const types = Array.isArray(rule.applicablePageTypes) ? rule.applicablePageTypes : ["html"];
  return types.includes("all") || (types.includes("html") && type === "html");
}

export function finding_severity(severity: unknown): string {
  switch (severity) {
    case "critical":
      return "Critical";
    case "high":
      return "High";
    case "medium":
      return "Medium";
    default:
      return "Opportunity";
  }
}

// ---- Evaluation on the service

export interface EvaluationPage {
  url: string;
  pageType: PageType;
  language: string;
  facts: Facts;
}

export interface ServiceFinding {
  code: string;
  name: string;
  severity?: string;
  recommendation?: string;
  impact?: string;
  fixPattern?: { validation?: string[] };
  affectedUrls?: string[];
}

export interface EvaluationReply {
  evaluationId: string;
  findings: ServiceFinding[];
}

export function evaluation_pages(rows: AnalysedRow[]): EvaluationPage[] {
  return rows.map((row) => ({
    url: row.url,
    pageType: page_type(row),
    language: "",
    facts: page_facts(row),
  }));
}

export function in_batches<T>(items: T[], size = EVALUATION_BATCH_SIZE): T[][] {
  const batches: T[][] = [];
  for (let i = 0; i < items.length; i += size) batches.push(items.slice(i, i + size));
  return batches;
}

// Findings of all replies merged by code: the first occurrence keeps its
// fields, the affected URLs become the ordered union. Replies are added as
// they arrive (a rule that holds for most of 100,000 pages comes in hundreds
// of them); a set beside each list keeps the union linear.
export interface FindingsMerge {
  add: (reply: EvaluationReply) => void;
  findings: () => ServiceFinding[];
}

export function findings_merge(): FindingsMerge {
  const byCode = new Map<string, { finding: ServiceFinding & { affectedUrls: string[] }; seen: Set<string> }>();
  return {
    add: (reply) => {
      for (const finding of reply.findings ?? []) {
        const urls = Array.isArray(finding.affectedUrls) ? finding.affectedUrls : [];
        const merged = byCode.get(finding.code);
        if (!merged) {
          const seen = new Set(urls);
          byCode.set(finding.code, { finding: { ...finding, affectedUrls: [...seen] }, seen });
          continue;
        }
        for (const url of urls) {
          if (merged.seen.has(url)) continue;
          merged.seen.add(url);
          merged.finding.affectedUrls.push(url);
        }
      }
    },
    findings: () => [...byCode.values()].map((m) => m.finding),
  };
}

export function merge_service_findings(replies: EvaluationReply[]): ServiceFinding[] {
  const merge = findings_merge();
  for (const reply of replies) merge.add(reply);
  return merge.findings();
}

// The recommendation, a blank, "Validate: " and the validation texts (only
// when there are any), a blank, and the impact.
export function service_fix(finding: ServiceFinding): string {
  const validation = finding.fixPattern?.validation ?? [];
  const validate = validation.length ? `Validate: ${validation.join(" ")}` : "";
  return `${finding.recommendation ?? ""} ${validate} Impact: ${finding.impact ?? ""}`;
}

export function service_finding_input(finding: ServiceFinding): RequirementFindingInput {
  return {
    source: API_SOURCE,
    name: finding.name,
    severity: finding_severity(finding.severity),
    confidence: "High",
    effort: "Medium",
    fixability: "Assisted",
    fix: service_fix(finding),
    urls: finding.affectedUrls ?? [],
  };
}

// ---- Local evaluation

export function local_finding_input(rule: SeoRule, urls: string[]): RequirementFindingInput {
  return {
    source: LOCAL_SOURCE,
    name: rule.name,
    severity: finding_severity(rule.severity),
    confidence: rule.confidence === "high" ? "High" : "Medium",
    effort: "Medium",
    fixability: "Assisted",
    fix: `${rule.recommendation ?? ""} Impact: ${rule.impact ?? ""}`,
    urls,
  };
}

export function rule_urls(rule: SeoRule, rows: AnalysedRow[]): string[] {
  return rows.filter((row) => rule_applies(rule, page_type(row)) && condition_holds(rule.condition, page_facts(row))).map((row) => row.url);
}

// ---- Both together

export interface EvaluationResult {
  evaluationId?: string;
  evaluationIds?: string[];
  ruleCount: number;
  findingCount: number;
  detectedRuleCodes: string[];
  findings: ServiceFinding[];
  source: "api" | "encrypted-cache";
}

export interface EvaluationDeps {
  // POST /seo/evaluations
  post_evaluation: (body: { projectId: number; pages: EvaluationPage[] }) => Promise<EvaluationReply>;
  // `sync_analysis_findings` for the project of this evaluation.
  send_findings: (findings: RequirementFindingInput[]) => Promise<unknown>;
  load_seo_rules: () => Promise<SeoRule[]>;
}

async function evaluate_on_service(projectId: number, rows: AnalysedRow[], deps: EvaluationDeps): Promise<EvaluationResult> {
  const ids: string[] = [];
  const merge = findings_merge();
  // Each batch's pages are made as it is sent, its reply merged as it comes.
  for (const batch of in_batches(rows)) {
    const reply = await deps.post_evaluation({ projectId, pages: evaluation_pages(batch) });
    if (!reply || !Array.isArray(reply.findings)) throw new Error("The evaluation reply has no findings list");
    ids.push(reply.evaluationId);
    merge.add(reply);
  }
  const merged = merge.findings();
  if (merged.length) await deps.send_findings(merged.map(service_finding_input));
  return {
    evaluationId: ids[0],
    evaluationIds: ids,
    ruleCount: merged.length,
    findingCount: merged.length,
    detectedRuleCodes: merged.map((f) => f.code),
    findings: merged,
    source: "api",
  };
}

async function evaluate_locally(rows: AnalysedRow[], deps: EvaluationDeps): Promise<EvaluationResult> {
  const rules = await deps.load_seo_rules();
  const findings = rules.map((rule) => ({ rule, urls: rule_urls(rule, rows) }));
  if (rules.length) await deps.send_findings(findings.map((f) => local_finding_input(f.rule, f.urls)));
  const detected = findings.filter((f) => f.urls.length > 0);
  return {
    ruleCount: rules.length,
    findingCount: detected.length,
    detectedRuleCodes: detected.map((f) => f.rule.code),
    findings: [],
    source: "encrypted-cache",
  };
}

// Evaluates the rows on the service when it can, else the cached rules here.
// Only a failed send of the local findings fails the evaluation.
export async function evaluate_seo_rules(projectId: string | number, rows: AnalysedRow[], deps: EvaluationDeps): Promise<EvaluationResult> {
  const id = Number(projectId);
  if (id > 0 && rows.length > 0) {
    try {
      return await evaluate_on_service(id, rows, deps);
    } catch {
      // The service path never surfaces an error: evaluate here instead.
    }
  }
  return evaluate_locally(rows, deps);
}
