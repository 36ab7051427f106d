// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  build_autopilot_run,
  build_proposals,
  page_matches,
  proposal_slug,
  proposed_url,
  query_family,
  run_window,
  search_console_rows,
  with_first_party_evidence,
  type AuditedPage,
  type SearchConsoleRow,
} from "./autopilot_proposals";

const row = (query: string, page: string, impressions: number, position = 12, clicks = 3, ctr = 0.0123): SearchConsoleRow => ({
  query,
  page,
  impressions,
  position,
  clicks,
  ctr,
});

const crawled = (url: string, title = "", h1 = ""): AuditedPage => ({ url, title, h1, status: 200, wordCount: 640, inlinks: 7, indexability: "Indexable" });

describe("query_family", () => {
  it.each([
    ["orange fibre warsaw", "operator"],
    ["t-mobile coverage", "operator"],
    ["internet kraków ping", "city"], // a city and a problem: the city wins
    ["KRAKÓW światłowód", "city"],
    ["warsaw-based isps", "guide"], // "-" keeps the token whole, so neither list matches
    ["fibre in deutschland", "country"],
    ["wifi keeps disconnecting", "problem"],
    ["ping test online", "problem"], // "ping" is a problem word before the tool list
    ["fibre VS cable", "comparison"],
    ["porównanie łączy", "comparison"],
    ["broadband speed test", "tool"],
    ["how fibre works", "guide"],
  ])("%s → %s", (query, family) => expect(query_family(query)).toBe(family));
});

describe("page_matches and proposal_slug", () => {
  it("needs a query word in a local page's URL, title or H1, compared without accents", () => {
    expect(page_matches("internet kraków", "city", crawled("https://ex.com/krakow/"))).toBe(true);
    expect(page_matches("internet w Gdańsku", "city", crawled("https://ex.com/a", "Światłowód Gdańsku"))).toBe(true);
    // Only stop words and short words: nothing can match.
    expect(page_matches("slow internet in uk", "country", crawled("https://ex.com/slow-internet-uk"))).toBe(false);
    expect(page_matches("how fibre works", "guide", crawled("https://ex.com/anything"))).toBe(true);
    expect(page_matches("how fibre works", "guide", undefined)).toBe(false);
  });

  it.each([
    ["wrocław ping", "wroc-aw-ping"],
    ["  Kraków — Internet! ", "krakow-internet"],
    ["a".repeat(90), "a".repeat(80)],
    ["???", ""],
  ])("slug of %j is %j", (query, slug) => expect(proposal_slug(query)).toBe(slug));

  it.each([
    ["example.com", "city", "https://example.com/city/x/"],
    ["http://Example.com/shop/", "tool", "http://example.com/tools/x/"],
    ["https://example.com:8443", "guide", "https://example.com:8443/guides/x/"],
    ["not a host/", "problem", "not a host/problem/x/"],
  ] as const)("proposed URL on %s for %s", (domain, family, url) => expect(proposed_url(domain, family, "x")).toBe(url));
});

describe("build_proposals", () => {
  it("keeps positions 5–30 with impressions, most impressions first, and one proposal per query and page", () => {
    const rows = [
      row("fibre guide", "https://ex.com/fibre", 300),
      row("Fibre Guide", "https://ex.com/fibre/", 900), // the same query and page: kept, being the larger
      row("fibre guide", "https://ex.com/fibre", 100),
      row("too high", "https://ex.com/a", 1000, 4.9),
      row("edge five", "https://ex.com/b", 50, 5),
      row("edge thirty", "https://ex.com/c", 60, 30),
      row("too low", "https://ex.com/d", 1000, 30.1),
      row("no demand", "https://ex.com/e", 0),
      row("", "https://ex.com/f", 500),
    ];
    const proposals = build_proposals("ex.com", rows, []);
    expect(proposals.map((p) => [p.query, p.targetURL, p.metrics.impressions])).toEqual([
      ["Fibre Guide", "https://ex.com/fibre/", 900],
      ["edge thirty", "https://ex.com/c", 60],
      ["edge five", "https://ex.com/b", 50],
    ]);
  });

  it("makes one create proposal per query, however many uncrawled pages it was seen on; updates stay per page", () => {
    const crawl = [crawled("https://ex.com/plans", "Fibre plans"), crawled("https://ex.com/offers", "Fibre offers")];
    const rows = [
      row("fibre plans", "https://ex.com/old-a", 500),
      row("Fibre Plans", "https://ex.com/old-b", 400),
      row("fibre plans", "https://ex.com/plans", 300),
      row("fibre plans", "https://ex.com/offers", 200),
    ];
    const proposals = build_proposals("ex.com", rows, crawl);
    expect(proposals.map((p) => [p.kind, p.targetURL, p.proposedURL])).toEqual([
      ["create", "https://ex.com/old-a", "https://ex.com/guides/fibre-plans/"],
      ["update", "https://ex.com/plans", ""],
      ["update", "https://ex.com/offers", ""],
    ]);
  });

  it("proposes an update only for a crawled page that answers the query", () => {
    const crawl = [crawled("https://ex.com/warsaw/", "Fibre in Warsaw"), crawled("https://ex.com/plans", "Plans")];
    const proposals = build_proposals(
      "https://ex.com",
      [
        row("fibre warsaw", "https://ex.com/warsaw", 90), // page crawled with a trailing "/"
        row("fibre gdansk", "https://ex.com/plans", 80), // crawled but about another city
        row("fibre plans explained", "https://ex.com/plans/", 70), // a guide: any crawled page answers
        row("fibre plans compared", "", 60), // no page
        row("fibre basics", "https://ex.com/missing", 50), // page not crawled
      ],
      crawl,
    );
    expect(proposals.map((p) => [p.kind, p.family, p.targetURL, p.proposedURL])).toEqual([
      ["update", "city", "https://ex.com/warsaw", ""],
      ["create", "city", "https://ex.com/plans", "https://ex.com/city/fibre-gdansk/"],
      ["update", "guide", "https://ex.com/plans/", ""],
      ["create", "comparison", "", "https://ex.com/comparison/fibre-plans-compared/"],
      ["create", "guide", "https://ex.com/missing", "https://ex.com/guides/fibre-basics/"],
    ]);
    expect(proposals[0]).toMatchObject({
      title: "Improve https://ex.com/warsaw",
      evidence: [
        "Google Search Console: average position 12.0, 90 impressions, 3 clicks, 1.2% CTR",
        "Latest local crawl: HTTP 200, 640 words, 7 observed inlinks, Indexable",
      ],
    });
    expect(proposals[1].title).toBe("Create a data-backed city page for “fibre gdansk”");
    expect(proposals[4].evidence[1]).toBe("No matching crawled landing page was found; verify the inventory and search intent before creating a URL.");
    expect(proposals[0].draftBody.split("\n\n").slice(0, 3)).toEqual([
      "# fibre warsaw",
      "> Editorial draft — approval and evidence verification required.",
      "## Direct answer",
    ]);
  });

  it("stops at 100 proposals", () => {
    const rows = Array.from({ length: 120 }, (_, i) => row(`query ${i}`, "", 1000 - i));
    const proposals = build_proposals("ex.com", rows, []);
    expect(proposals).toHaveLength(100);
    expect(proposals[99].query).toBe("query 99");
  });
});

describe("first-party evidence and the run", () => {
  const [proposal] = build_proposals("ex.com", [row("fibre basics", "", 10)], []);

  it("appends one measurement line and fills the known draft fields", () => {
    const metrics = Object.fromEntries([...Array.from({ length: 9 }, (_, i) => [`m${i}`, i]), ["text", "x"]]);
    const [merged] = with_first_party_evidence([proposal], { sampleSize: "1240", periodStart: "2026-10-01", metrics: { note: "n/a", ...metrics } });
    expect(merged.evidence.at(-1)).toBe(
      "First-party measurements: first-party measurement API · sample size 1240 · period 2026-10-01 · m0 0 · m1 1 · m2 2 · m3 3 · m4 4 · m5 5 · m6 6 · m7 7",
    );
    expect(merged.draftBody).toContain("- Sample size: 1240\n- Measurement period: 2026-10-01\n- Location/operator scope: [required]");

    const [bare] = with_first_party_evidence([proposal], { source: "lab" });
    expect(bare.evidence.at(-1)).toBe("First-party measurements: lab");
    expect(bare.draftBody).toBe(proposal.draftBody);
    expect(with_first_party_evidence([proposal], null)).toEqual([proposal]);
    expect(with_first_party_evidence([proposal], ["not", "an object"])).toEqual([proposal]);
  });

  it("posts a 90-day window ending two days before now (UTC), and nothing without proposals", () => {
    expect(run_window(new Date("2026-03-03T23:59:00Z"))).toEqual({ windowStart: "2025-12-01", windowEnd: "2026-03-01" });
    const input = { project: { id: 7, domain: "ex.com" }, gscProperty: "sc-domain:ex.com", crawl: [], now: new Date("2026-03-03T00:30:00Z") };
    expect(build_autopilot_run({ ...input, rows: [row("x", "", 10, 2)] })).toBeNull();
    const body = build_autopilot_run({ ...input, rows: [row("fibre basics", "", 10)], firstParty: { source: "lab" } });
    expect(body).toMatchObject({
      projectId: 7,
      gscProperty: "sc-domain:ex.com",
      windowStart: "2025-12-01",
      windowEnd: "2026-03-01",
      summary: { proposals: 1, source: "scheduled GSC + local crawl" },
    });
    expect(body!.recommendations[0].evidence.at(-1)).toBe("First-party measurements: lab");
  });

  it("reads Search Console rows from their keys", () => {
    expect(search_console_rows([{ keys: ["q", "https://ex.com/"], clicks: 2, impressions: 40 }, { keys: [5] }])).toEqual([
      { query: "q", page: "https://ex.com/", clicks: 2, impressions: 40, ctr: 0, position: 0 },
      { query: "", page: "", clicks: 0, impressions: 0, ctr: 0, position: 0 },
    ]);
  });
});
