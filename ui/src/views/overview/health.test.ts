// @vitest-environment node
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { crawl_findings_summary } from "../../test/stored_crawls";
import {
  change_text,
  compare_findings,
  findings_change_text,
  format_number,
  health_verdict,
  opportunity_score,
  priority_order,
  score_change_text,
  severity,
  site_health_score,
  type CrawlLike,
  type GroupLike,
} from "./health";

const g = (id: string, impact: string, priority: number, urls: string[], status = "active"): GroupLike & { count: number } =>
  ({ id, impact, priority, urls, status, count: urls.length }) as GroupLike & { count: number };

const crawl = (urlCount: number, ...issueGroups: GroupLike[]): CrawlLike => ({ urlCount, issueGroups });

describe("severity", () => {
  it.each([
    ["High", 150, "critical"],
    ["High", 300, "critical"],
    ["High", 149, "warning"],
    ["High", 100, "warning"],
    ["Medium", 400, "warning"],
    ["Low", 900, "opportunity"],
    ["", 10, "warning"],
  ])("%s impact, priority %i is %s", (impact, priority, expected) => {
    expect(severity({ impact: impact as "High", priority })).toBe(expected);
  });
});

describe("site-health score and verdict", () => {
  it.each<[string, CrawlLike | null, number | null, string]>([
    ["no crawl", null, null, "No crawl evidence"],
    ["no URL crawled", crawl(0, g("a", "High", 300, ["u1"])), null, "No crawl evidence"],
    ["no groups", crawl(10), 100, "Healthy crawl"],
    ["one critical group on 2 of 10 URLs", crawl(10, g("c", "High", 300, ["u1", "u2"])), 88, "Action required"],
    // A URL in a critical and a warning group counts 60, not 85.
    ["worst penalty per URL", crawl(10, g("c", "High", 300, ["u1"]), g("w", "Medium", 200, ["u1"])), 94, "Action required"],
    // A URL listed twice in one group counts once.
    ["repeated URL", crawl(10, g("w", "High", 100, ["u1", "u1", "u2"])), 95, "Healthy crawl"],
    ["ignored groups excluded", crawl(10, g("c", "High", 300, ["u1", "u2"], "ignored")), 100, "Healthy crawl"],
    // 100 - 25/2 = 87.5 rounds up to 88.
    ["half rounds up", crawl(2, g("w", "Medium", 100, ["u1"])), 88, "Healthy crawl"],
    ["a quarter of the URLs with a warning", crawl(4, g("w", "Medium", 100, ["u1"])), 94, "Healthy crawl"],
    ["needs attention", crawl(1, g("w", "Medium", 100, ["u1"])), 75, "Needs attention"],
    ["opportunity penalty", crawl(1, g("o", "Low", 900, ["u1"])), 95, "Healthy crawl"],
    // More penalties than URLs (URLs from outside the counted ones) clamp at 0.
    ["clamped", crawl(1, g("c", "High", 150, ["a", "b"])), 0, "Action required"],
  ])("%s", (_name, input, score, verdict) => {
    const s = site_health_score(input);
    expect(s).toBe(score);
    expect(health_verdict(input, s)).toBe(verdict);
  });
});

describe("findings comparison", () => {
  it("counts (group, URL) pairs of active groups new and no longer observed", () => {
    const older = crawl(5, g("a", "High", 300, ["u1", "u2"]), g("b", "Low", 10, ["u3"]), g("x", "Low", 10, ["u9"], "ignored"));
    const newer = crawl(5, g("a", "High", 300, ["u2", "u4"]), g("c", "Low", 10, ["u3"]));
    expect(compare_findings(newer, older)).toMatchObject({ added: 2, removed: 2, uncheckedNew: 0, uncheckedRemoved: 0, partial: "none" });
  });

  // A full crawl with findings on u1, u2 and u4; a crawl cut at its limit
  // whose groups show it reached u1 (group a fixed there) and u2, but never u4.
  const CUT = "Crawl stopped at the page limit of 3 URLs; 1 more URL was queued.";
  const full = () => crawl(4, g("a", "High", 300, ["u1", "u2", "u4"]), g("b", "Low", 10, ["u4"]));
  const cut = () => ({ ...crawl(3, g("a", "High", 300, ["u2"]), g("c", "Low", 10, ["u1", "u2"])), coverageNote: CUT });
  it.each<[string, CrawlLike, CrawlLike, Partial<ReturnType<typeof compare_findings>>, string, string]>([
    [
      "a cut crawl after a full one: u4's findings were never re-checked",
      cut(),
      full(),
      { added: 2, removed: 1, uncheckedNew: 0, uncheckedRemoved: 2, partial: "latest" },
      "2 new · 1 URL finding no longer observed (the latest crawl stopped before reaching every URL; 2 findings on URLs only one crawl reached are not counted)",
      "Not compared: the latest crawl stopped before reaching every URL",
    ],
    [
      "a full crawl after a cut one: u4's findings are not new, the cut crawl never looked",
      full(),
      cut(),
      { added: 1, removed: 2, uncheckedNew: 2, uncheckedRemoved: 0, partial: "previous" },
      "1 new · 2 URL findings no longer observed (the previous crawl stopped before reaching every URL; 2 findings on URLs only one crawl reached are not counted)",
      "Not compared: the previous crawl stopped before reaching every URL",
    ],
    [
      "two cut crawls compare only the URLs both show",
      { ...crawl(3, g("a", "High", 300, ["u1"])), coverageNote: CUT },
      cut(),
      { added: 1, removed: 1, uncheckedNew: 0, uncheckedRemoved: 2, partial: "both" },
      "1 new · 1 URL finding no longer observed (both crawls stopped before reaching every URL; 2 findings on URLs only one crawl reached are not counted)",
      "Not compared: both crawls stopped before reaching every URL",
    ],
    [
      "two full crawls compare as before",
      crawl(4, g("a", "High", 300, ["u1"])),
      full(),
      { added: 0, removed: 3, uncheckedNew: 0, uncheckedRemoved: 0, partial: "none" },
      "0 new · 3 URL findings no longer observed",
      "+30.0 points vs previous",
    ],
  ])("%s", (_name, newer, older, expected, text, change) => {
    const cmp = compare_findings(newer, older);
    expect(cmp).toMatchObject(expected);
    expect(findings_change_text(cmp)).toBe(text);
    expect(score_change_text(cmp)).toBe(change);
  });

  // Two crawls of an unchanged site, the newer one put through "Run
  // analysis" (rule findings on every page, a Requirements check clean),
  // then both analysed with one page changed.
  const API = "Audit Rules · API";
  const TITLE = `${API}::Page title is missing`;
  const ACCESS = "Requirements::Search and AI crawler access";
  const plain = () => crawl(5, g("H1::Missing H1", "Medium", 200, ["u1"]));
  const analysed = (title: string[]): CrawlLike => ({
    ...crawl(5, g("H1::Missing H1", "Medium", 200, ["u1"]), { ...g(TITLE, "High", 150, title), issueClass: API }),
    checked: [TITLE, ACCESS],
  });
  it.each<[string, CrawlLike, CrawlLike, string, string]>([
    [
      "analysis findings on the newer crawl only",
      analysed(["u1", "u2", "u3", "u4", "u5"]),
      plain(),
      `0 new · 0 URL findings no longer observed (5 findings of analyses run on one crawl only not compared: ${API})`,
      "0.0 points vs previous, leaving out analyses run on one crawl only",
    ],
    [
      "analysis findings on the older crawl only",
      plain(),
      analysed(["u1"]),
      `0 new · 0 URL findings no longer observed (1 finding of analyses run on one crawl only not compared: ${API})`,
      "0.0 points vs previous, leaving out analyses run on one crawl only",
    ],
    [
      "both crawls analysed, one page changed",
      analysed(["u1", "u2"]),
      analysed(["u1"]),
      "1 new · 0 URL findings no longer observed",
      "-12.0 points vs previous",
    ],
  ])("%s", (_name, newer, older, text, change) => {
    const cmp = compare_findings(newer, older);
    expect(findings_change_text(cmp)).toBe(text);
    expect(score_change_text(cmp)).toBe(change);
  });
});

describe("opportunity score", () => {
  it.each([
    ["Medium", "High", "Low", 83],
    ["High", "High", "Low", 100],
    ["Low", "Low", "High", 29], // 15 + 9 + 5
    ["High", "Medium", "Medium", 82], // 50 + 19.5 + 12
    ["", "", "", 29],
  ])("%s impact, %s confidence, %s effort: %i", (impact, confidence, effort, expected) => {
    expect(opportunity_score({ impact: impact as "High", confidence, effort })).toBe(expected);
  });
});

describe("figures", () => {
  it("orders the priority list by priority then count, without ignored groups", () => {
    const list = priority_order([g("a", "Low", 50, ["1"]), g("b", "High", 300, ["1"]), g("c", "Low", 50, ["1", "2"]), g("d", "High", 999, [], "ignored")]);
    expect(list.map((x) => x.id)).toEqual(["b", "c", "a"]);
  });

  it.each<[number | null, number, string]>([
    [null, 0, "—"],
    [1234, 0, "1,234"],
    [3.14159, 2, "3.14"],
    [12_345, 0, "12.3K"],
  ])("shows %s with %i decimals as %s", (value, decimals, text) => {
    expect(format_number(value, decimals)).toBe(text);
  });

  it.each<[number | null, string, string]>([
    [3, " points", "+3.0 points vs previous"],
    [-2.25, "%", "-2.3% vs previous"],
    [0, " positions", "0.0 positions vs previous"],
    [-0.04, " points", "0.0 points vs previous"],
    [-0.05, " points", "-0.1 points vs previous"],
    [null, "%", "No prior-period comparison"],
  ])("writes the change %s%s", (change, suffix, text) => {
    expect(change_text(change, suffix)).toBe(text);
  });
});

// The cases the core's summary of a crawl's findings (summarize_crawl_findings)
// is held to as well: each expected figure is what these functions give.
interface SharedCase {
  name: string;
  crawl: CrawlLike;
  previous: CrawlLike | null;
  expected: { score: number | null; critical: boolean; affectedUrls: number; criticalUrls: number; change: ReturnType<typeof compare_findings> | null };
}
const SHARED_CASES = JSON.parse(readFileSync(path.join(__dirname, "../../../../tests/data/crawl_findings_cases.json"), "utf8")) as SharedCase[];

describe("the cases shared with the core", () => {
  it.each(SHARED_CASES.map((c) => [c.name, c] as const))("%s", (_name, { crawl, previous, expected }) => {
    const { score, critical, affectedUrls, criticalUrls, change } = crawl_findings_summary(crawl, previous);
    expect({ score, critical, affectedUrls, criticalUrls, change }).toEqual(expected);
  });
});
