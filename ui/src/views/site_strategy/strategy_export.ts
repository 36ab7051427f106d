// The strategy export: eight sheets written as JSON, CSV (byte-order mark,
// CRLF, every value quoted) or one HTML document (for XLS and HTML).
import { csv_cell, escape_html, xls_cell, type Cell, type ExportFile, type ExportFormat } from "../../lib/export_files";
import type { Snapshot } from "./strategy";

export interface Sheet {
  name: string;
  headers: string[];
  rows: Cell[][];
}

const pct = (score: number) => Math.round(score * 100);
const CANNIBAL_REVIEW = "Verify shared query intent in GSC before consolidating, canonicalizing or differentiating.";
const ORPHAN_ACTION = "Verify the page is indexable and add relevant internal links from hub or related pages.";

export function strategy_sheets(s: Snapshot): Sheet[] {
  const page = new Map(s.pages.map((p) => [p.url, p]));
  const title = (url: string) => page.get(url)?.title ?? "";
  return [
    {
      name: "Summary",
      headers: ["Metric", "Value"],
      rows: [
        ["Indexable HTML pages", s.pages.length],
        ["URL topic clusters", s.clusters.length],
        ["Potential conflicts", s.cannibal.length],
        ["Link opportunities", s.links.length],
        ["Orphan candidates", s.orphanPages.length],
        ["Entity terms", s.entities.length],
        ["SERP portfolio clusters", s.portfolio.length],
        ["GSC anchor opportunities", s.queryAnchors.length],
      ],
    },
    {
      name: "URL topic clusters",
      headers: ["Cluster", "Pages in cluster", "URL", "Title", "H1"],
      rows: s.clusters.flatMap((c) => c.pages.map((url) => [c.name, c.count, url, title(url), page.get(url)?.h1 ?? ""])),
    },
    { name: "Entity coverage", headers: ["Term", "Pages containing term"], rows: s.entities.map((e) => [e.entity, e.count]) },
    {
      name: "Cannibalization candidates",
      headers: ["Similarity", "URL A", "Title A", "URL B", "Title B", "Recommended review"],
      rows: s.cannibal.map((c) => [pct(c.score), c.a, title(c.a), c.b, title(c.b), CANNIBAL_REVIEW]),
    },
    {
      name: "Orphan candidates",
      headers: ["URL", "Title", "H1", "Inlinks", "Recommended action"],
      rows: s.orphanPages.map((p) => [p.url, p.title, p.h1, p.inlinks, ORPHAN_ACTION]),
    },
    {
      name: "Internal link opportunities",
      headers: ["Source URL", "Source title", "Destination URL", "Destination title", "Relevance", "Destination inlinks"],
      rows: s.links.map((l) => [l.from, title(l.from), l.to, title(l.to), pct(l.score), page.get(l.to)?.inlinks ?? 0]),
    },
    {
      name: "SERP topic ownership",
      headers: ["Cluster", "Keywords", "Owned ranking URLs", "Observed coverage", "Competing URLs"],
      rows: s.portfolio.map((p) => [p.name, p.keywords.join(" | "), p.owned.join(" | "), `${p.coverage}%`, p.competitors.join(" | ")]),
    },
    {
      name: "GSC anchor opportunities",
      headers: ["Suggested anchor", "Source URL", "Destination URL", "Impressions", "Average position", "Source relevance"],
      rows: s.queryAnchors.map((a) => [a.query, a.from, a.to, a.impressions, a.position.toFixed(1), pct(a.relevance)]),
    },
  ];
}

export const utc_date = (now: Date) => now.toISOString().slice(0, 10);

const cell_html = (c: Cell, sheetCells: boolean) => (sheetCells ? xls_cell(c) : `<td>${escape_html(c == null ? "" : String(c))}</td>`);

const table = (sheet: Sheet, sheetCells: boolean) => {
  const head = `<tr>${sheet.headers.map((h) => `<th>${escape_html(h)}</th>`).join("")}</tr>`;
  const body = sheet.rows.length
    ? sheet.rows.map((r) => `<tr>${r.map((c) => cell_html(c, sheetCells)).join("")}</tr>`).join("")
    : `<tr><td colspan="${sheet.headers.length}">No data loaded</td></tr>`;
  return `<table><thead>${head}</thead><tbody>${body}</tbody></table>`;
};

export function strategy_file(sheets: Sheet[], format: ExportFormat, now: Date, property: string): ExportFile & { name: string } {
  const date = utc_date(now);
  const name = `site-strategy-${date}.${format}`;
  switch (format) {
    case "json": {
      const data = sheets.map((s) => ({ name: s.name, records: s.rows.map((r) => Object.fromEntries(s.headers.map((h, i) => [h, r[i] ?? null]))) }));
      return { name, extension: "json", mimeType: "application/json;charset=utf-8", content: JSON.stringify(data, null, 2) };
    }
    case "csv": {
      const lines = sheets.flatMap((s) => [csv_cell(s.name), s.headers.map(csv_cell).join(","), ...s.rows.map((r) => r.map(csv_cell).join(",")), ""]);
      return { name, extension: "csv", mimeType: "text/csv;charset=utf-8", content: `\uFEFF${lines.join("\r\n")}` };
    }
    case "xls":
    case "html": {
      const generated =
        `Generated ${now.toLocaleString()}. Based on the latest crawl` + (property ? `, GSC property ${property}` : "") + " and saved SERP evidence.";
      const sections = sheets.map((s) => `<section><h2>${escape_html(s.name)} (${s.rows.length})</h2>${table(s, format === "xls")}</section>`).join("");
      const content =
        `<!doctype html><html><head><meta charset="utf-8"><title>${escape_html(`Site Strategy - ${date}`)}</title></head>` +
        `<body><h1>Site Strategy</h1><p>${escape_html(generated)}</p>${sections}</body></html>`;
      return { name, extension: format, mimeType: format === "xls" ? "application/vnd.ms-excel;charset=utf-8" : "text/html;charset=utf-8", content };
    }
  }
}
