// @vitest-environment node
import { describe, expect, it } from "vitest";
import { FINDING_SECTIONS, build_evidence_report, is_faceted_exclusion, type ReportRow } from "./evidence_report";

const audit = (extra: Partial<ReportRow["audit"]> = {}): ReportRow["audit"] => ({
  accessibilityIssues: [],
  structuredDataIssues: [],
  htmlIssues: [],
  ampIssues: [],
  grammarIssues: [],
  grammarError: "",
  ...extra,
});

function row(url: string, extra: Partial<ReportRow> = {}): ReportRow {
  return {
    url,
    status: 200,
    contentType: "text/html; charset=utf-8",
    title: "A title",
    h1: "A heading",
    canonical: url,
    indexability: "Indexable",
    cdnProvider: "",
    carbonEstimateGrams: 0,
    sizeBytes: 1000,
    ...extra,
    audit: audit(extra.audit),
  };
}

const HOSTILE = `<script>alert(1)</script>"&`;

// A small crawl with one row of each kind of finding.
const ROWS: ReportRow[] = [
  row("https://s.test/"),
  row("https://s.test/gone", { status: 404, title: "", h1: "", canonical: "" }), // its response finding only
  row("https://s.test/hostile", { title: HOSTILE, h1: "", audit: audit({ htmlIssues: ["Stray </div>"] }) }),
  row("https://s.test/list?sort=price", { indexability: "Non-indexable" }), // faceted: no finding
  row("https://s.test/hidden", { indexability: "Non-indexable", cdnProvider: "Edge", carbonEstimateGrams: 0.12345 }),
  row("https://s.test/style.css", { contentType: "text/css", title: "", h1: "", canonical: "", sizeBytes: 500 }),
  row("https://s.test/grammar", { audit: audit({ grammarError: "Grammar service unavailable" }), carbonEstimateGrams: 0.1 }),
];

describe("the evidence report", () => {
  const report = build_evidence_report({ rows: ROWS, visibility: [], experiments: [], monitors: [], now: new Date(2026, 11, 14, 9, 30), locale: "en-US" });
  const count = (name: string) => report.counts.sections.find((s) => s.name === name)?.count;

  it("counts each section and each flagged URL once", () => {
    expect(report.title).toBe("SEO Evidence Report — 12/14/2026");
    expect(report.counts).toMatchObject({ crawled: 7, successful: 6, exclusions: 1 });
    expect(report.counts.sections.map((s) => s.count)).toEqual([1, 0, 1, 0, 1, 0, 0, 1, 0, 1]);
    expect(count("Missing titles")).toBe(0); // /gone is an error response, the style sheet no HTML page
    expect(count("Unexpected non-indexable URLs")).toBe(1); // /hidden, not the faceted /list?sort=
    // /gone, /hostile, /hidden, /grammar
    expect(report.counts.urlsWithIssues).toBe(4);
    expect(report.html).toContain("<strong>4</strong>URLs with issues");
    expect(report.html).toContain("Missing H1 (1)");
    expect(report.html).toContain("Intentional crawl exclusions (1)");
    expect(report.html).toContain("<td>Intentional faceted noindex</td>");
    expect(report.html).toContain("<strong>0.2235</strong>estimated gCO2e");
    expect(report.html).toContain("<strong>6,500</strong>document bytes analyzed");
  });

  it("escapes every crawled value and writes the evidence column by its fallbacks", () => {
    expect(report.html).not.toContain("<script>");
    expect(report.html).not.toContain("Stray </div>");
    expect(report.html).toContain("Stray &lt;/div&gt;"); // audit list first
    expect(report.html).toContain("<td>Grammar service unavailable</td>");
    expect(report.html).toContain("<td>https://s.test/hidden</td><td>200</td><td>Non-indexable</td><td>A title</td>");
    expect(report.html).toContain("<td>https://s.test/gone</td><td>404</td><td>Indexable</td><td>—</td>");
    expect(report.html).toMatch(/^<!doctype html><html lang="en"><head><meta charset="utf-8">/);
  });

  it("writes the gateway's lists with their fallbacks, escaped", () => {
    const html = build_evidence_report({
      rows: ROWS,
      now: new Date(2026, 0, 2),
      locale: "en-US",
      monitors: [
        { url: "https://s.test/", expectedStatus: 200, latest: { status: 200, responseMs: 120, noindex: true, error: null } },
        { url: "https://s.test/x", expectedStatus: 200, latest: { error: "<b>timeout</b>", status: null, responseMs: null } },
        { url: "https://s.test/y", expectedStatus: 200, latest: null },
      ],
      visibility: [
        { engine: "Engine A", mentioned: true, sentiment: "positive", citations: ["https://a.test", "https://b.test"], error: null },
        { engine: "Engine B", mentioned: false, sentiment: null, citations: [], error: null },
        { engine: "<i>C</i>", mentioned: false, citations: [], error: "quota" },
      ],
      experiments: [{ url: "https://s.test/", releaseDate: "2026-01-01T12:00:00Z", baseline: { clicks: 3 }, latest: null, ga4Latest: { sessions: 9 } }],
    }).html;
    expect(html).toContain("<td>https://s.test/</td><td>200</td><td>200</td><td>120 ms</td><td>noindex</td>");
    expect(html).toContain("<td>&lt;b&gt;timeout&lt;/b&gt;</td><td>—</td><td>allowed / not observed</td>");
    expect(html).toContain("<td>Pending</td>");
    expect(html).toContain("<strong>2</strong>completed answer samples<");
    expect(html).toContain("<strong>1</strong>brand mentions<");
    expect(html).toContain("<strong>1</strong>answers with citations<");
    expect(html).toContain("<td>Engine A</td><td>Yes</td><td>positive</td><td>https://a.test · https://b.test</td>");
    expect(html).toContain("<td>Engine B</td><td>No</td><td>—</td><td>None observed</td>");
    expect(html).toContain("<td>&lt;i&gt;C&lt;/i&gt;</td><td>No</td><td>—</td><td>quota</td>");
    expect(html).toContain("<td>1/1/2026</td><td>3 → 0</td><td>0 → 9</td><td>0 → 0</td>");
  });

  it("says so where a list is empty", () => {
    const html = build_evidence_report({ rows: [row("https://s.test/")], visibility: [], experiments: [], monitors: [], now: new Date() }).html;
    for (const text of [
      "No findings.",
      "No intentional exclusions observed.",
      "No technical monitors configured.",
      "No AI visibility observations saved.",
      "No measured refresh experiments.",
    ])
      expect(html).toContain(text);
  });
});

describe("faceted exclusions", () => {
  it.each([
    ["https://s.test/a?sort=x", "Non-indexable", true],
    ["https://s.test/a?page=2&x=1", "noindex", true],
    ["https://s.test/a?sort=x", "Indexable", false],
    ["https://s.test/a?order=x", "Non-indexable", false],
    ["https://s.test/sort", "Non-indexable", false],
    ["not a url?sort=1", "Non-indexable", false],
  ])("%s (%s) → %s", (url, indexability, expected) => {
    expect(is_faceted_exclusion({ url, indexability })).toBe(expected);
  });
});

describe("content sections judge pages only", () => {
  const sections = (r: ReportRow) => FINDING_SECTIONS.filter((s) => s.matches(r)).map((s) => s.name);
  const empty = { title: "", h1: "", canonical: "" };
  it.each<[string, Partial<ReportRow>, string[]]>([
    ["a page missing all three", empty, ["Missing titles", "Missing H1", "Missing canonicals"]],
    ["a redirect", { ...empty, status: 301, indexability: "Non-Indexable" }, ["Non-success responses", "Unexpected non-indexable URLs"]],
    ["an error", { ...empty, status: 500 }, ["Non-success responses"]],
    ["a PDF", { ...empty, contentType: "application/pdf" }, []],
  ])("%s", (_name, extra, names) => {
    expect(sections(row("https://s.test/x", extra))).toEqual(names);
  });
});
