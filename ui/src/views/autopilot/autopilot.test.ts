// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  DEFAULT_SETTINGS,
  NOT_AUTOPILOT_TEXT,
  analysed_rows,
  available_sources,
  can_measure,
  estimate_text,
  evidence_view,
  finding_url_count,
  measure_message,
  past_reports,
  project_settings,
  report_findings,
  run_history,
  settings_from,
  source_coverage,
  sources_text,
  with_project_settings,
} from "./autopilot";

describe("settings", () => {
  it("takes each stored field only when it is valid", () => {
    expect(settings_from(undefined)).toEqual(DEFAULT_SETTINGS);
    expect(settings_from("nonsense")).toEqual(DEFAULT_SETTINGS);
    const stored = {
      analyzers: ["schema", "nope", 3, "links"],
      category: "ai",
      scope: "everything",
      selectedUrls: 42,
      limit: "500",
      goal: "Improve AI citability",
      device: "desktop",
      briefs: "no",
      cadence: "hourly",
    };
    expect(settings_from(stored)).toEqual({
      ...DEFAULT_SETTINGS,
      analyzers: ["schema", "links"],
      category: "ai",
      limit: "500",
      goal: "Improve AI citability",
      device: "desktop",
    });
    expect(settings_from({ analyzers: [], briefs: false, scope: "urls", cadence: "monthly" })).toMatchObject({
      analyzers: [],
      briefs: false,
      scope: "urls",
      cadence: "monthly",
    });
  });

  it("replaces only the project's entry of the account settings", () => {
    const account = { gscProperty: "sc-domain:ex.com", autopilotProjects: { "2": { limit: "100" }, "7": { limit: "5000", device: "desktop" } } };
    expect(project_settings(account, "7")).toMatchObject({ limit: "5000", device: "desktop" });
    expect(project_settings({}, "7")).toEqual(DEFAULT_SETTINGS);
    const next = with_project_settings(account, "7", { ...DEFAULT_SETTINGS, goal: "Fix technical eligibility" });
    expect(next).toEqual({
      gscProperty: "sc-domain:ex.com",
      autopilotProjects: { "2": { limit: "100" }, "7": { ...DEFAULT_SETTINGS, goal: "Fix technical eligibility" } },
    });
    expect(with_project_settings({ autopilotProjects: ["bad"] }, "1", DEFAULT_SETTINGS)).toEqual({ autopilotProjects: { "1": DEFAULT_SETTINGS } });
  });
});

describe("estimate, sources and scope", () => {
  it.each([
    [[], "1–5 min"],
    [["technical", "links"], "2–6 min"],
    [DEFAULT_SETTINGS.analyzers, "4–8 min"],
    [["unknown"], "1–5 min"],
  ])("%j takes %s", (selected, text) => expect(estimate_text(selected)).toBe(text));

  it("counts the crawl and Search Console as the two sources", () => {
    expect([available_sources(0, 0), available_sources(3, 0), available_sources(3, 9)].map(source_coverage)).toEqual([0, 50, 100]);
    expect(sources_text(available_sources(0, 0))).toBe("Sources available: none. Missing sources remain explicitly unavailable.");
    expect(sources_text(available_sources(1, 1))).toBe("Sources available: Crawler, GSC. Missing sources remain explicitly unavailable.");
  });

  it("analyses the first rows up to the limit, and only the listed URLs by exact match", () => {
    const rows = ["https://ex.com/", "https://ex.com/a", "https://ex.com/b", "https://ex.com/c"].map((url) => ({ url }));
    expect(analysed_rows(rows, { ...DEFAULT_SETTINGS, limit: "2" })).toHaveLength(2);
    const scoped = { ...DEFAULT_SETTINGS, scope: "urls" as const, limit: "3", selectedUrls: " https://ex.com/b\nhttps://ex.com/c  https://ex.com/a/ " };
    expect(analysed_rows(rows, scoped).map((r) => r.url)).toEqual(["https://ex.com/b"]);
  });
});

describe("reports", () => {
  const reports = [
    { id: 1, projectId: 7, name: "SEO Autopilot cron — 2026-12-14" },
    { id: 2, projectId: 7, name: "SEO Autopilot — 14/12/2026, 10:00" },
    { id: 3, projectId: 7, name: "SEO Autopilot cron" },
    { id: 4, projectId: 7, name: "Complete SEO Analysis — 14/12/2026" },
    { id: 5, projectId: 8, name: "SEO Autopilot cron - other project" },
    { id: 6, projectId: 7, name: "SEO Autopilot cron-nightly" },
  ];

  it("lists a cron report both among past reports and in the run history", () => {
    const past = past_reports(reports, "7");
    expect(past.map((r) => r.id)).toEqual([1, 2, 3, 6]);
    expect(run_history(past).map((e) => [e.report.id, e.label])).toEqual([
      [1, "2026-12-14"],
      [3, "Scheduled run 2"],
      [6, "nightly"],
    ]);
  });

  it("reads the embedded findings as data, and names a report without them", () => {
    const findings = [{ id: "f1", title: "Fix <title> tags", analyzer: "technical", urls: ["https://ex.com/"], evidence: ["12 URLs"], priority: 1 }];
    const json = JSON.stringify({ findings }).replaceAll("<", "\\u003c");
    const page = (data: string, open = '<script id="autopilot-data" type="application/json">') =>
      `<html><body><h1>Run</h1>${open}${data}</script></body></html>`;
    const read = report_findings(page(json));
    expect(read).toEqual({
      findings: [
        {
          id: "f1",
          title: "Fix <title> tags",
          detail: "",
          analyzer: "technical",
          urls: ["https://ex.com/"],
          confidence: "",
          effort: "",
          priority: "1",
          impact: "",
          evidence: ["12 URLs"],
        },
      ],
    });
    for (const content of [
      "<html><body>A plain report</body></html>",
      page(json, '<script type="application/json" id="autopilot-data">'), // not that exact opening tag
      page("{not json"),
      page("[1, 2]"),
      '<script id="autopilot-data" type="application/json">{"findings": []}',
      null,
    ]) {
      expect(report_findings(content)).toEqual({ error: NOT_AUTOPILOT_TEXT });
    }
  });

  it("counts a finding's URLs by the count it carries only when its list is cut short", () => {
    const urls = ["https://ex.com/a", "https://ex.com/b"];
    const data = [40_000, 2, 1, "40000", 2.5, null].map((urlCount, i) => ({ id: `f${i}`, urls, urlCount }));
    const read = report_findings(`<script id="autopilot-data" type="application/json">${JSON.stringify({ findings: data })}</script>`);
    if (!("findings" in read)) throw new Error(read.error);
    expect(read.findings.map((f) => [f.urlCount, finding_url_count(f)])).toEqual([[40_000, 40_000], ...Array.from({ length: 5 }, () => [undefined, 2])]);
  });

  it("opens keyword evidence in SEO Opportunities, by id or name in any case", () => {
    expect(["keywords", "Keyword opportunities", "KEYWORD OPPORTUNITIES", "technical", ""].map(evidence_view)).toEqual([
      "Research",
      "Research",
      "Research",
      "Site Crawl",
      "Site Crawl",
    ]);
  });
});

describe("the approval queue", () => {
  it("says 14 days after the first measurement and 28 after the second", () => {
    expect(measure_message({ id: 1, outcome: null })).toMatch(/^14-day/);
    expect(measure_message({ id: 1, outcome: {} })).toMatch(/^14-day/);
    expect(measure_message({ id: 1, outcome: { clicks: 4 } })).toMatch(/^28-day/);
  });

  it("offers a measurement once an experiment's follow-up has passed", () => {
    const now = new Date("2026-12-15T10:00:00Z");
    expect(can_measure({ id: 1, experimentId: 3, followUpAt: "2026-12-15T10:00:00Z" }, now)).toBe(true);
    expect(can_measure({ id: 1, experimentId: 3, followUpAt: "2026-12-29T10:00:00Z" }, now)).toBe(false);
    expect(can_measure({ id: 1, experimentId: null, followUpAt: "2026-12-01T10:00:00Z" }, now)).toBe(false);
    expect(can_measure({ id: 1, experimentId: 3, followUpAt: null }, now)).toBe(false);
  });
});
