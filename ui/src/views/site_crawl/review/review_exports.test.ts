// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CrawlRow, CrawlSegment } from "../../../records";
import { EXPORT_KINDS, build_export, canonical_class, export_builder, no_evidence_text, row_findings, type ExportKind } from "./review_exports";
import { TOO_LONG_TEXT, regex_runner } from "../../../lib/regex_runner";
import {
  compare_crawls,
  crawl_comparer,
  detail_text,
  displayed_rows,
  incoming_links,
  regex_segment_hits,
  row_has_issues,
  segment_matches,
  segment_stopped_text,
} from "./review_rows";

function row(url: string, more: Partial<CrawlRow> = {}): CrawlRow {
  return {
    url,
    status: 200,
    contentType: "text/html; charset=utf-8",
    title: `Title of ${url}`,
    description: "A page",
    h1: "Heading",
    h2: "",
    canonical: "",
    wordCount: 120,
    depth: 1,
    internalLinks: 2,
    externalLinks: 0,
    inlinks: 1,
    indexability: "Indexable",
    robots: "",
    xRobotsTag: "",
    sizeBytes: 2048,
    responseTimeMs: 12,
    cdnProvider: "",
    carbonEstimateGrams: 0.0012346,
    finalUrl: url,
    outgoingUrls: [],
    externalOutgoingUrls: [],
    contentHash: "abc",
    contentFingerprint: "",
    hreflangCount: 0,
    structuredDataCount: 0,
    missingAltCount: 0,
    language: "en",
    securityIssues: [],
    javascriptErrors: [],
    audit: {
      hreflangIssues: [],
      structuredDataIssues: [],
      accessibilityIssues: [],
      crawlLimitIssues: [],
      htmlIssues: [],
      ampIssues: [],
      grammarIssues: [],
      grammarError: "",
    },
    customExtractions: {},
    tabs: ["Internal"],
    issues: {},
    ...more,
  };
}

const segment = (id: number, name: string, field: string, operator: string, value: string): CrawlSegment => ({
  id,
  projectId: "p1",
  name,
  field,
  operator,
  value,
  position: id,
});

const S = "https://site.test";
const home = row(`${S}/`, {
  outgoingUrls: [`${S}/about`, `${S}/gone`, `${S}/logo.png`],
  externalOutgoingUrls: ["https://elsewhere.test/x"],
  canonical: `${S}`,
  customExtractions: { Price: "12 €" },
});
const about = row(`${S}/about/`, {
  canonical: `${S}/`,
  issues: { "Page Titles": ["Title too short"], "Issue Pages": ["Page Titles: Title too short"] },
  audit: { ...row("x").audit, htmlIssues: ["Stray </div>"], grammarIssues: ["Spelling: teh"], grammarError: "Checker down" },
});
const moved = row(`${S}/old`, {
  status: 301,
  contentType: "text/plain",
  finalUrl: `${S}/about`,
  audit: { ...row("x").audit, crawlLimitIssues: ["Redirect chain too long"] },
});
const logo = row(`${S}/logo.png`, { contentType: "image/png", sizeBytes: 900, inlinks: 3, title: "" });
const ALL = [home, about, moved, logo];
const schemas = [{ name: "Price" }, { name: "SKU" }];
const segments = [segment(1, "Status code", "status", "range", "200-299")];

function build(kind: ExportKind, shown: CrawlRow[] = ALL) {
  return build_export({ kind, tab: "Page Titles", shown, all: ALL, segments, schemas });
}

describe("bulk exports", () => {
  it("lists the ten kinds in order", () => {
    expect(EXPORT_KINDS.map((k) => k.value)).toEqual([
      "current",
      "pages",
      "issues",
      "redirects",
      "internal-links",
      "external-links",
      "images",
      "canonicals",
      "validation",
      "extractions",
    ]);
  });

  it.each<[ExportKind, string, string[]]>([
    ["current", "orvantis-seo-crawl-page-titles", ["URL", "Status", "Content Type"]],
    ["pages", "orvantis-seo-crawl-all-pages", ["URL", "Status", "Content Type"]],
    ["issues", "orvantis-seo-crawl-issue-pages", ["URL", "Status", "Indexability", "Issue class", "Issue type", "Fix status"]],
    ["redirects", "orvantis-seo-crawl-redirects", ["Source URL", "Status", "Destination URL", "Limit evidence"]],
    ["internal-links", "orvantis-seo-crawl-internal-links", ["Source URL", "Destination URL", "Link type", "Destination status"]],
    ["external-links", "orvantis-seo-crawl-external-links", ["Source URL", "Destination URL", "Link type", "Destination status"]],
    ["images", "orvantis-seo-crawl-images", ["Image URL", "Status", "Content type", "Bytes", "Inlinks"]],
    ["canonicals", "orvantis-seo-crawl-canonicals", ["URL", "Status", "Indexability", "Canonical", "Classification"]],
    ["validation", "orvantis-seo-crawl-validation", ["URL", "HTML", "AMP", "Structured data", "Accessibility", "Language"]],
    ["extractions", "orvantis-seo-crawl-extractions", ["URL", "Price", "SKU"]],
  ])("%s: file name, title and columns", (kind, fileName, headersStart) => {
    const table = build(kind);
    expect(table.fileName).toBe(fileName);
    expect(table.title).toBe(`Site Crawl – ${kind}`);
    expect(table.headers.slice(0, headersStart.length)).toEqual(headersStart);
  });

  it("writes page columns with lists, decimals, segments and one column per extraction schema", () => {
    const table = build("pages");
    expect(table.headers).toHaveLength(26 + 2);
    expect(table.headers.slice(-4)).toEqual(["Language Check Error", "Segments", "Extraction: Price", "Extraction: SKU"]);
    const line = (url: string) => table.rows.find((r) => r[0] === url)!;
    const col = (name: string) => table.headers.indexOf(name);
    expect(line(home.url)[col("Estimated Transfer gCO2e")]).toBe("0.001235");
    expect(line(home.url)[col("Segments")]).toBe("Status code");
    expect(line(moved.url)[col("Segments")]).toBe("");
    expect(line(home.url)[col("Extraction: Price")]).toBe("12 €");
    expect(line(about.url)[col("Spelling & Grammar Issues")]).toBe("Spelling: teh");
    expect(line(about.url)[col("Language Check Error")]).toBe("Checker down");
    // The current table holds only the rows on display.
    expect(build("current", [about]).rows.map((r) => r[0])).toEqual([about.url]);
  });

  it("builds one issue line per label outside Issue Pages, and link, redirect, image and canonical lines", () => {
    expect(build("issues").rows).toEqual([[about.url, 200, "Indexable", "Page Titles", "Title too short", "Detected"]]);
    expect(build("redirects").rows).toEqual([[moved.url, 301, `${S}/about`, "Redirect chain too long"]]);
    expect(build("internal-links").rows).toEqual([
      [home.url, `${S}/about`, "Internal", 200], // trailing "/" ignored
      [home.url, `${S}/gone`, "Internal", "Not crawled"],
      [home.url, `${S}/logo.png`, "Internal", 200],
    ]);
    expect(build("external-links").rows).toEqual([[home.url, "https://elsewhere.test/x", "External", "External — not crawled"]]);
    expect(build("images").rows).toEqual([[logo.url, 200, "image/png", 900, 3]]);
    expect(build("canonicals").rows.map((r) => r[4])).toEqual(["Self-referencing", "Canonicalized"]);
    expect(canonical_class(row(`${S}/a`))).toBe("Missing");
  });

  it.each(EXPORT_KINDS.map((k) => k.value).filter((k) => k !== "current"))("%s: a row at a time gives the lines of every row at once", (kind) => {
    // The link to /about/ comes before its row: its status must still be found.
    const builder = export_builder({ kind, tab: "Page Titles", segments, schemas });
    const lines = ALL.flatMap((r) => builder.add([r]));
    expect([...lines, ...builder.finish()]).toEqual(build(kind).rows);
  });

  it("lists validation rows by their findings and joins the language column", () => {
    const table = build("validation");
    // home has no findings; about has labelled issues; the redirect and the image fail the fallback checks.
    expect(table.rows.map((r) => r[0])).toEqual([about.url, moved.url]);
    expect(table.rows[0]).toEqual([about.url, "Stray </div>", "", "", "", "Spelling: teh | Checker down"]);
  });

  it("gives the URL column only for extractions without schemas, and no lines for an empty kind", () => {
    const table = build_export({ kind: "extractions", tab: "Internal", shown: [], all: ALL, segments: [], schemas: [] });
    expect(table.headers).toEqual(["URL"]);
    expect(table.rows).toHaveLength(4);
    expect(build_export({ kind: "redirects", tab: "Internal", shown: [], all: [home], segments: [], schemas: [] }).rows).toEqual([]);
    expect(no_evidence_text("redirects")).toBe("No evidence is available for the selected redirects export.");
  });
});

describe("crawl comparison", () => {
  it("counts added, removed and changed URLs by status, hash, title or canonical", () => {
    const before = [row("/a"), row("/b"), row("/c"), row("/d"), row("/e"), row("/gone")];
    const after = [
      row("/a"),
      row("/b", { status: 404 }),
      row("/c", { contentHash: "new" }),
      row("/d", { title: "Renamed" }),
      row("/e", { canonical: "/a", wordCount: 999 }),
      row("/new"),
    ];
    expect(compare_crawls(after, before)).toEqual({ added: 1, removed: 1, changed: 4 });
    expect(compare_crawls(before, before)).toEqual({ added: 0, removed: 0, changed: 0 });
    expect(compare_crawls([], before)).toEqual({ added: 0, removed: 6, changed: 0 });
    // Fed in batches, a URL met twice in the crawl on display is matched twice but removed from nothing.
    const comparer = crawl_comparer();
    comparer.add_baseline(before.slice(0, 3));
    comparer.add_baseline(before.slice(3));
    comparer.add_current([row("/a"), row("/b", { status: 404 })]);
    comparer.add_current([row("/a", { title: "Twice" }), row("/new")]);
    expect(comparer.result()).toEqual({ added: 1, removed: 4, changed: 2 });
  });
});

describe("segments and rows", () => {
  it.each<[string, string, string, Partial<CrawlRow>, boolean]>([
    ["status", "range", "200-299", { status: 204 }, true],
    ["status", "range", "200-299", { status: 301 }, false],
    ["status", "range", "200", { status: 200 }, false],
    ["status", "range", "a-b", { status: 200 }, false],
    ["title", "equals", "ABOUT", { title: "about" }, true],
    ["url", "startsWith", "HTTPS://SITE.TEST/BLOG", { url: "https://site.test/blog/1" }, true],
    ["title", "contains", "ost", { title: "Post" }, true],
    ["canonical", "contains", "x", { canonical: "" }, false],
  ])("%s %s %s", (field, operator, value, fields, expected) => {
    expect(segment_matches(segment(1, "S", field, operator, value), row("/x", fields))).toBe(expected);
  });

  it("keeps what a regular expression matches only from the worker's answer, and names a segment it stops", async () => {
    const posts = segment(7, "Posts", "title", "regex", "^post \\d+$");
    const rows = [row("/a", { title: "Post 12" }), row("/b", { title: "About" })];
    expect(segment_matches(posts, rows[0])).toBe(false); // no answer yet
    const answer = await regex_segment_hits([segments[0], posts], rows, regex_runner().test);
    expect("hits" in answer && rows.map((r) => segment_matches(posts, r, answer.hits))).toEqual([true, false]);
    // An export tests each page of rows in the worker before writing its lines.
    const pages = export_builder({ kind: "pages", tab: "Internal", segments: [posts], schemas: [], test: regex_runner().test });
    await pages.prepare!(rows);
    const column = pages.headers.indexOf("Segments");
    expect(pages.add(rows).map((line) => line[column])).toEqual(["Posts", ""]);
    const broken = segment(8, "Broken", "title", "regex", "(");
    const failed = await regex_segment_hits([posts, broken], rows, regex_runner().test);
    expect("error" in failed && failed.segment.name).toBe("Broken");
    // A time-out as the worker answers it, without a worker's wait.
    const stopped = await regex_segment_hits([posts], rows, () => Promise.resolve({ error: TOO_LONG_TEXT }));
    expect("error" in stopped && segment_stopped_text(stopped.segment.name, stopped.error)).toBe(
      'The segment "Posts" was stopped: its regular expression took too long on these URLs.',
    );
  });

  it("filters received rows by the live issue filter and the segment", () => {
    const rows = [about, moved, logo];
    const base = { crawling: false, tab: "Page Titles", issueFilter: "Title too short", segment: "all", segments };
    expect(displayed_rows(rows, base)).toHaveLength(3); // the core filters stored crawls
    expect(displayed_rows(rows, { ...base, crawling: true }).map((r) => r.url)).toEqual([about.url]);
    expect(displayed_rows(rows, { ...base, segment: "html" }).map((r) => r.url)).toEqual([about.url]);
    expect(displayed_rows(rows, { ...base, segment: "custom-1" }).map((r) => r.url)).toEqual([about.url, logo.url]);
    expect(displayed_rows(rows, { ...base, segment: "issues" }).map((r) => r.url)).toEqual([about.url, moved.url]); // an image needs no title
  });

  it("writes the detail column per tab and finds incoming links", () => {
    expect(detail_text(moved, "Response Codes")).toBe("301 · text/plain · 12ms");
    expect(detail_text(home, "Delivery")).toBe("No CDN evidence in response headers · 2048 bytes · 0.0012 gCO2e estimated transfer");
    expect(detail_text(about, "Duplicates")).toBe("Exact duplicate · hash abc");
    expect(detail_text(about, "Spelling & Grammar")).toBe("Checker down");
    expect(detail_text(home, "Custom Extraction")).toBe("Price: 12 €");
    expect(detail_text(logo, "Page Titles")).toBe("");
    expect(incoming_links(`${S}/about/`, ALL)).toEqual([home.url]);
  });
});

describe("content findings judge pages only", () => {
  it.each<[string, Partial<CrawlRow>, boolean, string[]]>([
    ["a page without title or H1", { title: "", h1: "" }, true, ["Missing title", "Missing H1"]],
    ["a complete page", {}, false, []],
    ["a redirect", { status: 301, title: "", h1: "" }, true, ["HTTP 301"]],
    ["a missing page", { status: 404, title: "", h1: "" }, true, ["HTTP 404"]],
    ["an image", { contentType: "image/png", title: "", h1: "" }, false, []],
  ])("%s", (_name, more, issues, findings) => {
    const r = row("https://site.test/a", more);
    expect(row_has_issues(r)).toBe(issues);
    expect(row_findings(r)).toEqual(findings);
  });
});
