// The agent-readable files at a site's root: the check of each fetched file,
// the findings for the missing ones, the stored last audit, coverage and the
// drafts generated from the latest crawl.
import { is_html_row } from "../../analysis/pages";
import type { CrawlRow, HtmlInspection, RequirementFindingInput } from "../../records";

export const AGENT_FILES = ["/llms.txt", "/llms-full.txt", "/pricing.md", "/okf/README.md"] as const;
export const SOURCE = "Agent Readiness";
const MIN_BODY = 20;
export const DRAFT_ROWS = 500;

export interface AgentCheck {
  path: string;
  status: number; // 0 when the fetch failed
  present: boolean;
  content: string;
}

export interface StoredAudit {
  projectId: string | number;
  savedAt: string;
  checks: AgentCheck[];
}

export const audit_url = (domain: string, path: string) => new URL(path, domain).href;

// A fetched file: the last status of its redirect chain; present when that is
// 2xx and the body holds more than 20 characters once trimmed.
export function build_check(path: string, inspection: HtmlInspection | null): AgentCheck {
  const chain = inspection?.redirectChain ?? [];
  const status = chain.length ? chain[chain.length - 1]!.status : 0;
  const content = inspection?.sourceHtml ?? "";
  return { path, status, present: status >= 200 && status <= 299 && content.trim().length > MIN_BODY, content };
}

export function missing_reason(check: AgentCheck): string {
  if (check.status === 0) return "Production agent-readable file could not be fetched";
  if (check.status < 200 || check.status > 299) return "Production agent-readable file is missing";
  return "Production agent-readable file looks invalid";
}

// One finding per file not present; with all present, the one placeholder
// that clears the class's earlier findings.
export function readiness_findings(checks: readonly AgentCheck[], domain: string): RequirementFindingInput[] {
  const missing = checks.filter((c) => !c.present);
  if (!missing.length) {
    return [
      {
        source: SOURCE,
        name: "Production agent-readable files are present",
        severity: "Opportunity",
        fix: "No action needed. This placeholder only clears previous Agent Readiness findings.",
        urls: [],
      },
    ];
  }
  return missing.map((check) => ({
    source: SOURCE,
    name: `${missing_reason(check)}: ${check.path}`,
    severity: "Opportunity",
    confidence: "High",
    effort: "Low",
    fixability: "Automatable",
    fix:
      `Generate or repair ${check.path}, publish it at the site-root path, then rerun the live-file audit. ` +
      "Expected response: HTTP 200 with non-empty plain-text content.",
    urls: [audit_url(domain, check.path)],
  }));
}

export const storage_key = (projectId: string) => `agent-readiness-audit:${projectId}:v1`;

// The project's stored audit; an entry that does not parse is removed.
export function read_stored_audit(storage: Storage, projectId: string): StoredAudit | null {
  const key = storage_key(projectId);
  const text = storage.getItem(key);
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    storage.removeItem(key);
    return null;
  }
  const audit = value as Partial<StoredAudit> | null;
  if (!audit || typeof audit !== "object" || String(audit.projectId) !== projectId || !Array.isArray(audit.checks)) return null;
  return audit as StoredAudit;
}

export function store_audit(storage: Storage, projectId: string, checks: AgentCheck[], now = new Date()): void {
  const audit: StoredAudit = { projectId, savedAt: now.toISOString(), checks };
  storage.setItem(storage_key(projectId), JSON.stringify(audit));
}

export function coverage(checks: readonly AgentCheck[]): number {
  return checks.length ? Math.round((checks.filter((c) => c.present).length / checks.length) * 100) : 0;
}

export interface DraftProject {
  name: string;
  domain: string;
  language: string;
  market: string;
}

export interface Draft {
  label: string;
  fileName: string;
  content: string;
}

export type DraftRow = Pick<CrawlRow, "url" | "title" | "description" | "contentType" | "indexability">;
export const DRAFT_FIELDS = ["url", "title", "description", "contentType", "indexability"] as const satisfies readonly (keyof DraftRow)[];

// A page the drafts list: an indexable HTML page.
export const is_listed = (r: DraftRow) => is_html_row(r) && r.indexability === "Indexable";

// The first DRAFT_ROWS indexable HTML pages, in crawl order (the rows past
// them are not looked at).
export function page_list(rows: readonly DraftRow[]): string {
  const listed: DraftRow[] = [];
  for (const r of rows) {
    if (listed.length === DRAFT_ROWS) break;
    if (is_listed(r)) listed.push(r);
  }
  return listed.map((r) => `- [${r.title || r.url}](${r.url})${r.description ? `: ${r.description}` : ""}`).join("\n");
}

const file = (...lines: string[]) => `${lines.join("\n")}\n`;

export function build_drafts(p: DraftProject, rows: readonly DraftRow[]): Draft[] {
  const pages = page_list(rows);
  return [
    {
      label: "llms.txt",
      fileName: "llms.txt",
      content: file(
        `# ${p.name}`,
        "",
        `> ${p.name} serves the ${p.market} market in ${p.language}. This file is a navigation aid for AI agents; the canonical website remains authoritative.`,
        "",
        "## Important pages",
        pages,
      ),
    },
    {
      label: "llms-full.txt",
      fileName: "llms-full.txt",
      content: file(`# ${p.name} — full index`, "", "Generated from the latest local crawl. Verify freshness before publishing.", "", pages),
    },
    {
      label: "pricing.md template",
      fileName: "pricing.md",
      content: file(
        `# Pricing — ${p.name}`,
        "",
        "> Complete and verify every value before publishing. Do not expose private contract terms.",
        "",
        "## Plans",
        "",
        "### [Plan name]",
        "- Price: [amount and billing period]",
        "- Limits: [explicit limits]",
        "- Features: [included features]",
        "- Eligibility: [who this is for]",
        "",
        "## Contact",
        `- Website: ${p.domain}`,
      ),
    },
    {
      label: "OKF README.md",
      fileName: "README.md",
      content: file(
        "---",
        `title: ${p.name}`,
        "type: website-knowledge-index",
        `language: ${p.language}`,
        `market: ${p.market}`,
        `source: ${p.domain}`,
        "generated_from: local-crawl",
        "---",
        "",
        `# ${p.name} knowledge index`,
        "",
        pages,
      ),
    },
  ];
}
