// @vitest-environment node
import type { CrawlRow, RequirementFindingInput } from "../records";
import {
  AI_CLASSES,
  ai_class,
  analysis_fingerprint,
  analyze_ai_growth,
  build_clusters,
  canonical_json,
  opportunity_batches,
  opportunity_finding,
  opportunity_fix,
  position_factor,
  serp_cache_key,
  type Cluster,
  type GrowthDeps,
  type GrowthInput,
  type Opportunity,
  type SerpReply,
} from "./ai_growth";
import { fnv1a_base36 } from "./fnv1a";
import type { KeywordRow } from "./search_evidence";

const kw = (query: string, page: string, clicks: number, impressions: number, position?: number): KeywordRow => ({
  keys: [query, page],
  clicks,
  impressions,
  ctr: impressions ? clicks / impressions : 0,
  ...(position === undefined ? {} : { position }),
});
const crawled = (url: string, wordCount: number) =>
  ({
    url,
    title: "T",
    h1: "H",
    wordCount,
    indexability: "Indexable",
    depth: 1,
    canonical: url,
    inlinks: null,
    structuredDataCount: null,
  }) as unknown as CrawlRow;

describe("clusters", () => {
  it("joins landing pages that differ by a trailing slash and weights the position by impressions", () => {
    const [c] = build_clusters([kw("a", "https://s.test/p/", 1, 100, 2), kw("b", "https://s.test/p", 1, 300, 10), kw("", "https://s.test/p", 9, 9)], []);
    expect(c).toMatchObject({ id: fnv1a_base36("https://s.test/p"), seed: "b", targetUrl: "https://s.test/p" });
    expect(c.totals).toEqual({ clicks: 2, impressions: 400, ctr: 0.005, position: 8 });
    expect(c.queries.map((q) => q.query)).toEqual(["b", "a"]);
    // 400 impressions x 1.8 (position 8) x 1.5 (CTR below 2%) x 1.25 (not crawled)
    expect(c.score).toBeCloseTo(1350);
    expect(c.page).toBeUndefined();
  });

  it.each([
    [3.5, 1.3],
    [4, 1.8],
    [20, 1.8],
    [20.5, 1.3],
    [30, 1.3],
    [30.1, 0.7],
    [1, 1.3],
  ])("position %d has the factor %d", (position, factor) => {
    expect(position_factor(position)).toBe(factor);
  });

  it.each([
    // clicks / impressions → CTR factor; crawled words → content factor
    [1, 100, 499, 100 * 1.5 * 1.25], // CTR 0.01
    [2, 100, 500, 100 * 1.2], // CTR 0.02
    [5, 100, 900, 100 * 1], // CTR 0.05
  ])("scores %d clicks of %d impressions on a page of %d words as %d", (clicks, impressions, words, score) => {
    const [c] = build_clusters([kw("q", "https://s.test/p", clicks, impressions, 40)], [crawled("https://s.test/p/", words)]);
    expect(c.score / 0.7).toBeCloseTo(score);
    expect(c.page).toMatchObject({ url: "https://s.test/p/", wordCount: words, inlinks: 0, structuredDataCount: 0 });
  });

  it("counts a missing position as 100, uses 100 without impressions, and keeps the best 8 by score", () => {
    expect(build_clusters([kw("q", "p", 0, 10)], [])[0].totals.position).toBe(100);
    expect(build_clusters([kw("q", "p", 0, 0, 3)], [])[0].totals).toMatchObject({ position: 100, ctr: 0 });
    const rows = Array.from({ length: 10 }, (_, i) => kw(`q${i}`, `p${i}`, 0, (i + 1) * 10, 5));
    expect(build_clusters(rows, []).map((c) => c.targetUrl)).toEqual(["p9", "p8", "p7", "p6", "p5", "p4", "p3", "p2"]);
  });
});

describe("fingerprint", () => {
  it("does not depend on key order but on every value", () => {
    const a = { id: "x", seed: "s", totals: { clicks: 1, impressions: 2 }, queries: [] } as unknown as Cluster;
    const b = { queries: [], totals: { impressions: 2, clicks: 1 }, seed: "s", id: "x" } as unknown as Cluster;
    expect(canonical_json(a)).toBe(canonical_json(b));
    expect(analysis_fingerprint([a], [{ code: "T", n: 1 }])).toBe(analysis_fingerprint([b], [{ n: 1, code: "T" }]));
    expect(analysis_fingerprint([a], [])).not.toBe(analysis_fingerprint([{ ...a, seed: "t" }], []));
  });
});

describe("opportunities as findings", () => {
  it.each([
    ["existing-page", "AI · Content Optimization"],
    ["long-tail", "AI · Content Strategy"],
    ["ai-citability", "AI · AI Search"],
    ["video", "AI · video"],
    ["toString", "AI · toString"],
    [undefined, "AI · "],
  ])("category %j is the class %j", (category, cls) => {
    expect(ai_class(category)).toBe(cls);
  });

  it("composes the fix from the parts with content; the last three always", () => {
    const full: Opportunity = {
      rootCause: "Thin page",
      ruleCodes: ["T1", "W2"],
      rationale: "Searchers want a guide",
      primaryKeyword: "blue shoes",
      relatedKeywords: ["navy shoes", "shoes blue"],
      questions: ["Which?", "Why?"],
      suggestedSections: ["Intro", "Sizes"],
      internalLinks: [{ fromUrl: "/a", toUrl: "/b", anchor: "blue" }],
      acceptanceCriteria: ["Ranks"],
      measurementPlan: ["Clicks", "CTR"],
      evidence: ["GSC"],
    };
    expect(opportunity_fix(full)).toBe(
      "Root cause: Thin page. Audit rules: T1, W2. Searchers want a guide Primary keyword: blue shoes. Related: navy shoes, shoes blue." +
        " Questions: Which? · Why?. Sections: Intro · Sizes. Internal links: /a → /b (blue). Acceptance: Ranks. Measure: Clicks · CTR. Evidence: GSC.",
    );
    expect(opportunity_fix({ rootCause: " ", ruleCodes: [] })).toBe("Acceptance: . Measure: . Evidence: .");
  });

  it.each([
    [
      { impact: "High", confidence: "Low" },
      { severity: "High", confidence: "Medium" },
    ],
    [
      { impact: "Medium", confidence: "High" },
      { severity: "Medium", confidence: "High" },
    ],
    [{ impact: "Low" }, { severity: "Opportunity" }],
  ])("maps %j", (o, expected) => {
    expect(opportunity_finding(o)).toMatchObject(expected);
  });

  it("leaves an absent confidence to the intake", () => {
    expect("confidence" in opportunity_finding({ impact: "Low" })).toBe(false);
  });

  it("takes the target URL, else the proposed one, as the only URL", () => {
    expect(opportunity_finding({ targetUrl: "t", proposedUrl: "p" }).urls).toEqual(["t"]);
    expect(opportunity_finding({ proposedUrl: "p" }).urls).toEqual(["p"]);
    expect(opportunity_finding({}).urls).toEqual([]);
  });

  it("sends one batch per class present, then a clearing batch for each class of the table not produced", () => {
    const batches = opportunity_batches([
      { category: "new-page", title: "A", targetUrl: "a" },
      { category: "video", title: "B", targetUrl: "b" },
      { category: "long-tail", title: "C", proposedUrl: "c" },
    ]);
    expect(batches.slice(0, 2).map((b) => b.map((f) => [f.source, f.name]))).toEqual([
      [
        ["AI · Content Strategy", "A"],
        ["AI · Content Strategy", "C"],
      ],
      [["AI · video", "B"]],
    ]);
    const clearing = batches.slice(2);
    expect(clearing.map((b) => b[0].source)).toEqual(AI_CLASSES.filter((c) => c !== "AI · Content Strategy"));
    expect(clearing.every((b) => b.length === 1 && b[0].urls.length === 0)).toBe(true);
    expect(AI_CLASSES).toHaveLength(8);
  });
});

describe("analyze_ai_growth", () => {
  const NOW = 1_900_000_000_000;
  const input: GrowthInput = {
    projectId: 4,
    domain: "s.test",
    settings: { gscProperty: "sc-domain:s.test", ga4Property: "properties/1" },
    keywordRows: [kw("Blue Shoes", "https://s.test/blue", 1, 200, 6), kw("red shoes", "https://s.test/red/", 0, 50, 12)],
    crawlRows: [crawled("https://s.test/blue", 300)],
    auditFindings: [{ code: "T1" }],
  };
  const serpReply = {
    organic: [
      { title: "H1", snippet: "S1" },
      { title: "", snippet: "S2" },
      { title: "H3", snippet: "" },
      { title: "H4", snippet: "S4" },
    ],
    peopleAlsoAsk: [{ question: "Q1" }, { question: " " }, { question: "Q3" }, { question: "Q4" }],
  };

  function harness(over: Partial<GrowthDeps> = {}) {
    const store = new Map<string, string>();
    const sent: RequirementFindingInput[][] = [];
    const mocks = {
      serp_search: vi.fn(async (_seed: string) => serpReply as SerpReply),
      ga4_data: vi.fn(async (_p: string) => ({ rows: [{ dimensionValues: [{ value: "/blue" }], metricValues: [{ value: "12" }] }] }) as { rows?: unknown[] }),
      post_opportunities: vi.fn(async (_body: Record<string, unknown>) => ({
        opportunities: Array.from({ length: 14 }, (_, i) => ({
          category: "existing-page",
          title: `O${i}`,
          impact: "High",
          targetUrl: `https://s.test/${i}`,
        })) as unknown,
      })),
      send_findings: vi.fn(async (f: RequirementFindingInput[]) => void sent.push(f)),
      storage: { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) },
      now: () => NOW,
    };
    const deps: GrowthDeps = { ...mocks, ...over };
    return { deps, mocks, store, sent };
  }

  it("asks the AI once with the enriched clusters, stores the result and sends the classes in turn", async () => {
    const { deps, mocks, store, sent } = harness();
    const result = await analyze_ai_growth(input, deps);
    expect(result).toHaveLength(12);
    expect(mocks.serp_search.mock.calls.map((c) => c[0]).sort()).toEqual(["Blue Shoes", "red shoes"]);
    expect(mocks.ga4_data).toHaveBeenCalledWith("properties/1");
    const body = mocks.post_opportunities.mock.calls[0][0];
    expect(body).toMatchObject({
      projectId: 4,
      topic: "Blue Shoes",
      domain: "s.test",
      language: "English",
      keywords: [
        { query: "Blue Shoes", page: "https://s.test/blue", clicks: 1, impressions: 200, ctr: 0.005, position: 6 },
        { query: "red shoes", page: "https://s.test/red/", clicks: 0, impressions: 50, ctr: 0, position: 12 },
      ],
      existingPages: ["https://s.test/blue", "https://s.test/red"],
      questions: ["Q1", "Q3", "Q1", "Q3"],
      serpHeadings: ["H1", "S1", "S2", "H3", "H1", "S1", "S2", "H3"],
      crawlEvidenceCount: 1,
      analyticsAvailable: true,
      analyticsSummary: [{ dimensions: ["/blue"], metrics: ["12"] }],
      auditFindings: [{ code: "T1" }],
    });
    expect((body.crawlPages as unknown[]).length).toBe(1);
    expect(JSON.parse(store.get(serp_cache_key(4, "Blue Shoes"))!)).toEqual({
      savedAt: NOW,
      serp: { headings: ["H1", "S1", "S2", "H3"], questions: ["Q1", "Q3"] },
    });
    expect(serp_cache_key(4, "Blue Shoes")).toBe(`seo-serp-cluster-4-${fnv1a_base36("blue shoes")}`);
    expect(JSON.parse(store.get("research-content-opportunities")!)).toHaveLength(12);
    expect(JSON.parse(store.get("research-content-opportunities-4")!)).toHaveLength(12);
    expect(sent[0]).toHaveLength(12);
    expect(sent[0][0]).toMatchObject({ source: "AI · Content Optimization", name: "O0", severity: "High", urls: ["https://s.test/0"] });
    expect(sent).toHaveLength(8);

    // A second run with the same evidence reuses the stored analysis and search results.
    const again = harness();
    for (const [k, v] of store) again.store.set(k, v);
    expect(await analyze_ai_growth(input, again.deps)).toHaveLength(12);
    expect(again.mocks.post_opportunities).not.toHaveBeenCalled();
    expect(again.mocks.serp_search).not.toHaveBeenCalled();
    expect(again.sent).toHaveLength(8);
  });

  it("asks again once the stored analysis is a week old", async () => {
    const first = harness();
    await analyze_ai_growth(input, first.deps);
    const later = harness({ now: () => NOW + 604_800_000 });
    for (const [k, v] of first.store) later.store.set(k, v);
    await analyze_ai_growth(input, later.deps);
    expect(later.mocks.serp_search).toHaveBeenCalledTimes(2);
    expect(later.mocks.post_opportunities).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no GA4 property", { ...input, settings: { gscProperty: "x", ga4Property: "" } }, {}],
    ["no keyword rows", { ...input, keywordRows: [] }, {}],
    ["no crawl rows", { ...input, crawlRows: [] }, {}],
    ["no usable keyword row", { ...input, keywordRows: [{ keys: ["q"] }] }, {}],
    ["no search results", input, { serp_search: vi.fn(async () => Promise.reject(new Error("502"))) }],
    ["no Analytics rows", input, { ga4_data: vi.fn(async () => ({ rows: [] })) }],
  ])("gives nothing and sends nothing with %s", async (_label, given, over) => {
    const { deps, mocks, sent } = harness(over as Partial<GrowthDeps>);
    expect(await analyze_ai_growth(given, deps)).toEqual([]);
    expect(mocks.post_opportunities).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
  });

  it("ignores a storage that refuses writes, and lets an AI failure reach the caller", async () => {
    const refusing = harness({
      storage: {
        getItem: () => null,
        setItem: () => {
          throw new Error("quota");
        },
      },
    });
    expect(await analyze_ai_growth(input, refusing.deps)).toHaveLength(12);
    const failing = harness({ post_opportunities: vi.fn(async () => Promise.reject(new Error("HTTP 503"))) });
    await expect(analyze_ai_growth(input, failing.deps)).rejects.toThrow("HTTP 503");
    expect(failing.sent).toEqual([]);
  });
});
