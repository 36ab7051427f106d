// The migration map and the XML sitemap, both from the latest crawl's rows.
import { is_html_row } from "../../analysis/pages";
import type { CrawlRow } from "../../records";
import { url_lines } from "./extraction";

export type MapRow = Pick<CrawlRow, "url" | "status" | "canonical">;

export interface MigrationPair {
  old: string;
  url: string;
  status: string;
  canonical: string;
}

// Line i of the old URLs beside row i of the crawl, in its stored order.
export function migration_pairs(text: string, rows: readonly MapRow[]): MigrationPair[] {
  return url_lines(text, Infinity).map((old, i) => {
    const row = rows[i];
    return {
      old,
      url: row ? row.url : "Unmapped",
      status: row && row.status ? String(row.status) : "—",
      canonical: row?.canonical ? row.canonical : "Missing",
    };
  });
}

// A cell a spreadsheet would read as a formula keeps a leading apostrophe, as
// in every CSV the app writes: old URLs are pasted, the rest is crawled.
const csv_field = (text: string) => `"${(/^[=+\-@\t\r]/.test(text) ? `'${text}` : text).replace(/"/g, '""')}"`;

export function migration_csv(pairs: readonly MigrationPair[]): string {
  const lines = ["Old URL,New URL,New status,Canonical"];
  for (const p of pairs) lines.push([p.old, p.url, p.status, p.canonical].map(csv_field).join(","));
  return lines.join("\n");
}

export type SitemapRow = Pick<CrawlRow, "url" | "status" | "contentType" | "indexability">;

export function sitemap_urls(rows: readonly SitemapRow[]): string[] {
  return rows.filter((r) => is_html_row(r) && r.status === 200 && r.indexability === "Indexable").map((r) => r.url);
}

const escape_loc = (url: string) => url.replace(/&/g, "&amp;").replace(/</g, "&lt;");

export function sitemap_xml(urls: readonly string[]): string {
  const lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">'];
  for (const url of urls) lines.push(`  <url><loc>${escape_loc(url)}</loc></url>`);
  lines.push("</urlset>");
  return `${lines.join("\n")}\n`;
}
