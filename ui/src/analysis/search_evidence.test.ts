// @vitest-environment node
import type { CrawlRow, RequirementFindingInput } from "../records";
import {
  cannibalization_findings,
  crawled_rows,
  is_affected,
  review_update_impact,
  settled_update,
  type KeywordRow,
  type UpdateImpact,
  without_trailing_slash,
} from "./search_evidence";

const kw = (query: string, page: string, clicks = 0, impressions = 0, position?: number): KeywordRow => ({
  keys: [query, page],
  clicks,
  impressions,
  ctr: 0,
  ...(position === undefined ? {} : { position }),
});
const crawl = (url: string, title: string) => ({ url, title }) as CrawlRow;

// The linear search the index replaces: the first row whose URL, one
// trailing "/" dropped, is the target.
const crawled_row = <R extends { url: string }>(crawl: readonly R[], target: string): R | undefined =>
  crawl.find((r) => without_trailing_slash(r.url) === target);

describe("cannibalization", () => {
  it("groups queries in lower case, pages as written, and orders by clicks, position, impressions", () => {
    const rows = [
      kw("Blue Shoes", "https://a.test/x/", 0, 40, 3),
      kw(" blue shoes ", "https://a.test/x", 2, 5, 9),
      kw("BLUE SHOES", "https://a.test/y", 0, 40, 2),
      kw("blue shoes", "https://a.test/z", 0, 90),
      kw("red", "https://a.test/x", 5, 5, 1), // one page only: no finding
      kw("", "https://a.test/x", 9, 9, 1),
      { keys: ["orphan"] },
    ];
    const [finding, ...rest] = cannibalization_findings(rows, [crawl("https://a.test/x/", "X page")]);
    expect(rest).toEqual([]);
    expect(finding.urls).toEqual(["https://a.test/x", "https://a.test/y", "https://a.test/x/", "https://a.test/z"]);
    expect(finding).toMatchObject({
      source: "Cannibalization",
      name: "Review cannibalization for “blue shoes”",
      severity: "High",
      confidence: "Medium",
      effort: "Medium",
      fixability: "Assisted",
    });
    expect(finding.fix).toBe(
      "Preferred URL candidate: https://a.test/x (“X page”). Differentiate the competing pages by intent, or consolidate them when their purpose and content overlap." +
        " Validate intent, titles, H1, canonical tags and internal links before changing URLs. Evidence: " +
        "https://a.test/x (position 9.0, 2 clicks, 5 impressions); https://a.test/y (position 2.0, 0 clicks, 40 impressions); " +
        "https://a.test/x/ (position 3.0, 0 clicks, 40 impressions); https://a.test/z (position 101.0, 0 clicks, 90 impressions).",
    );
  });

  it("lets the last row of a page win and orders equal clicks and positions by impressions", () => {
    const [f] = cannibalization_findings([kw("q", "a", 0, 1, 5), kw("q", "b", 0, 30, 5), kw("q", "a", 0, 60, 5)], []);
    expect(f.urls).toEqual(["a", "b"]);
    expect(f.fix).toContain("Preferred URL candidate: a. Differentiate");
  });

  it.each([
    [[kw("q", "a", 0, 20), kw("q", "b", 0, 29)], "Medium"],
    [[kw("q", "a", 0, 20), kw("q", "b", 0, 30)], "High"],
    [[kw("q", "a", 1, 0), kw("q", "b", 0, 0)], "High"],
  ])("severity of %j is %s", (rows, severity) => {
    expect(cannibalization_findings(rows, [])[0].severity).toBe(severity);
  });

  it("advises consolidation review from five pages, lists five in the evidence, and sorts by page count", () => {
    const many = ["1", "2", "3", "4", "5", "6"].map((p) => kw("big", p, 0, 1, 1));
    const findings = cannibalization_findings([kw("small", "a"), kw("small", "b"), ...many], []);
    expect(findings.map((f) => f.urls.length)).toEqual([6, 2]);
    expect(findings[0].fix).toContain("Choose a preferred page after intent review;");
    expect(findings[0].fix.split("Evidence: ")[1].split("; ")).toHaveLength(5);
  });

  it("keeps at most 100 findings", () => {
    const rows = Array.from({ length: 120 }, (_, i) => [kw(`q${i}`, "a"), kw(`q${i}`, "b")]).flat();
    expect(cannibalization_findings(rows, [])).toHaveLength(100);
  });
});

describe("crawled rows by URL", () => {
  it("finds, from one index, the row a search of the crawl finds for each target", () => {
    const crawl = [
      "https://s.test/a/",
      "https://s.test/a",
      "https://s.test/b//",
      "https://s.test/b/",
      "https://s.test/",
      "https://s.test",
      "https://s.test/c",
    ].map((url, i) => ({ url, i }));
    const at = crawled_rows(crawl);
    const targets = [
      "https://s.test/a",
      "https://s.test/a/",
      "https://s.test/b",
      "https://s.test/b/",
      "https://s.test",
      "https://s.test/c",
      "https://s.test/c/",
      "",
    ];
    expect(targets.map((t) => at(t)?.i)).toEqual(targets.map((t) => crawled_row(crawl, t)?.i));
    expect(targets.map((t) => at(t)?.i)).toEqual([0, undefined, 3, 2, 4, 6, undefined, undefined]);
  });
});

describe("update-impact review", () => {
  const DAY = 86_400_000;
  const NOW = Date.UTC(2026, 5, 10, 12);
  const iso = (ms: number) => new Date(ms).toISOString();
  const updates = [
    { id: "u3", begin: iso(NOW - DAY), external_desc: "June core update" },
    { id: "u2", begin: "not a date", external_desc: "Broken" },
    { id: "u1", begin: iso(NOW - 2 * DAY), external_desc: "May spam update" },
    { id: "u0", begin: iso(NOW - 30 * DAY), external_desc: "April update" },
  ];

  it("takes the first update that began at least two days ago", () => {
    expect(settled_update(updates, NOW)?.id).toBe("u1");
    expect(settled_update(updates.slice(0, 2), NOW)).toBeNull();
  });

  it.each([
    [{ page: "p", impressionsBefore: 5, impressionsDuring: 5, clickDelta: -1 }, true],
    [{ page: "p", impressionsBefore: 5, impressionsDuring: 4, clickDelta: -1 }, false],
    [{ page: "p", impressionsBefore: 10, clickChangePct: -15 }, true],
    [{ page: "p", impressionsBefore: 10, clickChangePct: -14.9 }, false],
    [{ page: "p", impressionsDuring: 10, positionDelta: 2 }, true],
    [{ page: "p", impressionsDuring: 10, positionDelta: 1.9, clickDelta: 0 }, false],
  ])("page %j affected: %s", (page, affected) => {
    expect(is_affected(page)).toBe(affected);
  });

  const impact = (over: Partial<UpdateImpact>): UpdateImpact => ({
    confidence: "High",
    risk: "Strongly impacted",
    affectedPages: [
      { page: "https://a.test/a", impressionsBefore: 100, impressionsDuring: 50, clickDelta: -4 },
      { page: "https://a.test/b", impressionsBefore: 3, impressionsDuring: 3, clickDelta: -4 },
    ],
    before: { clicks: 120.4, impressions: 3000, start: "2026-05-01", end: "2026-05-14" },
    during: { clicks: 80.6, impressions: 2500, start: "2026-05-15", end: "2026-05-28" },
    clickChangePct: -33.04,
    impressionChangePct: -16.66,
    actions: ["Check titles.", "Compare intent."],
    disclaimer: "Correlation only.",
    ...over,
  });

  async function run(reply: UpdateImpact, list = updates) {
    const sent: RequirementFindingInput[][] = [];
    const get_impact = vi.fn(async () => reply);
    const result = await review_update_impact("sc-domain:a.test", {
      get_updates: async () => ({ updates: list }),
      get_impact,
      send_findings: async (f) => void sent.push(f),
      now: () => NOW,
    });
    return { result, sent, get_impact };
  }

  it("files the affected pages of a confirmed negative movement", async () => {
    const { result, sent, get_impact } = await run(impact({}));
    expect(get_impact).toHaveBeenCalledWith("sc-domain:a.test", "u1");
    expect(result).toEqual({ affectedCount: 1, updateName: "May spam update" });
    expect(sent).toEqual([
      [
        {
          source: "Algorithm Monitor",
          name: "Review negative URL movement during May spam update",
          severity: "High",
          confidence: "High",
          effort: "Medium",
          fixability: "Assisted",
          urls: ["https://a.test/a"],
          fix:
            "This is a correlation review, not proof that the Google update caused the movement. " +
            "Clicks 120 → 81 (-33.0%); impressions 3000 → 2500 (-16.7%). Before: 2026-05-01–2026-05-14; during: 2026-05-15–2026-05-28." +
            " Check titles. Compare intent. Correlation only.",
        },
      ],
    ]);
  });

  it.each([
    [{ confidence: "Medium" }, "Medium", "Medium"],
    [{ risk: "Possibly impacted" }, "Medium", "High"],
  ])("rates %j as %s", async (over, severity, confidence) => {
    const { sent } = await run(impact(over));
    expect(sent[0][0]).toMatchObject({ severity, confidence });
  });

  it.each([
    ["a low confidence", { confidence: "Low" }],
    ["an unaffected risk", { risk: "Unaffected" }],
    ["no affected page", { affectedPages: [] }],
  ])("with %s sends the clearing note without URLs", async (_label, over) => {
    const { result, sent } = await run(impact(over));
    expect(result).toEqual({ affectedCount: 0, updateName: "May spam update" });
    expect(sent[0][0]).toEqual({
      source: "Algorithm Monitor",
      name: "No confirmed negative URL impact during May spam update",
      severity: "Opportunity",
      confidence: "Medium",
      effort: "Low",
      fixability: "Manual",
      fix: "No sufficiently supported negative page-level movement was found in the equal Search Console comparison windows. Correlation only.",
      urls: [],
    });
  });

  it("without a settled update asks nothing more and sends nothing", async () => {
    const { result, sent, get_impact } = await run(impact({}), updates.slice(0, 1));
    expect(result).toEqual({ affectedCount: 0, updateName: "" });
    expect(get_impact).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
  });
});
