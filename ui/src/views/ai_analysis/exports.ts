// Exports of AI Analysis: one group's affected pages, the whole backlog as a
// table, and the backlog as a stand-alone HTML report. Every inserted text of
// the report is escaped; crawled URLs become links only when they are http(s).
import { escape_html, table_export, type Cell, type ExportFile, type ExportFormat } from "../../lib/export_files";
import { count_text } from "../../lib/text";
import { class_label, example_snippet, is_ai, type IssueGroup } from "./issue_engine";

export function issue_slug(g: Pick<IssueGroup, "issueType" | "title">): string {
  const slug = (g.issueType || g.title || "")
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 80)
    .replace(/-+$/, "");
  return slug || "seo-issue";
}

const problem_of = (g: IssueGroup) => (g.issueClass && g.issueType ? `${g.issueClass}: ${g.issueType}` : g.issueType || g.title);

export function group_export(g: IssueGroup, format: ExportFormat): { file: ExportFile; name: string } {
  const problem = problem_of(g);
  const snippet = example_snippet(g);
  const rows: Cell[][] = g.urls.map((url) => [problem, g.issueClass || "SEO", g.issueType || g.title, url, g.impact, "Detected", g.detail, snippet]);
  const file = table_export(
    `${problem} – affected pages`,
    ["Problem type", "Issue class", "Issue", "URL", "Impact", "Status", "Recommended fix", "Fix example"],
    rows,
    format,
  );
  return { file, name: `${issue_slug(g)}-affected-pages.${file.extension}` };
}

// "ai-analysis-complete-{YYYY-MM-DD}.{ext}" with the UTC date.
export function backlog_file_name(extension: string, now = new Date()): string {
  return `ai-analysis-complete-${now.toISOString().slice(0, 10)}.${extension}`;
}

export interface ReportFigures {
  technicalScore: number;
  occurrences: number;
  fixedSinceBaseline: number;
  rows: number;
}

const safe_href = (url: string) => /^https?:\/\//i.test(url);

export function backlog_html(groups: readonly IssueGroup[], f: ReportFigures, generated: string): string {
  const e = (text: string | number) => escape_html(String(text));
  const index = groups
    .map(
      (g, i) =>
        `<li><a href="#issue-${i + 1}">${e(g.issueType || g.title)}</a> <span class="meta">${e(`${count_text(g.count, "URL")} · ${g.impact}`)}</span></li>`,
    )
    .join("");
  const sections = groups
    .map((g, i) => {
      const line = `${count_text(g.count, "affected URL")} · ${g.impact} impact · ${g.confidence} confidence · ${g.effort} effort · priority ${g.priority}${g.fixability ? ` · ${g.fixability}` : ""}`;
      const urls = g.urls.map((u) => (safe_href(u) ? `<li><a href="${e(u)}">${e(u)}</a></li>` : `<li>${e(u)}</li>`)).join("");
      return (
        `<section id="issue-${i + 1}"><h2>${i + 1}. ${e(`${g.issueClass || "SEO"}: ${g.issueType || g.title}`)}</h2>` +
        `<p class="meta">${e(line)}</p><h3>Recommended fix</h3><p>${e(g.detail)}</p>` +
        `<h3>Implementation example</h3><pre>${e(example_snippet(g))}</pre>` +
        `<details open><summary>${e(`Affected URLs (${g.count})`)}</summary><ol>${urls}</ol></details>` +
        `<p><a href="#contents">Back to contents</a></p></section>`
      );
    })
    .join("");
  const figure = (label: string, value: number) => `<div class="figure"><strong>${e(value)}</strong><span>${e(label)}</span></div>`;
  const style =
    "body{font:14px/1.5 system-ui,sans-serif;margin:32px auto;max-width:960px;color:#17231d;padding:0 24px}" +
    "h1{margin-bottom:0}.meta{color:#4a5f55}.figures{display:flex;gap:16px;margin:24px 0}" +
    ".figure{border:1px solid #ccd8d1;border-radius:8px;padding:12px 16px;display:flex;flex-direction:column}" +
    ".figure strong{font-size:24px}section{border-top:1px solid #ccd8d1;margin-top:24px;page-break-inside:avoid}" +
    "pre{background:#f3f7f5;padding:12px;white-space:pre-wrap;word-break:break-word}a{color:#0b6b48;word-break:break-all}" +
    "@media print{a{color:inherit}}";
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>AI Analysis – complete SEO issue report</title><style>${style}</style></head><body>` +
    `<header><h1>AI Analysis</h1><p>Complete evidence-based SEO issue report</p>` +
    `<p class="meta">${e(`Generated ${generated} from ${count_text(f.rows, "crawled URL")}.`)}</p></header>` +
    `<div class="figures">${figure("Technical score", f.technicalScore)}${figure("Issue groups", groups.length)}${figure("Issue occurrences", f.occurrences)}${figure("Fixed since baseline", f.fixedSinceBaseline)}</div>` +
    `<nav id="contents"><h2>Issue index</h2><ol>${index}</ol></nav>${sections}</body></html>`
  );
}

// "Export all": every group, ignored ones included.
export function backlog_export(groups: readonly IssueGroup[], format: ExportFormat, f: ReportFigures, now = new Date()): { file: ExportFile; name: string } {
  if (format === "html") {
    const content = backlog_html(groups, f, now.toLocaleString());
    return { file: { extension: "html", mimeType: "text/html;charset=utf-8", content }, name: backlog_file_name("html", now) };
  }
  const rows: Cell[][] = groups.flatMap((g) =>
    g.urls.map((url) => [
      g.issueType || g.title,
      is_ai(g) ? `AI · ${class_label(g)}` : class_label(g),
      url,
      g.impact,
      g.confidence,
      g.effort,
      g.priority,
      g.status || "active",
      g.detail,
    ]),
  );
  const file = table_export("AI Analysis", ["Issue", "Source", "URL", "Impact", "Confidence", "Effort", "Priority", "Status", "Recommended fix"], rows, format);
  return { file, name: backlog_file_name(file.extension, now) };
}
