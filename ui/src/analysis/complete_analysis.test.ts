// @vitest-environment node
import { describe, expect, it } from "vitest";
import { crawl_row } from "../test/crawl_rows";
import type { HtmlInspection, StoredIssueGroup, StoredRecommendation } from "../records";
import {
  agent_file_missing,
  agent_file_url,
  crawl_progress,
  crawl_summary,
  crawler_access_finding,
  crawling_percent,
  reading_percent,
  lighthouse_figures,
  performance_findings,
  report_html,
  type ReportInput,
} from "./complete_analysis";

const row = crawl_row;

describe("crawl summary", () => {
  it("groups failing rows per check, counts each URL once and scores the rest", () => {
    const rows = [
      row("https://s.test/"),
      // An image judged only on its response: in no group.
      row("https://s.test/a.png", { contentType: "image/png", title: "", h1: "", canonical: "", wordCount: 0, structuredDataCount: 0 }),
      // A redirect and a 404 served as HTML are responses, not pages: they
      // fail "Non-success responses" only.
      row("https://s.test/old", { status: 301, title: "", h1: "", canonical: "", wordCount: 0, indexability: "Non-Indexable" }),
      row("https://s.test/gone", { status: 404, title: "", h1: "", canonical: "", wordCount: 0, indexability: "Non-Indexable" }),
      row("https://s.test/thin", { wordCount: 199, depth: 4, structuredDataCount: 0 }),
      row("https://s.test/bare", { title: "", h1: "", wordCount: 10 }),
    ];
    const summary = crawl_summary(rows, "saved");
    expect(summary.groups.map((g) => [g.title, g.urls])).toEqual([
      ["Non-success responses", ["https://s.test/old", "https://s.test/gone"]],
      ["Missing page titles", ["https://s.test/bare"]],
      ["Missing H1 headings", ["https://s.test/bare"]],
      ["Low-evidence pages", ["https://s.test/thin", "https://s.test/bare"]],
      ["Missing structured data", ["https://s.test/thin"]],
      ["Deep pages", ["https://s.test/thin"]],
    ]);
    expect(summary.groups[3].count).toBe(2);
    expect(summary.affectedUrls).toBe(4);
    expect(summary.score).toBe(33);
    expect(summary.crawlSource).toBe("saved");
    expect(summary.groups.flatMap((g) => g.urls)).not.toContain("https://s.test/a.png");
  });

  it("scores 0 without rows and never below 0", () => {
    expect(crawl_summary([], "fresh")).toMatchObject({ score: 0, affectedUrls: 0, groups: [] });
    expect(crawl_summary([row("https://s.test/x", { status: 404 })], "live").score).toBe(0);
  });

  it.each([
    [5, 3],
    [78, 43],
    [84, 46],
    [100, 55],
  ])("publishes crawl percentage %i as %i", (p, published) => expect(crawl_progress(p)).toBe(published));

  it.each([
    [0, 10],
    [40, 13],
    [1020, 78],
  ])("a crawl of %i URLs is at %i", (n, p) => expect(crawling_percent(n)).toBe(p));

  it.each([
    [0, 100_000, 5],
    [50_000, 100_000, 42],
    [100_000, 100_000, 78],
    [0, 0, 5],
  ])("a read of %i of %i rows is at %i", (done, total, p) => expect(reading_percent(done, total)).toBe(p));
});

describe("findings of the analysis", () => {
  const access = (botAccess: Record<string, boolean>) => ({
    robotsUrl: "https://s.test/robots.txt",
    robotsStatus: 200,
    sitemaps: [],
    botAccess,
    indexnowHint: false,
  });

  it("names blocked bots in the crawler-access fix and clears the class when none is blocked", () => {
    expect(crawler_access_finding(access({ Googlebot: true, GPTBot: false, CCBot: false }))).toEqual({
      source: "Requirements",
      name: "Search and AI crawler access",
      severity: "Critical",
      fix: "Allow required crawlers in robots.txt: GPTBot, CCBot.",
      urls: ["https://s.test/robots.txt"],
    });
    expect(crawler_access_finding(access({ Googlebot: true })).urls).toEqual([]);
  });

  const lighthouse = (score: unknown, lcp?: number, cls?: number) => ({
    lighthouseResult: {
      categories: { performance: { score } },
      audits: {
        ...(lcp === undefined ? {} : { "largest-contentful-paint": { numericValue: lcp } }),
        ...(cls === undefined ? {} : { "cumulative-layout-shift": { numericValue: cls } }),
      },
    },
  });

  it.each([
    ["0.89 is low, LCP 2500 and CLS 0.1 pass", lighthouse(0.89, 2500, 0.1), [true, false, false]],
    ["0.9 passes, LCP 2501 and CLS 0.11 fail", lighthouse(0.9, 2501, 0.11), [false, true, true]],
    ["absent vitals count as 0", lighthouse(1), [false, false, false]],
  ])("performance: %s", (_name, answer, flagged) => {
    const findings = performance_findings(lighthouse_figures(answer), "https://s.test");
    expect(findings.map((f) => f.name)).toEqual(["Low Lighthouse performance score", "Slow Largest Contentful Paint", "Layout instability"]);
    expect(findings.map((f) => f.urls.length > 0)).toEqual(flagged);
    expect(findings.map((f) => f.severity)).toEqual(["High", "High", "Medium"]);
  });

  it("refuses an audit without a performance score", () => {
    expect(() => lighthouse_figures(lighthouse(null))).toThrow();
    expect(() => lighthouse_figures({})).toThrow();
  });

  const file = (status: number | null, body: string): HtmlInspection => ({
    sourceHtml: body,
    renderedHtml: "",
    finalUrl: "",
    redirectChain:
      status === null
        ? []
        : [
            { url: "u", status: 301, location: "v" },
            { url: "v", status, location: "" },
          ],
    extractionResult: null,
  });

  it.each([
    ["a 200 of 21 characters", file(200, " 123456789012345678901 "), false],
    ["a 200 of exactly 20 characters", file(200, "12345678901234567890"), true],
    ["a 404", file(404, "x".repeat(100)), true],
    ["no redirect chain", file(null, "x".repeat(100)), true],
    ["a failed fetch", null, true],
  ])("an agent file with %s is missing: %s", (_name, inspection, missing) => expect(agent_file_missing(inspection)).toBe(missing));

  it("resolves agent files at the site root, prefixing a bare host", () => {
    expect(agent_file_url("s.test/blog", "/llms.txt")).toBe("https://s.test/llms.txt");
    expect(agent_file_url("http://127.0.0.1:8080", "/okf/README.md")).toBe("http://127.0.0.1:8080/okf/README.md");
  });
});

describe("report", () => {
  const input: ReportInput = {
    projectName: 'Shop <b>"&',
    generatedAt: "1/2/2026, 10:00:00",
    autopilot: true,
    aiMode: true,
    rows: 12,
    groups: [{ issueClass: "Audit Rules · API", title: "<script>alert(1)</script>", detail: 'a "quoted" detail', count: 3 } as StoredIssueGroup],
    recommendations: [{ title: "Fix titles", action: "Write <titles>", affectedCount: 3, priority: 150 } as StoredRecommendation],
    opportunities: 2,
    keywordRows: 40,
    cannibalizationGroups: 1,
    affectedByUpdate: 4,
    updateName: "March & core update",
  };

  it("escapes every inserted text and writes the coverage line", () => {
    const html = report_html(input);
    expect(html).toContain("<title>Complete SEO Analysis</title>");
    expect(html).toContain("<h1>Complete SEO Analysis — Shop &lt;b&gt;&quot;&amp;</h1>");
    expect(html).toContain(
      "Generated 1/2/2026, 10:00:00 by AI Autopilot. Mode: AI-assisted analysis. Sources: crawl, Requirements, PageSpeed, Search Console, GA4, SERP, Algorithm Monitor and AI Visibility when connected, plus AI growth analysis.",
    );
    expect(html).toContain(
      "12 crawled URLs · 1 issue group · 1 recommendation · 2 AI content and growth opportunities · 40 GSC observations · 1 cannibalization review group · 4 URLs with supported negative movement during March &amp; core update",
    );
    expect(html).toContain("Audit Rules · API: &lt;script&gt;alert(1)&lt;/script&gt;");
    expect(html).toContain("a &quot;quoted&quot; detail");
    expect(html).toContain("3 affected URLs");
    expect(html).toContain("Write &lt;titles&gt;");
    expect(html).toContain("3 affected · priority 150");
    expect(html).not.toContain("<script>");
    expect(html).not.toMatch(/=\s*'/); // attributes only in double quotes
  });

  it("carries an Autopilot report's findings as data no text can break out of", () => {
    const html = report_html({
      ...input,
      groups: [
        {
          ...input.groups[0],
          id: "g1",
          title: "</script><img src=x>",
          urls: ["https://shop.test/a"],
          priority: 90,
          issueType: "t",
          status: "active",
        } as StoredIssueGroup,
        { ...input.groups[0], id: "g2", title: "Hidden", status: "ignored" } as StoredIssueGroup,
        { ...input.groups[0], id: "g3", title: "Schema gaps", issueClass: "Structured data", priority: 120, status: "active" } as StoredIssueGroup,
      ],
      recommendations: [{ sourceIssueId: "g1", action: "Fix it" } as StoredRecommendation],
    });
    const open = '<script id="autopilot-data" type="application/json">';
    const start = html.indexOf(open) + open.length;
    const data = html.slice(start, html.indexOf("</script>", start));
    expect(data).not.toContain("<");
    const { findings } = JSON.parse(data.replaceAll("\\u003c", "<")) as { findings: { id: string; title: string; analyzer: string; evidence: string[] }[] };
    expect(findings.map((f) => [f.id, f.title, f.analyzer])).toEqual([
      ["g3", "Schema gaps", "schema"],
      ["g1", "</script><img src=x>", "technical"],
    ]);
    expect(findings[1].evidence).toContain("Recommended action: Fix it");
    expect(report_html({ ...input, autopilot: false })).not.toContain("autopilot-data");
  });

  it("writes the standard mode without an update name", () => {
    const html = report_html({ ...input, autopilot: false, aiMode: false, updateName: "" });
    expect(html).toContain("Generated 1/2/2026, 10:00:00. Mode: standard analysis.");
    expect(html).toContain("when connected.</p>");
    expect(html).toContain("supported negative movement</p>");
  });
});
