// @vitest-environment node
import { describe, expect, it } from "vitest";
import { change_text, common_issues, history_series, latest_per_url, NO_PREVIOUS, prior_record, site_figure, vitals_shares, worst_pages } from "./figures";
import { parse_measurement, type Measurement } from "./measurement";
import { test_report, type ReportOverrides } from "./test_report";

const record = (reportId: number, url: string, o: ReportOverrides & { strategy?: string } = {}): Measurement =>
  parse_measurement(test_report({ url, ...o }), { reportId, url, strategy: o.strategy ?? "mobile" });

describe("latest records and comparable priors", () => {
  const records = [
    record(1, "https://s.test/a", { score: 0.4 }),
    record(2, "https://s.test/a", { score: 0.5, version: "11.0.0" }),
    record(3, "https://s.test/a", { score: 0.8 }),
    record(4, "https://s.test/a", { score: 0.9, strategy: "desktop" }),
    record(5, "https://s.test/b", { score: 0.6 }),
  ];

  it("takes the newest record per URL of the device", () => {
    expect(latest_per_url(records, "mobile").map((r) => r.reportId)).toEqual([5, 3]);
    expect(latest_per_url(records, "desktop").map((r) => r.reportId)).toEqual([4]);
  });

  it("skips an earlier test of another Lighthouse version and compares with the same environment", () => {
    const [, a] = latest_per_url(records, "mobile");
    expect(prior_record(a, records)?.reportId).toBe(1);
    const figure = site_figure("performance", latest_per_url(records, "mobile"), records);
    expect(figure.value).toBe(70);
    expect(figure.change).toEqual({ text: "+40 vs previous test", good: true });
  });

  it("rates the mean score as it is shown, rounded", () => {
    const three = [
      record(1, "https://s.test/a", { score: 0.9 }),
      record(2, "https://s.test/b", { score: 0.9 }),
      record(3, "https://s.test/c", { score: 0.89 }),
    ];
    expect(site_figure("performance", three, three)).toMatchObject({ value: 269 / 3, rating: "good" });
  });

  it("has no change when the only earlier test ran on another Lighthouse version", () => {
    const two = [record(1, "https://s.test/a", { version: "11.0.0" }), record(2, "https://s.test/a")];
    expect(site_figure("lcp", latest_per_url(two, "mobile"), two).change).toEqual({ text: NO_PREVIOUS, good: null });
  });

  it.each([
    ["performance", -3, "−3 vs previous", false],
    ["performance", 0, "±0 vs previous", true],
    ["lcp", -400, "−0.4 s vs previous", true],
    ["cls", 0.02, "+0.02 vs previous", false],
  ] as const)("change of %s by %s reads %s", (metric, change, text, good) => expect(change_text(metric, change, true)).toEqual({ text, good }));
});

describe("site charts", () => {
  const latest = [
    record(1, "https://s.test/a", { score: 0.95, lcp: 1000, cls: 0.01 }),
    record(2, "https://s.test/b", { score: 0.3, lcp: 9000, cls: 0.3 }),
    record(3, "https://s.test/c", { score: 0.6, lcp: 3000, cls: 0.05 }),
  ];

  it("orders the worst pages and scales each bar", () => {
    expect(worst_pages(latest, "performance").bars.map((b) => [b.record.url.slice(-1), b.share])).toEqual([
      ["b", 0.3],
      ["c", 0.6],
      ["a", 0.95],
    ]);
    const lcp = worst_pages(latest, "lcp");
    expect(lcp.scale).toBe(9000);
    expect(lcp.bars[0].record.url).toBe("https://s.test/b");
    expect(worst_pages(latest.slice(0, 1), "lcp").scale).toBe(4000);
  });

  it("shares the lab vitals ratings with rounded percentages", () => {
    expect(vitals_shares(latest).map((s) => [s.label, s.count, s.percent])).toEqual([
      ["Good", 1, 33],
      ["Needs improvement", 1, 33],
      ["Poor", 1, 33],
      ["No data", 0, 0],
    ]);
  });

  it("groups insights by audit, most widespread first", () => {
    const issues = common_issues(latest);
    expect(issues.map((i) => [i.insight.id, i.urls.length, i.impact])).toEqual([
      ["render-blocking-resources", 3, "High"],
      ["unused-javascript", 3, "Medium"],
    ]);
  });

  it("keeps one URL's last 40 values of the device, oldest first", () => {
    const many = Array.from({ length: 45 }, (_, i) => record(i + 1, "https://s.test/a", { lcp: 1000 + i }));
    const { points, scale } = history_series([...many, record(99, "https://s.test/a", { strategy: "desktop" })], "https://s.test/a", "mobile", "lcp");
    expect(points).toHaveLength(40);
    expect(points[0].record.reportId).toBe(6);
    expect(scale).toBeCloseTo(1.1 * 1044);
  });
});
