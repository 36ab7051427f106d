// The Requirements view's rules: the twelve requirement checks with their
// severity, reason, fix and guidance page; which failed; the cards' figures;
// the signature of the evidence and the findings filed for it.
import { blocked_bots, crawler_access_finding, REQUIREMENTS_SOURCE } from "../../analysis/complete_analysis";
import type { IndexerAccess, RequirementFindingInput, RequirementSummary } from "../../records";

export type RequirementSeverity = "Critical" | "High" | "Medium" | "Opportunity";

export interface Requirement {
  name: string;
  severity: RequirementSeverity;
  why: string;
  fix: string;
  guidance: string;
}

export const REQUIREMENTS: readonly Requirement[] = [
  {
    name: "Successful indexable response",
    severity: "Critical",
    why: "Search engines need a successful, indexable response.",
    fix: "Restore HTTP 200 or remove accidental noindex directives.",
    guidance: "https://developers.google.com/search/docs/crawling-indexing",
  },
  {
    name: "Canonical consistency",
    severity: "High",
    why: "Canonical signals consolidate duplicate URLs.",
    fix: "Add one absolute, indexable preferred canonical.",
    guidance: "https://developers.google.com/search/docs/crawling-indexing/consolidate-duplicate-urls",
  },
  {
    name: "Descriptive title",
    severity: "High",
    why: "Titles communicate result purpose.",
    fix: "Write a unique title aligned with primary intent.",
    guidance: "https://developers.google.com/search/docs/appearance/title-link",
  },
  {
    name: "Primary heading",
    severity: "Medium",
    why: "A visible heading communicates page purpose.",
    fix: "Add a clear visible H1.",
    guidance: "https://developers.google.com/search/docs/fundamentals/seo-starter-guide",
  },
  {
    name: "Search snippet",
    severity: "Opportunity",
    why: "Descriptions can improve result presentation.",
    fix: "Add a concise, page-specific summary.",
    guidance: "https://developers.google.com/search/docs/appearance/snippet",
  },
  {
    name: "HTTPS and security",
    severity: "High",
    why: "Secure delivery protects visitors.",
    fix: "Enforce HTTPS and repair reported security delivery issues.",
    guidance: "https://developers.google.com/search/docs/advanced/security/https",
  },
  {
    name: "Structured data validity",
    severity: "Medium",
    why: "Valid markup enables supported rich results.",
    fix: "Correct JSON-LD and match visible content.",
    guidance: "https://developers.google.com/search/docs/appearance/structured-data/intro-structured-data",
  },
  {
    name: "Mobile-readable HTML",
    severity: "Medium",
    why: "Mobile-first systems need accessible rendered content.",
    fix: "Repair viewport, language, alt text and accessible names.",
    guidance: "https://developers.google.com/search/docs/crawling-indexing/mobile/mobile-sites-mobile-first-indexing",
  },
  {
    name: "Valid HTML document structure",
    severity: "Medium",
    why: "Unambiguous document structure helps browsers and crawlers interpret page signals consistently.",
    fix: "Repair the recorded doctype, encoding, duplicate ID, title or canonical markup issue.",
    guidance: "https://validator.w3.org/",
  },
  {
    name: "Valid AMP baseline",
    severity: "Medium",
    why: "AMP pages must satisfy the AMP document format before they can be served reliably.",
    fix: "Repair the AMP runtime, boilerplate, canonical, image or custom-script finding.",
    guidance: "https://amp.dev/documentation/guides-and-tutorials/learn/spec/amphtml",
  },
  {
    name: "Editorial language quality",
    severity: "Opportunity",
    why: "Clear, correct copy improves comprehension and perceived content quality.",
    fix: "Review saved LanguageTool findings; configuration errors must be repaired before treating the page as checked.",
    guidance: "https://developers.google.com/search/docs/fundamentals/creating-helpful-content",
  },
  {
    name: "Reasonable crawl depth",
    severity: "Opportunity",
    why: "Important pages need clear internal paths.",
    fix: "Link important pages contextually from relevant hubs.",
    guidance: "https://developers.google.com/search/docs/crawling-indexing/links-crawlable",
  },
];

export const EMPTY_SUMMARY: RequirementSummary = { urlCount: 0, results: [] };
export const URL_PAGE = 50;
export const SYNC_QUIET_MS = 750;

export interface RequirementResult extends Requirement {
  urls: string[];
}

// Each requirement with the affected URLs of the summary result of its name.
export function requirement_results(summary: RequirementSummary): RequirementResult[] {
  return REQUIREMENTS.map((r) => ({ ...r, urls: summary.results.find((s) => s.name === r.name)?.urls ?? [] }));
}

export const failed_count = (results: RequirementResult[]): number => results.filter((r) => r.urls.length > 0).length;

export function passed_percent(urlCount: number, failed: number): number {
  return urlCount > 0 ? Math.round((1 - failed / REQUIREMENTS.length) * 100) : 0;
}

// The evidence behind the findings: URL count, the twelve affected counts
// and the blocked bots ("unavailable" without an access result).
export function requirements_signature(summary: RequirementSummary, access: IndexerAccess | null): string {
  const counts = requirement_results(summary).map((r) => r.urls.length);
  const bots = access ? [...blocked_bots(access)].sort().join("|") : "unavailable";
  return `${summary.urlCount}:${counts.join(",")}:${bots}`;
}

// One finding per requirement (passed ones carry no URLs and clear their
// group), plus the crawler-access finding when bots are blocked.
export function requirement_findings(summary: RequirementSummary, access: IndexerAccess | null): RequirementFindingInput[] {
  const findings: RequirementFindingInput[] = requirement_results(summary).map((r) => ({
    source: REQUIREMENTS_SOURCE,
    name: r.name,
    severity: r.severity,
    fix: r.fix,
    urls: r.urls,
  }));
  if (access && blocked_bots(access).length) findings.push(crawler_access_finding(access));
  return findings;
}

export const severity_label = (severity: RequirementSeverity): string => (severity === "Opportunity" ? "Opp." : severity);

export function severity_tone(severity: RequirementSeverity): string {
  switch (severity) {
    case "Critical":
      return "critical";
    case "High":
      return "warning";
    case "Opportunity":
      return "opportunity";
    default:
      return "";
  }
}
