// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { PageInsight } from "../../analysis/page_insight";
import {
  DEFAULT_FILTERS,
  SEGMENTS,
  active_chips,
  add_history,
  compare_serp,
  competitor_gap,
  content_request,
  effective_range,
  filter_opportunities,
  group_keywords,
  history_id,
  opportunities_empty_text,
  read_history,
  top_opportunities,
  type Drilldown,
  type HistoryEntry,
  type OpportunityRow,
  type TableFilters,
} from "./research";

const row = (query: string, position: number, extra: Partial<OpportunityRow> = {}): OpportunityRow => ({
  query,
  page: `https://site.test/${query.replace(/ /g, "-")}`,
  intent: "informational",
  clicks: 1,
  impressions: 100,
  ctr: 0.01,
  position,
  ctrGap: 0,
  score: 50,
  action: "Refresh",
  ...extra,
});

describe("filter_opportunities", () => {
  const rows = [
    row("top", 2.5),
    row("four", 4),
    row("seven", 7, { ctrGap: 2, impressions: 49 }),
    row("low ctr", 12, { ctrGap: 1.5, impressions: 50, intent: "commercial" }),
    row("thirty", 30, { action: "Build" }),
    row("far", 31),
    row("deep", 45, { impressions: 10 }),
  ];
  const names = (drill: Drilldown, filters: Partial<TableFilters> = {}) =>
    filter_opportunities(rows, drill, { ...DEFAULT_FILTERS, ...filters }).map((r) => r.query);

  it.each<[string, Drilldown, Partial<TableFilters>, string[]]>([
    ["default band 4–30 without a drill-down", {}, {}, ["four", "seven", "low ctr", "thirty"]],
    ["range top-3 shows the 2.5 row", {}, { range: "top-3" }, ["top"]],
    ["range 21-50", {}, { range: "21-50" }, ["thirty", "far", "deep"]],
    ["a drill-down lifts the default band", { position: { min: 21, max: 50, label: "x" } }, {}, ["thirty", "far", "deep"]],
    ["a drill-down position wins over the range", { position: { min: 4, max: 10, label: "x" } }, { range: "21-50" }, ["four", "seven"]],
    ["drill-down query ignores case (and lifts the band)", { query: "TOP" }, {}, ["top"]],
    ["lowCtr keeps ≥ 50 impressions with a positive gap", { lowCtr: true }, {}, ["low ctr"]],
    ["intent", {}, { intent: "commercial" }, ["low ctr"]],
    ["minimum impressions", {}, { range: "21-50", minImpressions: "11" }, ["thirty", "far"]],
    ["negative minimum counts as 0", {}, { range: "21-50", minImpressions: "-5" }, ["thirty", "far", "deep"]],
    ["non-numeric minimum counts as 0", {}, { range: "21-50", minImpressions: "lots" }, ["thirty", "far", "deep"]],
    ["search over query, page, intent and action", {}, { search: "BUILD" }, ["thirty"]],
    ["search over the page", {}, { search: "site.test/low-ctr" }, ["low ctr"]],
  ])("%s", (_, drill, filters, expected) => expect(names(drill, filters)).toEqual(expected));

  it("maps a drill-down position to the range the select shows", () => {
    const range = (min: number, max: number) => effective_range({ position: { min, max, label: "" } }, "all");
    expect([range(1, 3), range(4, 10), range(1, 10), range(11, 20), range(21, 50), range(5, 10), range(31, 40)]).toEqual([
      "top-3",
      "4-10",
      "4-10",
      "11-20",
      "21-50",
      "all",
      "all",
    ]);
    expect(effective_range({}, "11-20")).toBe("11-20");
    expect(SEGMENTS.map((s) => effective_range(s.drill, "all"))).toEqual(["4-10", "11-20", "21-50", "all"]);
  });

  it("lists a chip per active filter; a drill-down position hides the range chip", () => {
    expect(active_chips({}, DEFAULT_FILTERS)).toEqual([]);
    const chips = active_chips(
      { position: { min: 4, max: 10, label: "Positions 4–10" }, lowCtr: true },
      { intent: "tool", range: "top-3", minImpressions: "20", search: " x " },
    );
    expect(chips.map((c) => c.label)).toEqual(["Positions 4–10", "CTR gaps", "Tool", "≥ 20 impressions", "“x”"]);
  });
});

it("top opportunities are the three highest scores", () => {
  const rows = [row("a", 5, { score: 10 }), row("b", 5, { score: 90 }), row("c", 5, { score: 40 }), row("d", 5, { score: 70 })];
  expect(top_opportunities(rows).map((r) => r.query)).toEqual(["b", "d", "c"]);
});

it.each([
  [{ loading: true, loaded: false, gscRows: 0, rows: 0 }, "Loading Google data…"],
  [{ loading: false, loaded: true, gscRows: 0, rows: 0 }, "No Search Console rows for sc-domain:a.test."],
  [{ loading: false, loaded: true, gscRows: 4, rows: 4 }, "No rows match the selected filters."],
  [{ loading: false, loaded: true, gscRows: 4, rows: 0 }, "No queries currently rank in the selected position range."],
  [{ loading: false, loaded: false, gscRows: 0, rows: 0 }, "Load Search Console data."],
])("empty text %#", (state, text) => expect(opportunities_empty_text({ ...state, property: "sc-domain:a.test" })).toBe(text));

const insight = (url: string, entities: string[], extra: Partial<PageInsight> = {}): PageInsight => ({
  url,
  title: "",
  h1: "",
  headings: [],
  words: 100,
  schema: 0,
  links: 10,
  entities,
  pageType: "Editorial",
  ...extra,
});

describe("competitor_gap", () => {
  it("counts shared entities, leaves out the target's and averages the pages", () => {
    const pages = [
      insight("a", ["crawl", "budget", "index"], { words: 100, links: 3, schema: 1 }),
      insight("b", ["crawl", "budget"], { words: 201, links: 4, pageType: "Tool" }),
      insight("c", ["index", "crawl"], { words: 300, links: 4, pageType: "Tool", schema: 2 }),
    ];
    expect(competitor_gap(pages, insight("t", ["budget"]))).toEqual({
      topics: ["crawl", "index"],
      avgWords: 200,
      avgLinks: 4,
      dominantType: "Tool",
      schemaPages: 2,
    });
  });

  it("has no dominant type without pages", () => {
    expect(competitor_gap([], null)).toEqual({ topics: [], avgWords: 0, avgLinks: 0, dominantType: "—", schemaPages: 0 });
  });
});

describe("SERP history", () => {
  it("makes ids of the time and six base-36 characters", () => {
    const draws = [0, 0.5, 0.99, 0.1, 0.2, 0.3];
    expect(history_id(1700000000000, () => draws.shift()!)).toBe("1700000000000-0iz37a");
    expect(history_id(5)).toMatch(/^5-[0-9a-z]{6}$/);
  });

  const entry = (n: number) => ({ id: String(n) }) as HistoryEntry;

  it("keeps the ten newest, newest first", () => {
    const ten = Array.from({ length: 10 }, (_, i) => entry(10 - i));
    expect(add_history(ten, entry(11)).map((e) => e.id)).toEqual(["11", "10", "9", "8", "7", "6", "5", "4", "3", "2"]);
  });

  it("reads at most ten entries and nothing from a bad value", () => {
    expect(read_history(Array.from({ length: 12 }, (_, i) => entry(i))).length).toBe(10);
    expect(read_history({ id: "1" })).toEqual([]);
    expect(read_history(undefined)).toEqual([]);
    expect(read_history([null, 3, entry(1)]).map((e) => e.id)).toEqual(["1"]);
  });
});

it("compares a saved SERP with the current one over the first 20 results", () => {
  const organic = (links: string[]) => links.map((link, i) => ({ position: i + 1, link, title: "", snippet: "" }));
  const filler = Array.from({ length: 20 }, (_, i) => `https://fill.test/${i}`);
  const saved = organic(["https://a.test/", "https://www.Mine.test/x", "https://b.test/", ...filler]);
  const current = organic(["https://c.test/", "https://a.test/", "https://b.test/x", "https://mine.test/y", ...filler.slice(0, 16), "https://b.test/"]);
  const result = compare_serp({ organic: current }, { organic: saved }, "mine.test");
  // The saved list is cut at 20 (fill 0..16 kept); the current one's 21st result (b.test/) is outside.
  expect(result.shared).toBe(1 + 16);
  expect(result.entered.map((r) => r.link)).toEqual(["https://c.test/", "https://b.test/x", "https://mine.test/y"]);
  expect(result.dropped.map((r) => r.link)).toEqual(["https://www.Mine.test/x", "https://b.test/", "https://fill.test/16"]);
  expect([result.savedPosition, result.currentPosition]).toEqual([2, 4]);
  expect(compare_serp({ organic: current }, { organic: saved }, "").currentPosition).toBeNull();
});

it("builds the content-opportunity request from the evidence at hand", () => {
  const gscRows = [
    { keys: ["small", "/s"], clicks: 1, impressions: 5, ctr: 0.2, position: 3 },
    { keys: ["big", "/b"], clicks: 2, impressions: 50, ctr: 0.04, position: 8 },
  ];
  const base = {
    seedTopic: "  ",
    keyword: " crawl budget ",
    property: "sc-domain:www.Site.test",
    target: "other.test",
    language: "",
    reply: {
      gscRows,
      rows: [row("a", 5, { page: "/b" }), row("b", 5, { page: "" }), row("c", 5, { page: "/b" }), row("d", 5, { page: "/x" })],
      ga4Available: true,
    },
    serp: { peopleAlsoAsk: [{ question: "Why?", snippet: "" }] },
    insights: [insight("a", [], { headings: ["H1", "H2"] }), insight("b", [], { headings: ["H3"] })],
    crawlEvidenceCount: 7,
  };
  expect(content_request(base)).toEqual({
    topic: "crawl budget",
    domain: "site.test",
    language: "English",
    keywords: [
      { query: "big", page: "/b", clicks: 2, impressions: 50, ctr: 0.04, position: 8 },
      { query: "small", page: "/s", clicks: 1, impressions: 5, ctr: 0.2, position: 3 },
    ],
    existingPages: ["/b", "/x"],
    questions: ["Why?"],
    serpHeadings: ["H1", "H2", "H3"],
    crawlEvidenceCount: 7,
    analyticsAvailable: true,
  });
  expect(content_request({ ...base, seedTopic: " Seed " })?.topic).toBe("Seed");
  expect(content_request({ ...base, property: "" })?.domain).toBe("other.test");
  expect(content_request({ ...base, keyword: "" })).toBeNull();
});

it("groups keywords that share at least 0.45 of the larger token set", () => {
  const text = "seo audit tool\nseo audit checklist; free seo audit tool, crawl budget\n\n , crawl budget guide;technical seo";
  expect(group_keywords(text)).toEqual([
    // {seo, audit, tool} vs {seo, audit, checklist}: 2 ≥ 1.35; vs {free, seo, audit, tool}: 3 ≥ 1.8
    { name: "seo audit tool", keywords: ["seo audit tool", "seo audit checklist", "free seo audit tool"] },
    // {crawl, budget} vs {crawl, budget, guide}: 2 ≥ 1.35
    { name: "crawl budget", keywords: ["crawl budget", "crawl budget guide"] },
    // {technical, seo} vs {seo, audit, tool}: 1 < 1.35
    { name: "technical seo", keywords: ["technical seo"] },
  ]);
  // Exactly at the boundary: 0.45 × 20 = 9 shared tokens of 20 join; 8 do not.
  const words = (from: number, n: number) => Array.from({ length: n }, (_, i) => `w${String(from + i).padStart(2, "0")}`).join(" ");
  const first = words(0, 20);
  expect(group_keywords([first, `${words(0, 9)} ${words(50, 11)}`, `${words(0, 8)} ${words(70, 12)}`].join("\n")).map((g) => g.keywords.length)).toEqual([
    2, 1,
  ]);
});
