// @vitest-environment node
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { format_metric, NO_SCORE, parse_history_entry, parse_measurement, rate, rate_vitals, type MetricKey } from "./measurement";
import { test_history_entry, test_report } from "./test_report";

describe("parse_measurement", () => {
  it("reads the figures, versions and environment of a fresh result", () => {
    const r = parse_measurement({ lighthouseResult: test_report(), reportId: 7, cached: false });
    expect(r).toMatchObject({
      reportId: 7,
      url: "http://127.0.0.1:8080/",
      strategy: "mobile",
      runAt: "2026-12-01T10:00:00.000Z",
      performance: 72,
      lcp: 3120.5,
      cls: 0.08,
      fcp: 1650.2,
      tbt: 310,
      speedIndex: 2900,
      bytes: 412_000,
      lighthouseVersion: "12.8.2",
      browserVersion: "Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/120.0.6099.224",
    });
    expect(JSON.parse(r.environmentKey)[0]).toBe("12.8.2");
  });

  it("keeps failing, scored audits as insights: metrics and quiet modes left out, links reduced, lowest score first", () => {
    const { insights } = parse_measurement(test_report());
    expect(insights.map((i) => i.id)).toEqual(["render-blocking-resources", "unused-javascript"]);
    expect(insights[0].description).toBe("Resources are blocking the first paint of your page. Learn how to eliminate render-blocking resources.");
    expect(insights.map((i) => i.savingsMs)).toEqual([450, 300]);
  });

  it("reads a slim history entry (no details) with the stored url, device and time", () => {
    const entry = test_history_entry(3, "http://127.0.0.1:8080/a", "desktop", { fetchTime: "" });
    const r = parse_history_entry(entry)!;
    expect(r).toMatchObject({ reportId: 3, url: "http://127.0.0.1:8080/a", strategy: "desktop", runAt: "2026-12-01T10:00:00Z" });
    expect(r.insights.find((i) => i.id === "unused-javascript")?.savingsMs).toBe(300);
    expect(r.insights.find((i) => i.id === "render-blocking-resources")?.savingsMs).toBeNull();
  });

  it("falls back to the report's own URL, form factor and 'unknown' versions", () => {
    const bare = { categories: { performance: { score: 0.5 } }, finalUrl: "https://a.test/x", audits: { "largest-contentful-paint": { numericValue: "12" } } };
    expect(parse_measurement(bare, { now: () => new Date(0) })).toMatchObject({
      url: "https://a.test/x",
      strategy: "mobile",
      runAt: "1970-01-01T00:00:00.000Z",
      lcp: null,
      lighthouseVersion: "unknown",
      browserVersion: "unknown",
    });
  });

  it.each([null, undefined, Number.NaN, "0.9"])("rejects a report whose score is %s", (score) => {
    const report = test_report();
    (report.categories as { performance: { score: unknown } }).performance.score = score;
    expect(() => parse_measurement(report)).toThrow(NO_SCORE);
    expect(parse_history_entry({ reportId: 1, url: "u", lighthouseResult: report })).toBeNull();
  });
});

describe("ratings", () => {
  // Each bound on both sides: good is inclusive.
  const cases: [MetricKey, number, string][] = [
    ["performance", 90, "good"],
    ["performance", 89, "needs"],
    ["performance", 50, "needs"],
    ["performance", 49, "poor"],
    ["lcp", 2500, "good"],
    ["lcp", 2501, "needs"],
    ["lcp", 4000, "needs"],
    ["lcp", 4001, "poor"],
    ["cls", 0.1, "good"],
    ["cls", 0.11, "needs"],
    ["cls", 0.25, "needs"],
    ["cls", 0.26, "poor"],
    ["tbt", 200, "good"],
    ["tbt", 201, "needs"],
    ["tbt", 600, "needs"],
    ["tbt", 601, "poor"],
    ["fcp", 1800, "good"],
    ["fcp", 1801, "needs"],
    ["fcp", 3000, "needs"],
    ["fcp", 3001, "poor"],
    ["speedIndex", 3400, "good"],
    ["speedIndex", 3401, "needs"],
    ["speedIndex", 5800, "needs"],
    ["speedIndex", 5801, "poor"],
  ];
  it.each(cases)("%s %s rates %s", (metric, value, rating) => expect(rate(metric, value)).toBe(rating));

  it("rates a missing value none", () => expect(rate("lcp", null)).toBe("none"));

  it.each([
    [null, 0.05, "none"],
    [2000, null, "none"],
    [2000, 0.05, "good"],
    [3000, 0.05, "needs"],
    [2000, 0.3, "poor"],
    [3000, 0.3, "poor"],
  ])("lab vitals of LCP %s and CLS %s: %s", (lcp, cls, rating) => expect(rate_vitals({ lcp, cls })).toBe(rating));
});

describe("format_metric", () => {
  it.each([
    ["performance", 72.4, "72"],
    ["cls", 0.084, "0.08"],
    ["tbt", 310.6, "311 ms"],
    ["lcp", 3120.5, "3.1 s"],
    ["speedIndex", 2900, "2.9 s"],
    ["fcp", null, "—"],
  ] as [MetricKey, number | null, string][])("%s %s → %s", (metric, value, text) => expect(format_metric(metric, value)).toBe(text));
});

// The core answers the view the history narrowed (list_local_lighthouse_measurements):
// each case's narrowed entry reads as the same record as its whole entry.
describe("the narrowed history entries", () => {
  const file = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../../tests/data/lighthouse_measurement_cases.json");
  const { cases } = JSON.parse(readFileSync(file, "utf8")) as {
    cases: { name: string; entry: unknown; narrowed: unknown }[];
  };
  it.each(cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(parse_history_entry(c.narrowed)).toEqual(parse_history_entry(c.entry));
  });
  it("keep the figures and insights of a real entry", () => {
    const record = parse_history_entry(cases[0].narrowed)!;
    expect(record).toMatchObject({ performance: 72, lcp: 3120.5, cls: 0.08, speedIndex: 2900, bytes: 412_000 });
    expect(record.insights.map((i) => i.id)).toEqual(["render-blocking-resources", "unused-javascript"]);
  });
});
