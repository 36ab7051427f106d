// The complete analysis's own rules: the crawl summary of eight checks with
// its score, the findings it files for crawler access, local Lighthouse and
// the agent-readable files, and the consolidated HTML report. Plain functions;
// the run itself lives in services/pipeline.ts.

import { count_text } from "../lib/text";
import type { HtmlInspection, IndexerAccess, RequirementFindingInput, StoredIssueGroup, StoredRecommendation } from "../records";
import { with_https_prefix } from "./domains";
import { is_content_page, type AnalysedRow } from "./pages";

export type CrawlSource = "live" | "saved" | "fresh";

export interface SummaryGroup {
  title: string;
  count: number;
  urls: string[];
}

export interface CrawlSummary {
  rows: AnalysedRow[];
  score: number;
  affectedUrls: number;
  groups: SummaryGroup[];
  crawlSource: CrawlSource;
}

const failed_response = (row: AnalysedRow) => row.status < 200 || row.status >= 300;

// The eight checks in report order; `html` checks judge pages only (HTML
// below status 300): a redirect or a 404 fails "Non-success responses" and
// nothing else, as the crawl's own findings have it.
const CHECKS: { title: string; html: boolean; fails: (row: AnalysedRow) => boolean }[] = [
  { title: "Non-success responses", html: false, fails: failed_response },
  { title: "Unexpected non-indexable pages", html: true, fails: (r) => r.indexability !== "Indexable" },
  { title: "Missing canonical signals", html: true, fails: (r) => !r.canonical },
  { title: "Missing page titles", html: true, fails: (r) => !r.title },
  { title: "Missing H1 headings", html: true, fails: (r) => !r.h1 },
  { title: "Low-evidence pages", html: true, fails: (r) => !(r.wordCount >= 200) },
  { title: "Missing structured data", html: true, fails: (r) => !((r.structuredDataCount ?? 0) > 0) },
  { title: "Deep pages", html: true, fails: (r) => r.depth > 3 },
];

// The failing URLs of each check and every URL failing any, as the rows are
// tallied a run at a time (in order).
export interface SummaryTally {
  failing: string[][];
  affected: Set<string>;
}

export const new_summary_tally = (): SummaryTally => ({ failing: CHECKS.map(() => []), affected: new Set<string>() });

// Tallies rows[from, to): whether a row is a page decided once.
export function tally_rows(tally: SummaryTally, rows: readonly AnalysedRow[], from = 0, to = rows.length): void {
  const { failing, affected } = tally;
  for (let i = from; i < to; i++) {
    const row = rows[i];
    const html = is_content_page(row);
    let fails = false;
    for (let c = 0; c < CHECKS.length; c++) {
      if ((html || !CHECKS[c].html) && CHECKS[c].fails(row)) {
        failing[c].push(row.url);
        fails = true;
      }
    }
    if (fails) affected.add(row.url);
  }
}

// The checks with at least one failing row; the score is the share of rows
// in none of them, each URL counted once however many checks it fails.
export function tallied_summary(tally: SummaryTally, rows: AnalysedRow[], crawlSource: CrawlSource): CrawlSummary {
  const groups: SummaryGroup[] = [];
  CHECKS.forEach((check, c) => {
    if (tally.failing[c].length) groups.push({ title: check.title, count: tally.failing[c].length, urls: tally.failing[c] });
  });
  const score = rows.length ? Math.max(0, Math.round(100 - (100 * tally.affected.size) / rows.length)) : 0;
  return { rows, score, affectedUrls: tally.affected.size, groups, crawlSource };
}

// The summary of all the rows in one pass (the run tallies 100,000 rows a
// run at a time, the page's other work between runs).
export function crawl_summary(rows: AnalysedRow[], crawlSource: CrawlSource): CrawlSummary {
  const tally = new_summary_tally();
  tally_rows(tally, rows);
  return tallied_summary(tally, rows, crawlSource);
}

// A crawl sub-stage's own percentage as the run publishes it.
export const crawl_progress = (percent: number): number => Math.min(55, Math.round(percent * 0.55));

// A stored crawl's read, from 5 (nothing read) to 78 (every row read).
export const reading_percent = (done: number, total: number): number => (total > 0 ? 5 + Math.round((73 * Math.min(done, total)) / total) : 5);

// A background crawl's percentage from the URLs it has collected.
export const crawling_percent = (urlCount: number): number => Math.min(78, 10 + Math.round(urlCount / 15));

// ---- Findings

export const REQUIREMENTS_SOURCE = "Requirements";
export const CRAWLER_ACCESS_NAME = "Search and AI crawler access";

export function blocked_bots(access: IndexerAccess | null | undefined): string[] {
  if (!access?.botAccess) return [];
  return Object.entries(access.botAccess)
    .filter(([, allowed]) => allowed === false)
    .map(([bot]) => bot);
}

// The crawler-access finding; without blocked bots it carries no URLs and so
// only clears the class.
export function crawler_access_finding(access: IndexerAccess): RequirementFindingInput {
  const blocked = blocked_bots(access);
  return {
    source: REQUIREMENTS_SOURCE,
    name: CRAWLER_ACCESS_NAME,
    severity: "Critical",
    fix: `Allow required crawlers in robots.txt: ${blocked.join(", ")}.`,
    urls: blocked.length ? [access.robotsUrl] : [],
  };
}

export interface LighthouseFigures {
  score: number;
  lcp: number;
  cls: number;
}

const numeric = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// The performance score (0..100) and the two vitals of a local audit's
// answer; a result without a performance score fails.
export function lighthouse_figures(answer: unknown): LighthouseFigures {
  const result = (answer as { lighthouseResult?: unknown } | null)?.lighthouseResult as
    { categories?: { performance?: { score?: unknown } }; audits?: Record<string, { numericValue?: unknown } | undefined> } | null | undefined;
  const raw = result?.categories?.performance?.score;
  if (typeof raw !== "number" || !Number.isFinite(raw)) throw new Error("The local audit has no performance score");
  return {
    score: Math.round(raw * 100),
    lcp: numeric(result?.audits?.["largest-contentful-paint"]?.numericValue),
    cls: numeric(result?.audits?.["cumulative-layout-shift"]?.numericValue),
  };
}

export const PERFORMANCE_SOURCE = "Performance";

export function performance_findings(figures: LighthouseFigures, address: string): RequirementFindingInput[] {
  const when = (bad: boolean) => (bad ? [address] : []);
  return [
    {
      source: PERFORMANCE_SOURCE,
      name: "Low Lighthouse performance score",
      severity: "High",
      fix: "Implement the highest-impact Lighthouse opportunities and rerun local Lighthouse.",
      urls: when(figures.score < 90),
    },
    {
      source: PERFORMANCE_SOURCE,
      name: "Slow Largest Contentful Paint",
      severity: "High",
      fix: "Optimize the LCP resource, server response, critical CSS and image delivery until LCP is at most 2.5 seconds.",
      urls: when(figures.lcp > 2500),
    },
    {
      source: PERFORMANCE_SOURCE,
      name: "Layout instability",
      severity: "Medium",
      fix: "Reserve dimensions for media and dynamic UI so CLS remains at or below 0.1.",
      urls: when(figures.cls > 0.1),
    },
  ];
}

export const NO_CANNIBALIZATION_FINDING: RequirementFindingInput = {
  source: "Cannibalization",
  name: "No current cannibalization candidates",
  severity: "Opportunity",
  confidence: "Medium",
  effort: "Low",
  fixability: "Assisted",
  fix: "No query currently has more than one observed landing page in the loaded GSC window.",
  urls: [],
};

export const AGENT_SOURCE = "Agent Readiness";
export const AGENT_PATHS = ["/llms.txt", "/llms-full.txt", "/pricing.md", "/okf/README.md"] as const;

// Where an agent-readable file of the site lives.
export function agent_file_url(domain: string, path: string): string {
  return new URL(path, with_https_prefix(domain)).href;
}

// Missing: the last hop of the redirect chain did not answer 2xx, or the
// file holds 20 characters or fewer; a failed fetch is passed as null.
export function agent_file_missing(inspection: HtmlInspection | null): boolean {
  if (!inspection) return true;
  const chain = Array.isArray(inspection.redirectChain) ? inspection.redirectChain : [];
  const status = chain.length ? numeric(chain[chain.length - 1]?.status) : 0;
  if (status < 200 || status >= 300) return true;
  return (inspection.sourceHtml ?? "").trim().length <= 20;
}

export function agent_file_finding(path: string, url: string, missing: boolean): RequirementFindingInput {
  return {
    source: AGENT_SOURCE,
    name: `Missing agent-readable resource: ${path}`,
    severity: "Opportunity",
    fix: `Generate, review and publish ${path} at the expected site-root path, then rerun the live-file audit.`,
    urls: missing ? [url] : [],
  };
}

// ---- Report

export function escape_html(text: unknown): string {
  return String(text ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

export interface ReportInput {
  projectName: string;
  generatedAt: string; // local date and time
  autopilot: boolean;
  aiMode: boolean;
  rows: number;
  groups: StoredIssueGroup[];
  recommendations: StoredRecommendation[];
  opportunities: number;
  keywordRows: number;
  cannibalizationGroups: number;
  affectedByUpdate: number;
  updateName: string;
  // The groups' URL lists were read cut short (an Autopilot report over a
  // large crawl): each finding then also carries its whole count.
  urlsCut?: boolean;
}

export const REPORT_TITLE = "Complete SEO Analysis";

const STYLE =
  "body{font-family:system-ui,sans-serif;color:#1f2937;margin:32px auto;max-width:880px;line-height:1.5}" +
  "h1{font-size:24px}h2{font-size:18px;margin-top:28px;border-bottom:1px solid #e5e7eb;padding-bottom:4px}" +
  "h3{font-size:15px;margin:16px 0 4px}.meta{color:#6b7280}section{margin-bottom:12px}";

// ---- The action plan an Autopilot report carries

// One finding of an Autopilot report, as the Autopilot view reads it back.
export interface ReportFinding {
  id: string;
  title: string;
  detail: string;
  analyzer: string;
  urls: string[];
  // How many URLs the finding has when `urls` holds only the first of them.
  urlCount?: number;
  confidence: string;
  effort: string;
  priority: string;
  impact: string;
  evidence: string[];
}

// The Autopilot analyzer an issue group belongs to, from its class and type.
const ANALYZER_WORDS: [RegExp, string][] = [
  [/search console|gsc|keyword|cannibali[sz]/i, "keywords"],
  [/lighthouse|performance|pagespeed|web vitals|\blcp\b|\bcls\b/i, "vitals"],
  [/schema|structured data|rich result/i, "schema"],
  [/\blink|orphan|anchor/i, "links"],
  [/\bai\b|agent|llms|citation|answer engine|visibility/i, "aeo"],
  [/content|word|thin|duplicate|grammar|spelling|readab/i, "content"],
];

export function finding_analyzer(group: Pick<StoredIssueGroup, "issueClass" | "issueType" | "title">): string {
  const text = `${group.issueClass} ${group.issueType} ${group.title}`;
  return ANALYZER_WORDS.find(([words]) => words.test(text))?.[1] ?? "technical";
}

// The report's findings: one per active issue group, highest priority first,
// with the recommended action filed for it as evidence. With `urlsCut` a
// group whose list is shorter than its count says its count.
export function report_findings(groups: readonly StoredIssueGroup[], recommendations: readonly StoredRecommendation[], urlsCut = false): ReportFinding[] {
  const actions = new Map(recommendations.map((r) => [r.sourceIssueId, r]));
  return groups
    .filter((g) => g.status !== "ignored")
    .slice()
    .sort((a, b) => (b.priority ?? 0) - (a.priority ?? 0))
    .map((g) => {
      const action = actions.get(g.id);
      const urls = Array.isArray(g.urls) ? g.urls.map(String) : [];
      return {
        id: String(g.id),
        title: String(g.title ?? ""),
        detail: String(g.detail ?? ""),
        analyzer: finding_analyzer(g),
        urls,
        ...(urlsCut && urls.length < g.count ? { urlCount: g.count } : {}),
        confidence: String(g.confidence ?? ""),
        effort: String(g.effort ?? ""),
        priority: String(g.priority ?? ""),
        impact: String(g.impact ?? ""),
        evidence: [
          `${count_text(g.count, "affected URL")} in the latest crawl (${g.issueClass})`,
          ...(action?.action ? [`Recommended action: ${action.action}`] : []),
        ],
      };
    });
}

// The findings as a JSON data element (id "autopilot-data"), which the
// Autopilot view reads back. "<" is written as \u003c so that no text in
// the data can close the element.
export function autopilot_data_element(findings: readonly ReportFinding[]): string {
  const json = JSON.stringify({ findings }).replace(/</g, "\\u003c");
  return `<script id="autopilot-data" type="application/json">${json}</script>`;
}

// Every inserted text is escaped; attributes stay in double quotes. An
// Autopilot report also carries its findings as data.
export function report_html(input: ReportInput): string {
  const e = escape_html;
  const by = input.autopilot ? " by AI Autopilot" : "";
  const mode = input.aiMode ? "AI-assisted analysis" : "standard analysis";
  const plus = input.aiMode ? ", plus AI growth analysis" : "";
  const during = input.updateName ? ` during ${e(input.updateName)}` : "";
  const coverage =
    `${count_text(input.rows, "crawled URL")} · ${count_text(input.groups.length, "issue group")} · ${count_text(input.recommendations.length, "recommendation")} · ` +
    `${count_text(input.opportunities, "AI content and growth opportunity", "AI content and growth opportunities")} · ${count_text(input.keywordRows, "GSC observation")} · ` +
    `${count_text(input.cannibalizationGroups, "cannibalization review group")} · ${count_text(input.affectedByUpdate, "URL")} with supported negative movement${during}`;
  const groups = input.groups
    .map(
      (g) =>
        `<section class="group"><h3>${e(g.issueClass)}: ${e(g.title)}</h3><p>${e(g.detail)}</p><p class="meta">${e(count_text(g.count, "affected URL"))}</p></section>`,
    )
    .join("");
  const actions = input.recommendations
    .map(
      (r) =>
        `<section class="action"><h3>${e(r.title)}</h3><p>${e(r.action)}</p><p class="meta">${e(r.affectedCount)} affected · priority ${e(r.priority)}</p></section>`,
    )
    .join("");
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${REPORT_TITLE}</title><style>${STYLE}</style></head><body>` +
    `<h1>${REPORT_TITLE} — ${e(input.projectName)}</h1>` +
    `<p class="meta">Generated ${e(input.generatedAt)}${by}. Mode: ${mode}. Sources: crawl, Requirements, PageSpeed, Search Console, GA4, SERP, ` +
    `Algorithm Monitor and AI Visibility when connected${plus}.</p>` +
    `<h2>Coverage</h2><p>${coverage}</p>` +
    groups +
    `<h2>Recommended actions</h2>${actions}` +
    (input.autopilot ? autopilot_data_element(report_findings(input.groups, input.recommendations, input.urlsCut)) : "") +
    `</body></html>`
  );
}
