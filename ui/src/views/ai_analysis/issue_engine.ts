// The issue engine of AI Analysis: issue groups from the stored groups of a
// crawl, else derived from the rows' issue lists with the advice table, else
// from seven local checks; the backlog figures, filters, detail summaries and
// fix examples. Pure functions over the core's records.
import type { CrawlRow, StoredIssueGroup } from "../../records";
import { severity, type Severity } from "../../analysis/severity";
import { is_content_page } from "../../analysis/pages";
import { count_text } from "../../lib/text";

export interface IssueGroup {
  id: string;
  title: string;
  detail: string;
  impact: string;
  confidence: string;
  effort: string;
  count: number;
  urls: string[];
  priority: number;
  lifecycle: string;
  issueClass: string;
  issueType: string;
  fixability: string;
  status?: string | null; // absent: active
}

export type RowLike = Pick<CrawlRow, "url" | "status" | "contentType" | "title" | "description" | "h1" | "canonical" | "wordCount" | "depth"> & {
  issues?: Record<string, string[]> | null;
};

export const AI_PREFIX = "AI · ";
export const AI_SOURCE = "__ai__";
const ISSUE_PAGES = "Issue Pages";

// ---- Advice for groups derived here -----------------------------------------

interface Advice {
  impact: string;
  effort: string;
  fixability: string;
}

const ADVICE_BY_CLASS: [string[], Advice][] = [
  [["Response Codes", "Security"], { impact: "High", effort: "High", fixability: "Manual" }],
  [["Canonicals"], { impact: "High", effort: "Low", fixability: "Automatable" }],
  [["Directives"], { impact: "High", effort: "Medium", fixability: "Assisted" }],
  [["Page Titles", "H1", "Structured Data"], { impact: "Medium", effort: "Low", fixability: "Automatable" }],
  [["Content", "Links"], { impact: "Medium", effort: "Medium", fixability: "Assisted" }],
  [["Meta Description", "H2"], { impact: "Low", effort: "Low", fixability: "Automatable" }],
  [["Delivery", "JavaScript", "Accessibility"], { impact: "Low", effort: "High", fixability: "Manual" }],
];
const DEFAULT_ADVICE: Advice = { impact: "Low", effort: "Medium", fixability: "Assisted" };

const DETAIL_BY_CLASS: Record<string, string> = {
  "Response Codes": "Restore the URL, redirect it to the closest relevant page, and update every internal link pointing to the failing address.",
  "Page Titles": "Create a unique title that accurately describes the page intent, keeps the primary topic prominent, and avoids boilerplate duplication.",
  "Meta Description": "Write a page-specific search snippet that summarizes the answer and gives the user a concrete reason to click.",
  H1: "Add one visible primary heading aligned with the page title and the dominant search intent.",
  H2: "Add descriptive section headings that expose the page structure and important subtopics.",
  Content: "Add verifiable, page-specific value or consolidate the URL when it does not satisfy a distinct intent.",
  Canonicals: "Set a single absolute canonical to the preferred indexable URL and keep internal links consistent with it.",
  Directives: "Verify that robots directives match the intended indexation state and remove conflicting meta or HTTP directives.",
  Hreflang: "Repair language-region references, add a self-reference and x-default where appropriate, and ensure reciprocal URLs return 200.",
  "Structured Data": "Add or repair JSON-LD using properties supported for the page type, then validate it against Google requirements.",
  Security: "Correct the reported transport or browser security weakness at the server/template level.",
  Delivery: "Reduce response latency or payload size using caching, compression, optimized assets and backend profiling.",
  Accessibility: "Fix the reported accessibility rule in the shared component first, then verify representative pages.",
  "HTML Validation": "Correct invalid markup in the responsible template or component and re-run validation.",
  AMP: "Repair the reported AMP constraint or remove AMP references when the variant is no longer maintained.",
  "Spelling & Grammar": "Review the detected language finding in context and correct the source content when confirmed.",
  JavaScript: "Resolve the runtime error in the responsible bundle or component and test the rendered crawl again.",
  Limits: "Adjust crawl configuration or reduce the page-level crawl trap identified by the limit warning.",
  Images: "Add meaningful alternative text for informative images; keep decorative images explicitly empty.",
  Links: "Add relevant contextual internal links from crawlable pages and make important URLs reachable through the site hierarchy.",
};

export function advice_of(issueClass: string): Advice & { detail: (label: string) => string } {
  const advice = ADVICE_BY_CLASS.find(([classes]) => classes.includes(issueClass))?.[1] ?? DEFAULT_ADVICE;
  const fixed = DETAIL_BY_CLASS[issueClass];
  return {
    ...advice,
    detail: (label) => fixed ?? `Review ${label.toLowerCase()} evidence and correct the source template or page.`,
  };
}

const IMPACT_WEIGHT = (text: string) => (text === "High" ? 3 : text === "Medium" ? 2 : 1);
const EFFORT_DIVISOR = (text: string) => (text === "Low" ? 1 : text === "Medium" ? 2 : 3);

// ---- The seven local checks -----------------------------------------------

const len = (text: string | null | undefined) => [...(text ?? "")].length;

export interface LocalCheck extends Pick<IssueGroup, "id" | "title" | "detail" | "impact" | "confidence" | "effort"> {
  fails: (row: RowLike) => boolean;
}

const check = (id: string, title: string, detail: string, levels: string, fails: (row: RowLike) => boolean): LocalCheck => {
  const [impact, confidence, effort] = levels.split("/");
  return { id, title, detail, impact, confidence, effort, fails };
};

export const LOCAL_CHECKS: readonly LocalCheck[] = [
  check(
    "responses",
    "Fix non-success response codes",
    "Repair broken responses and replace internal links to redirected URLs.",
    "High/High/Medium",
    (r) => r.status < 200 || r.status >= 300,
  ),
  check(
    "h1",
    "Add missing H1 headings",
    "Add one clear primary heading aligned with page intent.",
    "High/High/Low",
    (r) => is_content_page(r) && !r.h1?.trim(),
  ),
  check(
    "titles",
    "Improve page titles",
    "Create unique, descriptive titles with an accurate search promise.",
    "High/High/Low",
    (r) => is_content_page(r) && (!r.title?.trim() || len(r.title) < 30 || len(r.title) > 60),
  ),
  check(
    "descriptions",
    "Improve search snippets",
    "Write page-specific descriptions for weak or missing snippets.",
    "Medium/Medium/Low",
    (r) => is_content_page(r) && (!r.description?.trim() || len(r.description) < 70 || len(r.description) > 160),
  ),
  check(
    "canonicals",
    "Resolve canonical gaps",
    "Add a consistent preferred canonical to eligible HTML pages.",
    "High/High/Medium",
    (r) => is_content_page(r) && !r.canonical?.trim(),
  ),
  check(
    "thin",
    "Review thin pages",
    "Consolidate, improve or remove pages that do not satisfy a distinct intent.",
    "Medium/Medium/High",
    (r) => is_content_page(r) && r.wordCount < 200,
  ),
  check("depth", "Reduce crawl depth", "Add contextual links to important pages deeper than three clicks.", "Medium/Medium/Medium", (r) => r.depth > 3),
];

export function local_check(id: string): LocalCheck | undefined {
  return LOCAL_CHECKS.find((c) => c.id === id);
}

// ---- Groups -----------------------------------------------------------------

const has_issue_lists = (rows: readonly RowLike[]) => rows.some((r) => Object.keys(r.issues ?? {}).some((c) => c !== ISSUE_PAGES));

function groups_from_issue_lists(rows: readonly RowLike[], baseline: readonly RowLike[]): IssueGroup[] {
  const before = new Set<string>();
  for (const row of baseline)
    for (const [category, labels] of Object.entries(row.issues ?? {})) for (const label of labels ?? []) before.add(`${category}::${label}`);
  const groups = new Map<string, IssueGroup>();
  for (const row of rows) {
    for (const [category, labels] of Object.entries(row.issues ?? {})) {
      if (category === ISSUE_PAGES) continue;
      for (const label of labels ?? []) {
        const id = `${category}::${label}`;
        let group = groups.get(id);
        if (!group) {
          const advice = advice_of(category);
          group = {
            id,
            title: label,
            detail: advice.detail(label),
            impact: advice.impact,
            confidence: "High",
            effort: advice.effort,
            count: 0,
            urls: [],
            priority: Math.round((IMPACT_WEIGHT(advice.impact) / EFFORT_DIVISOR(advice.effort)) * 100),
            lifecycle: before.has(id) ? "Persistent" : "New",
            issueClass: category,
            issueType: label,
            fixability: advice.fixability,
          };
          groups.set(id, group);
        }
        group.urls.push(row.url);
        group.count = group.urls.length;
      }
    }
  }
  // Array.prototype.sort is stable: equal groups keep their first appearance.
  return [...groups.values()].sort((a, b) => b.priority - a.priority || b.count - a.count);
}

function groups_from_local_checks(rows: readonly RowLike[], baseline: readonly RowLike[]): IssueGroup[] {
  const out: IssueGroup[] = [];
  for (const c of LOCAL_CHECKS) {
    const urls = rows.filter(c.fails).map((r) => r.url);
    if (!urls.length) continue;
    const failing_before = new Set(baseline.filter(c.fails).map((r) => r.url));
    const k = c.confidence === "High" ? 1 : 0.7;
    out.push({
      id: c.id,
      title: c.title,
      detail: c.detail,
      impact: c.impact,
      confidence: c.confidence,
      effort: c.effort,
      count: urls.length,
      urls,
      priority: Math.round(((IMPACT_WEIGHT(c.impact) * k) / EFFORT_DIVISOR(c.effort)) * 100),
      lifecycle: urls.some((u) => failing_before.has(u)) ? "Persistent" : "New",
      issueClass: "",
      issueType: "",
      fixability: "",
    });
  }
  return out.sort((a, b) => b.priority - a.priority);
}

export function derive_groups(rows: readonly RowLike[], baseline: readonly RowLike[], stored: readonly StoredIssueGroup[] | null | undefined): IssueGroup[] {
  if (stored?.length) return stored.map((g) => ({ ...g }));
  if (has_issue_lists(rows)) return groups_from_issue_lists(rows, baseline);
  return groups_from_local_checks(rows, baseline);
}

// ---- Figures ------------------------------------------------------------------

export const is_ignored = (g: Pick<IssueGroup, "status">) => g.status === "ignored";

export interface Figures {
  active: number;
  ignored: number;
  occurrences: number;
  technicalScore: number;
  fixedSinceBaseline: number;
  newGroups: number;
}

export function figures(groups: readonly IssueGroup[], rows: readonly RowLike[], baseline: readonly RowLike[]): Figures {
  const active = groups.filter((g) => !is_ignored(g));
  const occurrences = active.reduce((sum, g) => sum + g.count, 0);
  const technicalScore = rows.length ? Math.max(0, Math.round(100 - (occurrences / Math.max(5 * rows.length, 1)) * 100)) : 0;
  const fixedSinceBaseline = LOCAL_CHECKS.filter((c) => baseline.some(c.fails) && !rows.some(c.fails)).length;
  return {
    active: active.length,
    ignored: groups.length - active.length,
    occurrences,
    technicalScore,
    fixedSinceBaseline,
    newGroups: active.filter((g) => g.lifecycle === "New").length,
  };
}

// ---- Filters ------------------------------------------------------------------

export type Category = "all" | Severity;
export type StatusFilter = "active" | "ignored" | "all";

export interface Filters {
  category: Category;
  source: string; // "all", AI_SOURCE or a class ("" for groups without one)
  status: StatusFilter;
}

export const DEFAULT_FILTERS: Filters = { category: "all", source: "all", status: "active" };

export const is_ai = (g: Pick<IssueGroup, "issueClass">) => (g.issueClass ?? "").startsWith(AI_PREFIX);

// The class as shown: without the AI prefix, "SEO" for none.
export function class_label(g: Pick<IssueGroup, "issueClass">): string {
  const c = g.issueClass ?? "";
  if (!c) return "SEO";
  return c.startsWith(AI_PREFIX) ? c.slice(AI_PREFIX.length) : c;
}

// The classes the source filter offers: every distinct class, "SEO" for none, sorted.
export function source_options(groups: readonly IssueGroup[]): { value: string; label: string }[] {
  const classes = [...new Set(groups.map((g) => g.issueClass ?? ""))];
  return classes.map((c) => ({ value: c, label: c || "SEO" })).sort((a, b) => a.label.localeCompare(b.label));
}

function passes_source_and_status(g: IssueGroup, f: Filters): boolean {
  if (f.source === AI_SOURCE ? !is_ai(g) : f.source !== "all" && (g.issueClass ?? "") !== f.source) return false;
  if (f.status === "active" && is_ignored(g)) return false;
  if (f.status === "ignored" && !is_ignored(g)) return false;
  return true;
}

export function category_counts(groups: readonly IssueGroup[], f: Filters): Record<Category, number> {
  const counts: Record<Category, number> = { all: 0, critical: 0, warning: 0, opportunity: 0 };
  for (const g of groups) {
    if (!passes_source_and_status(g, f)) continue;
    counts.all++;
    counts[severity({ impact: g.impact as "High", priority: g.priority })]++;
  }
  return counts;
}

export function filter_groups(groups: readonly IssueGroup[], f: Filters): IssueGroup[] {
  return groups.filter(
    (g) => passes_source_and_status(g, f) && (f.category === "all" || severity({ impact: g.impact as "High", priority: g.priority }) === f.category),
  );
}

// The category handed over by the dashboard: anything but a severity means all.
export function category_from(value: string | null): Category {
  return value === "critical" || value === "warning" || value === "opportunity" ? value : "all";
}

// ---- Detail summary -------------------------------------------------------------

const LABELS = ["Primary keyword", "Related", "Questions", "Sections", "Internal links", "Acceptance", "Measure", "Evidence"];
const NEXT_LABEL = new RegExp(`(?:${LABELS.join("|")})\\s*:`, "i");
const SUMMARY_LABEL = /(?:Summary|Podsumowanie)\s*:/i;

export function summarize_detail(detail: string | null | undefined): string {
  const text = (detail ?? "").replace(/\s+/g, " ").trim();
  if (!text) return "";
  let part: string;
  const summary = SUMMARY_LABEL.exec(text);
  if (summary) {
    const rest = text.slice(summary.index + summary[0].length);
    const next = NEXT_LABEL.exec(rest);
    part = next ? rest.slice(0, next.index) : rest;
  } else {
    const next = NEXT_LABEL.exec(text);
    part = next ? text.slice(0, next.index) : text;
  }
  part = part.trim();
  const sentences = part.match(/[^.!?]+(?:[.!?]+|$)/g) ?? [part];
  let out = sentences.slice(0, 2).join("").trim();
  if (out.length > 220) {
    const cut = out.slice(0, 217);
    const space = cut.lastIndexOf(" ");
    out = `${(space > 0 ? cut.slice(0, space) : cut).trimEnd()}…`;
  }
  return out;
}

// ---- Fix examples ------------------------------------------------------------------

const EXAMPLE_ORIGIN = "https://example.com";

export function example_snippet(g: Pick<IssueGroup, "issueClass" | "issueType" | "title" | "detail">): string {
  const name = g.issueType || g.title;
  const text = `${g.issueClass ?? ""} ${name}`.toLowerCase();
  const has = (word: string) => text.includes(word);
  if (has("datepublished"))
    return [
      '<script type="application/ld+json">',
      JSON.stringify({ "@context": "https://schema.org", "@type": "Article", headline: "Example article title", datePublished: "2026-08-24" }, null, 2),
      "</script>",
    ].join("\n");
  if (has("structured") && has("image")) return `"image": ["${EXAMPLE_ORIGIN}/images/example.jpg"]`;
  if (has("structured") && has("author"))
    return `"author": {\n  "@type": "Person",\n  "name": "Author name",\n  "url": "${EXAMPLE_ORIGIN}/authors/author-name"\n}`;
  if (has("structured") && has("url")) return `"url": "${EXAMPLE_ORIGIN}/example-page"`;
  if (has("title")) return "<title>Primary topic – Brand name</title>\n<!-- Keep it unique, descriptive and usually within about 30–60 characters. -->";
  if (has("meta description"))
    return '<meta name="description" content="A concise, page-specific summary explaining what the visitor will find and why it is useful.">';
  if (has("canonical")) return `<link rel="canonical" href="${EXAMPLE_ORIGIN}/preferred-page">`;
  if (has("h1")) return "<h1>Clear primary heading matching the page intent</h1>";
  if (has("h2")) return "<h2>Descriptive heading for this section</h2>";
  if (has("response"))
    return `# Redirect an obsolete URL to its closest relevant replacement\nlocation = /old-url {\n  return 301 ${EXAMPLE_ORIGIN}/new-url;\n}`;
  if (has("image") || has("alt")) return '<img src="product.jpg" alt="Concise description of the informative image">';
  if (has("directive") || has("noindex"))
    return '<meta name="robots" content="index,follow">\n<!-- Use only when this matches the intended indexation state. -->';
  if (has("hreflang"))
    return [
      `<link rel="alternate" hreflang="en" href="${EXAMPLE_ORIGIN}/en/">`,
      `<link rel="alternate" hreflang="pl" href="${EXAMPLE_ORIGIN}/pl/">`,
      `<link rel="alternate" hreflang="x-default" href="${EXAMPLE_ORIGIN}/">`,
    ].join("\n");
  return `Before: the affected template produces “${name}”.\n\nAfter: update the shared template using this rule:\n${g.detail}\n\nThen re-crawl the affected URLs and verify that the issue is no longer detected.`;
}

// ---- Hand-over to the Site Crawl view -------------------------------------------------

// The Issue Pages filter label of a group, when it has class and type.
export function review_issue_label(g: Pick<IssueGroup, "issueClass" | "issueType">): string | null {
  return g.issueClass && g.issueType ? `${g.issueClass}: ${g.issueType}` : null;
}

// The header's line over the backlog built from `rows` crawled URLs;
// `compared` when the rows of an earlier crawl were there to compare with
// (a project's first crawl has none).
export const backlog_description = (rows: number, compared: boolean) =>
  `Impact × confidence ÷ effort. Generated from ${count_text(rows, "URL")}${compared ? " and compared with the previous crawl." : "; not compared with an earlier crawl."}`;
