// The evidence report: one self-contained HTML document built from the
// project's newest crawl and three lists the gateway keeps (AI-visibility
// answers, content-refresh experiments, technical monitors). Every value
// that came from a crawled page or from the gateway is escaped before it is
// written into the document.
import type { CrawlRow } from "../../records";
import { escape_html } from "../../lib/export_files";
import { is_content_page } from "../../analysis/pages";

export interface VisibilityResult {
  engine?: string | null;
  mentioned?: boolean | null;
  sentiment?: string | null;
  citations?: string[] | null;
  error?: string | null;
}

export interface Experiment {
  url?: string | null;
  releaseDate?: string | null;
  baseline?: { clicks?: number | null } | null;
  latest?: { clicks?: number | null } | null;
  ga4Baseline?: { sessions?: number | null; conversions?: number | null } | null;
  ga4Latest?: { sessions?: number | null; conversions?: number | null } | null;
}

export interface Monitor {
  url?: string | null;
  expectedStatus?: number | null;
  latest?: { error?: string | null; status?: number | null; responseMs?: number | null; noindex?: boolean | null } | null;
}

// The row fields the report reads; a stored crawl row has them all.
export type ReportRow = Pick<
  CrawlRow,
  "url" | "status" | "contentType" | "title" | "h1" | "canonical" | "indexability" | "cdnProvider" | "carbonEstimateGrams" | "sizeBytes"
> & {
  audit: Pick<CrawlRow["audit"], "accessibilityIssues" | "structuredDataIssues" | "htmlIssues" | "ampIssues" | "grammarIssues" | "grammarError">;
};

export const REPORT_FIELDS = [
  "url",
  "status",
  "contentType",
  "title",
  "h1",
  "canonical",
  "indexability",
  "cdnProvider",
  "carbonEstimateGrams",
  "sizeBytes",
  "audit",
] as const satisfies readonly (keyof ReportRow)[];

export interface EvidenceInput {
  rows: ReportRow[];
  visibility: VisibilityResult[];
  experiments: Experiment[];
  monitors: Monitor[];
  now: Date;
  locale?: string; // the browser's when absent
}

export interface EvidenceReport {
  title: string;
  html: string;
  counts: EvidenceCounts;
}

export interface EvidenceCounts {
  crawled: number;
  successful: number;
  urlsWithIssues: number;
  sections: { name: string; count: number }[];
  exclusions: number;
}

const FACETED_PARAMETERS = ["categories", "agents", "pricing", "license", "q", "page", "limit", "sort", "view"];

export const escape_text = (value: unknown): string => escape_html(String(value ?? ""));

// A non-indexable URL whose query names a filter or facet: noindex on it is
// intended, so it is no finding.
export function is_faceted_exclusion(row: Pick<ReportRow, "url" | "indexability">): boolean {
  if (row.indexability === "Indexable") return false;
  let url: URL;
  try {
    url = new URL(row.url);
  } catch {
    return false;
  }
  return FACETED_PARAMETERS.some((name) => url.searchParams.has(name));
}

const blank = (text: string | null | undefined) => !text || !text.trim();
const has = (list: string[] | null | undefined) => Array.isArray(list) && list.length > 0;

export const FINDING_SECTIONS: { name: string; matches: (row: ReportRow) => boolean }[] = [
  { name: "Non-success responses", matches: (r) => r.status < 200 || r.status >= 300 },
  { name: "Missing titles", matches: (r) => is_content_page(r) && blank(r.title) },
  { name: "Missing H1", matches: (r) => is_content_page(r) && blank(r.h1) },
  { name: "Missing canonicals", matches: (r) => is_content_page(r) && blank(r.canonical) },
  { name: "Unexpected non-indexable URLs", matches: (r) => r.indexability !== "Indexable" && !is_faceted_exclusion(r) },
  { name: "Accessibility issues", matches: (r) => has(r.audit?.accessibilityIssues) },
  { name: "Structured data issues", matches: (r) => has(r.audit?.structuredDataIssues) },
  { name: "HTML validation issues", matches: (r) => has(r.audit?.htmlIssues) },
  { name: "AMP validation issues", matches: (r) => has(r.audit?.ampIssues) },
  { name: "Spelling and grammar findings", matches: (r) => has(r.audit?.grammarIssues) || !blank(r.audit?.grammarError) },
];

function evidence_of(row: ReportRow): string {
  const a = row.audit ?? ({} as ReportRow["audit"]);
  const items = [
    ...(a.accessibilityIssues ?? []),
    ...(a.structuredDataIssues ?? []),
    ...(a.htmlIssues ?? []),
    ...(a.ampIssues ?? []),
    ...(a.grammarIssues ?? []),
    ...(blank(a.grammarError) ? [] : [a.grammarError as string]),
  ];
  if (items.length) return items.join(" · ");
  if (!blank(row.title)) return row.title;
  if (!blank(row.canonical)) return row.canonical;
  return "—";
}

const STYLE =
  "*{box-sizing:border-box}body{font:14px/1.45 system-ui,-apple-system,'Segoe UI',sans-serif;color:#17231d;background:#fff;margin:0}" +
  "main{max-width:1180px;margin:0 auto;padding:32px 24px}h1{font-size:26px;margin:0 0 4px}h2{font-size:18px;margin:32px 0 8px}" +
  ".cards{display:grid;grid-template-columns:repeat(3,1fr);gap:12px;margin:16px 0}" +
  ".card{border:1px solid #ccd8d1;border-radius:10px;padding:14px 16px}.card strong{display:block;font-size:24px}" +
  "table{width:100%;border-collapse:collapse;table-layout:fixed}th,td{border:1px solid #ccd8d1;padding:7px 9px;text-align:left;vertical-align:top;word-break:break-word;overflow-wrap:anywhere}" +
  "th{background:#edf6f1}th:first-child{width:34%}.note,.empty{color:#5b6f65}";

function table(headers: string[], rows: string[][], empty: string): string {
  if (!rows.length) return `<p class="empty">${escape_text(empty)}</p>`;
  const head = headers.map((h) => `<th>${escape_text(h)}</th>`).join("");
  const body = rows.map((r) => `<tr>${r.map((c) => `<td>${escape_text(c)}</td>`).join("")}</tr>`).join("");
  return `<table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
}

function cards(items: [string, string][]): string {
  return `<div class="cards">${items.map(([n, caption]) => `<div class="card"><strong>${escape_text(n)}</strong>${escape_text(caption)}</div>`).join("")}</div>`;
}

const note = (text: string) => `<p class="note">${escape_text(text)}</p>`;
const heading = (text: string) => `<h2>${escape_text(text)}</h2>`;

function local_date(value: string | null | undefined, locale?: string): string {
  if (!value) return "—";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleDateString(locale);
}

export function evidence_title(now: Date, locale?: string): string {
  return `SEO Evidence Report — ${now.toLocaleDateString(locale)}`;
}

export function build_evidence_report(input: EvidenceInput): EvidenceReport {
  const { rows, locale } = input;
  const title = evidence_title(input.now, locale);
  const parts: string[] = [];

  const sections = FINDING_SECTIONS.map((section) => ({ name: section.name, rows: rows.filter(section.matches) }));
  const flagged = new Set(sections.flatMap((s) => s.rows.map((r) => r.url)));
  const successful = rows.filter((r) => r.status >= 200 && r.status <= 299).length;

  parts.push(`<h1>${escape_text(title)}</h1>`);
  parts.push(note(`Generated ${input.now.toLocaleString(locale)} from locally stored, provider-returned and timestamped evidence.`));
  parts.push(
    cards([
      [String(rows.length), "resources crawled"],
      [String(successful), "successful responses"],
      [String(flagged.size), "URLs with issues"],
    ]),
  );

  for (const section of sections) {
    parts.push(heading(`${section.name} (${section.rows.length})`));
    parts.push(
      table(
        ["URL", "Status", "Indexability", "Evidence"],
        section.rows.map((r) => [r.url, String(r.status), r.indexability, evidence_of(r)]),
        "No findings.",
      ),
    );
  }

  const exclusions = rows.filter(is_faceted_exclusion);
  parts.push(heading(`Intentional crawl exclusions (${exclusions.length})`));
  parts.push(
    note(
      "Filtered and faceted URLs are intentionally marked noindex to avoid duplicate search results. They are excluded from the issue total; canonical directory pages remain indexable.",
    ),
  );
  parts.push(
    table(
      ["URL", "Status", "Indexability", "Classification"],
      exclusions.map((r) => [r.url, String(r.status), r.indexability, "Intentional faceted noindex"]),
      "No intentional exclusions observed.",
    ),
  );

  const carbon = rows.reduce((sum, r) => sum + (r.carbonEstimateGrams ?? 0), 0);
  const bytes = rows.reduce((sum, r) => sum + (r.sizeBytes ?? 0), 0);
  parts.push(heading("Delivery evidence"));
  parts.push(
    note(
      "CDN names are inferred only from recognized response headers. Carbon figures are transfer-only estimates using 0.81 kWh/GB × 442 gCO2e/kWh, not measured whole-page footprints.",
    ),
  );
  parts.push(
    cards([
      [String(rows.filter((r) => !blank(r.cdnProvider)).length), "responses with CDN evidence"],
      [carbon.toFixed(4), "estimated gCO2e in crawled document transfers"],
      [bytes.toLocaleString(locale), "document bytes analyzed"],
    ]),
  );

  parts.push(heading("Technical monitors"));
  parts.push(
    table(
      ["URL", "Expected", "Observed", "Latency", "Index directive"],
      input.monitors.map((m) => {
        const latest = m.latest ?? null;
        const observed = !blank(latest?.error) ? String(latest!.error) : latest?.status != null ? String(latest.status) : "Pending";
        const latency = latest?.responseMs != null ? `${latest.responseMs} ms` : "—";
        return [String(m.url ?? ""), String(m.expectedStatus ?? ""), observed, latency, latest?.noindex ? "noindex" : "allowed / not observed"];
      }),
      "No technical monitors configured.",
    ),
  );

  const samples = input.visibility;
  parts.push(heading("Observed AI visibility sample"));
  parts.push(note("These figures describe only saved prompt runs in the selected providers. They are not market-wide visibility estimates."));
  parts.push(
    cards([
      [String(samples.filter((s) => blank(s.error)).length), "completed answer samples"],
      [String(samples.filter((s) => s.mentioned === true).length), "brand mentions"],
      [String(samples.filter((s) => has(s.citations)).length), "answers with citations"],
    ]),
  );
  parts.push(
    table(
      ["Provider", "Brand mentioned", "Sentiment", "Citations"],
      samples
        .slice(0, 100)
        .map((s) => [
          String(s.engine ?? ""),
          s.mentioned ? "Yes" : "No",
          blank(s.sentiment) ? "—" : String(s.sentiment),
          !blank(s.error) ? String(s.error) : has(s.citations) ? s.citations!.join(" · ") : "None observed",
        ]),
      "No AI visibility observations saved.",
    ),
  );

  parts.push(heading("Content refresh experiments"));
  parts.push(note("Before/after observations do not establish causation. Seasonality, algorithm changes and other releases may affect performance."));
  const pair = (before: number | null | undefined, after: number | null | undefined) => `${before ?? 0} → ${after ?? 0}`;
  parts.push(
    table(
      ["URL", "Release", "GSC clicks before → after", "GA4 sessions before → after", "GA4 conversions before → after"],
      input.experiments.map((e) => [
        String(e.url ?? ""),
        local_date(e.releaseDate, locale),
        pair(e.baseline?.clicks, e.latest?.clicks),
        pair(e.ga4Baseline?.sessions, e.ga4Latest?.sessions),
        pair(e.ga4Baseline?.conversions, e.ga4Latest?.conversions),
      ]),
      "No measured refresh experiments.",
    ),
  );

  const html =
    `<!doctype html><html lang="en"><head><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">` +
    `<title>${escape_text(title)}</title><style>${STYLE}</style></head><body><main>${parts.join("")}</main></body></html>`;

  return {
    title,
    html,
    counts: {
      crawled: rows.length,
      successful,
      urlsWithIssues: flagged.size,
      sections: sections.map((s) => ({ name: s.name, count: s.rows.length })),
      exclusions: exclusions.length,
    },
  };
}
