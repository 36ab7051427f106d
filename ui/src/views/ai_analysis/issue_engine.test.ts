// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { StoredIssueGroup } from "../../records";
import {
  DEFAULT_FILTERS,
  LOCAL_CHECKS,
  category_counts,
  category_from,
  derive_groups,
  example_snippet,
  figures,
  filter_groups,
  source_options,
  summarize_detail,
  type IssueGroup,
  type RowLike,
} from "./issue_engine";

const HTML = "text/html; charset=utf-8";
const GOOD = {
  status: 200,
  contentType: HTML,
  title: "A descriptive page title of a sensible length",
  description: "A page-specific description long enough to be a useful search snippet for people.",
  h1: "Heading",
  canonical: "https://site.test/",
  wordCount: 400,
  depth: 1,
};
const row = (url: string, change: Partial<RowLike> = {}): RowLike => ({ url, ...GOOD, ...change });

describe("groups", () => {
  it("use stored groups as they are", () => {
    const stored = [{ id: "H1::Missing H1", priority: 1 } as StoredIssueGroup];
    expect(derive_groups([row("a", { issues: { H1: ["x"] } })], [], stored)).toEqual(stored);
  });

  it("derive from issue lists with the advice table, lifecycle against the baseline, by priority then count", () => {
    const rows = [
      row("u1", { issues: { "Issue Pages": ["H1: Missing H1"], H1: ["Missing H1"], Canonicals: ["Missing canonical"] } }),
      row("u2", { issues: { H1: ["Missing H1"], Hreflang: ["Missing Return Link"], Delivery: ["Slow response"] } }),
      row("u3", { issues: { Hreflang: ["Missing Return Link"] } }),
    ];
    const baseline = [row("old", { issues: { H1: ["Missing H1"] } })];
    const groups = derive_groups(rows, baseline, []);
    expect(groups.map((g) => [g.id, g.priority, g.count, g.lifecycle])).toEqual([
      ["Canonicals::Missing canonical", 300, 1, "New"],
      ["H1::Missing H1", 200, 2, "Persistent"],
      ["Hreflang::Missing Return Link", 50, 2, "New"],
      ["Delivery::Slow response", 33, 1, "New"],
    ]);
    const h1 = groups[1];
    expect(h1).toMatchObject({
      title: "Missing H1",
      issueClass: "H1",
      issueType: "Missing H1",
      urls: ["u1", "u2"],
      impact: "Medium",
      effort: "Low",
      confidence: "High",
      fixability: "Automatable",
    });
    expect(h1.detail).toBe("Add one visible primary heading aligned with the page title and the dominant search intent.");
    expect(groups[2].detail).toBe(
      "Repair language-region references, add a self-reference and x-default where appropriate, and ensure reciprocal URLs return 200.",
    );
    const unknown = derive_groups([row("u", { issues: { Widgets: ["Broken Widget"] } })], [], null)[0];
    expect(unknown).toMatchObject({ impact: "Low", effort: "Medium", fixability: "Assisted", priority: 50 });
    expect(unknown.detail).toBe("Review broken widget evidence and correct the source template or page.");
  });

  it("fall back to the seven local checks when rows carry no issue lists (Issue Pages alone does not count)", () => {
    const rows = [
      row("ok", { issues: { "Issue Pages": [] } }),
      row("bad", { h1: "", title: "Short", description: "", canonical: "", wordCount: 10, depth: 4 }),
      // An error response is judged by its response alone, never as a page.
      row("gone", { status: 404, h1: "", title: "", description: "", canonical: "", wordCount: 0 }),
      row("redirect", { status: 301, contentType: "text/plain", h1: "", depth: 5 }),
    ];
    const baseline = [row("bad", { h1: "" }), row("redirect")];
    const groups = derive_groups(rows, baseline, []);
    expect(groups.map((g) => [g.id, g.priority, g.urls, g.lifecycle])).toEqual([
      ["h1", 300, ["bad"], "Persistent"],
      ["titles", 300, ["bad"], "New"],
      ["responses", 150, ["gone", "redirect"], "New"],
      ["canonicals", 150, ["bad"], "New"],
      ["descriptions", 140, ["bad"], "New"], // round(2 x 0.7 / 1 x 100)
      ["depth", 70, ["bad", "redirect"], "New"], // round(2 x 0.7 / 2 x 100)
      ["thin", 47, ["bad"], "New"], // round(2 x 0.7 / 3 x 100)
    ]);
    expect(derive_groups([row("fine")], [], [])).toEqual([]);
  });

  it.each<[string, Partial<RowLike>, boolean]>([
    ["responses", { status: 199 }, true],
    ["responses", { status: 200 }, false],
    ["responses", { status: 299 }, false],
    ["responses", { status: 300 }, true],
    ["responses", { status: 0 }, true],
    ["h1", { h1: "  " }, true],
    ["h1", { h1: "", contentType: "application/pdf" }, false],
    ["titles", { title: "x".repeat(29) }, true],
    ["titles", { title: "x".repeat(30) }, false],
    ["titles", { title: "x".repeat(60) }, false],
    ["titles", { title: "x".repeat(61) }, true],
    ["descriptions", { description: "x".repeat(69) }, true],
    ["descriptions", { description: "x".repeat(160) }, false],
    ["descriptions", { description: "x".repeat(161) }, true],
    ["canonicals", { canonical: "" }, true],
    ["thin", { wordCount: 199 }, true],
    ["thin", { wordCount: 200 }, false],
    ["depth", { depth: 3 }, false],
    ["depth", { depth: 4, contentType: "image/png" }, true],
    // Content rules judge pages only: a redirect or error response has its response finding.
    ["h1", { h1: "", status: 301 }, false],
    ["titles", { title: "", status: 404 }, false],
    ["descriptions", { description: "", status: 500 }, false],
    ["canonicals", { canonical: "", status: 302 }, false],
    ["canonicals", { canonical: "", status: 299 }, true],
    ["thin", { wordCount: 0, status: 410 }, false],
    ["thin", { wordCount: 59095, contentType: "image/png" }, false],
    ["responses", { status: 301, h1: "" }, true],
  ])("local check %s on %j fails: %s", (id, change, fails) => {
    expect(LOCAL_CHECKS.find((c) => c.id === id)!.fails(row("u", change))).toBe(fails);
  });
});

const group = (id: string, impact: string, priority: number, change: Partial<IssueGroup> = {}): IssueGroup => ({
  id,
  title: id,
  detail: "",
  impact,
  confidence: "High",
  effort: "Low",
  count: 1,
  urls: ["u"],
  priority,
  lifecycle: "New",
  issueClass: "",
  issueType: "",
  fixability: "",
  ...change,
});

describe("figures and filters", () => {
  it("count active, ignored, occurrences, the technical score and checks fixed since the baseline", () => {
    const rows = Array.from({ length: 100 }, (_, i) => row(`u${i}`));
    const groups = [
      group("a", "High", 300, { count: 30 }),
      group("b", "Low", 10, { count: 20, lifecycle: "Persistent" }),
      group("c", "Low", 10, { count: 99, status: "ignored" }),
    ];
    const baseline = [row("x", { h1: "" }), row("y", { depth: 9 })];
    expect(figures(groups, rows, baseline)).toEqual({ active: 2, ignored: 1, occurrences: 50, technicalScore: 90, fixedSinceBaseline: 2, newGroups: 1 });
    expect(figures(groups, [], []).technicalScore).toBe(0);
    expect(figures([group("a", "High", 1, { count: 50 })], [row("u")], []).technicalScore).toBe(0);
  });

  it("filter by source, status and category, counting the tabs after source and status", () => {
    const groups = [
      group("crit", "High", 300, { issueClass: "Canonicals" }),
      group("warn", "Medium", 200, { issueClass: "AI · Content gap" }),
      group("opp", "Low", 100, { issueClass: "" }),
      group("gone", "High", 300, { issueClass: "Canonicals", status: "ignored" }),
    ];
    const ids = (f: Partial<typeof DEFAULT_FILTERS>) => filter_groups(groups, { ...DEFAULT_FILTERS, ...f }).map((g) => g.id);
    expect(ids({})).toEqual(["crit", "warn", "opp"]);
    expect(ids({ status: "ignored" })).toEqual(["gone"]);
    expect(ids({ status: "all", source: "Canonicals" })).toEqual(["crit", "gone"]);
    expect(ids({ source: "__ai__" })).toEqual(["warn"]);
    expect(ids({ source: "" })).toEqual(["opp"]);
    expect(ids({ category: "critical", status: "all" })).toEqual(["crit", "gone"]);
    expect(category_counts(groups, DEFAULT_FILTERS)).toEqual({ all: 3, critical: 1, warning: 1, opportunity: 1 });
    expect(source_options(groups).map((o) => o.label)).toEqual(["AI · Content gap", "Canonicals", "SEO"]);
    expect([category_from("warning"), category_from("bogus"), category_from(null)]).toEqual(["warning", "all", "all"]);
  });
});

describe("detail summary", () => {
  it.each([
    ["", ""],
    ["  Fix   the\n title.  ", "Fix the title."],
    ["One. Two! Three? Four.", "One. Two!"],
    ["Summary: Add a FAQ. Then more. Ignored. Evidence: x", "Add a FAQ. Then more."],
    ["podsumowanie : Krótko. Primary keyword: shoes", "Krótko."],
    ["Intro text before labels Related: a, b", "Intro text before labels"],
  ])("%j gives %j", (input, expected) => {
    expect(summarize_detail(input)).toBe(expected);
  });

  it("cuts a long summary back to a whole word within 218 characters with the ellipsis", () => {
    const long = `${"word ".repeat(60)}end`;
    const out = summarize_detail(long);
    expect(out.length).toBeLessThanOrEqual(218);
    expect(out.endsWith("word…")).toBe(true);
  });
});

describe("fix examples", () => {
  it.each([
    ["Structured Data", "Missing datePublished", "datePublished"],
    ["Structured Data", "Missing image", '"image"'],
    ["Structured Data", "Missing author", '"@type": "Person"'],
    ["Page Titles", "Too short", "<title>Primary topic – Brand name</title>"],
    ["Meta Description", "Missing", '<meta name="description"'],
    ["Canonicals", "Non-self canonical", '<link rel="canonical" href="https://example.com/'],
    ["H1", "Missing H1", "<h1>"],
    ["Response Codes", "4xx client error", "return 301"],
    ["Accessibility", "1 images missing alt text", 'alt="Concise description'],
    ["Directives", "Non-indexable: noindex", 'content="index,follow"'],
    ["Hreflang", "Missing return link", 'hreflang="x-default"'],
    ["Security", "Missing CSP", "Before: the affected template produces “Missing CSP”."],
  ])("%s / %s uses its snippet", (issueClass, issueType, expected) => {
    expect(example_snippet({ issueClass, issueType, title: issueType, detail: "Rule." })).toContain(expected);
  });
});
