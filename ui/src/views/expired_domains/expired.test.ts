// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  capped_text,
  merge_candidates,
  parse_count,
  parse_import,
  ranked,
  score_candidate,
  sync_due,
  verify_address,
  type Candidate,
  type ScoringContext,
} from "./expired";

const NOW = "2026-12-15T00:00:00.000Z";
const base: Candidate = {
  domain: "example.com",
  bl: 0,
  dp: 0,
  aby: 0,
  acr: 0,
  status: "",
  qualityLinks: 0,
  topicChanges: 0,
  historyClean: false,
  referringDomains: [],
  source: "import",
  seenAt: NOW,
};
const ctx: ScoringContext = { target: "speedlabs.io", category: "internet", keywords: "" };
const make = (over: Partial<Candidate>): Candidate => ({ ...base, ...over });

describe("score_candidate", () => {
  it.each([
    // A single topic term is strong relevance; old archive, authority links and clean history make a buy.
    [
      "buy",
      make({ domain: "fiberhub.com", dp: 120, bl: 900, aby: 2006, acr: 200, historyClean: true, referringDomains: ["cs.uni.edu", "w3.org", "blog.example"] }),
      "Buy candidate",
    ],
    // Strong relevance but a young archive keeps it under 75.
    ["review", make({ domain: "speedypoint.net", dp: 40, bl: 300, aby: 2015, acr: 10 }), "Review"],
    // Not relevant: capped at 49 whatever the raw score.
    ["cap", make({ domain: "pixelforge.com", dp: 5000, bl: 90000, aby: 2001, acr: 400, qualityLinks: 4, historyClean: true }), "Reject"],
    // Prohibited terms match inside longer words.
    ["bet inside", make({ domain: "alphabetfiber.com", dp: 500, bl: 5000, aby: 2001, historyClean: true }), "Hard reject"],
    ["casino", make({ domain: "casinowifi.net", dp: 500, bl: 5000, aby: 2001 }), "Hard reject"],
    ["trademark", make({ domain: "googlefiber.org", dp: 500, bl: 5000, aby: 2001 }), "Hard reject"],
    ["topic changes", make({ domain: "fibernet.org", dp: 500, bl: 5000, aby: 2001, topicChanges: 2 }), "Hard reject"],
  ])("%s", (_name, candidate, decision) => {
    expect(score_candidate(candidate, ctx).decision).toBe(decision);
  });

  it("scores each rule as written", () => {
    const buy = score_candidate(
      make({ domain: "fiberhub.com", dp: 30, bl: 100, aby: 2006, acr: 200, historyClean: true, referringDomains: ["cs.uni.edu", "w3.org", "phys.uni.ac.uk"] }),
      ctx,
    );
    // 15.91 (dp 30) + 21 (3 authority) + 18 + 14 + 24 + 5 + 4 + 4 = 105.9 → 100
    expect(buy.score).toBe(100);
    expect(buy.reasons).toEqual([
      "DP 30",
      "3 authority links: cs.uni.edu, w3.org, phys.uni.ac.uk",
      "Archive history since 2006",
      "ACR 200",
      "Strong relevance: fiber",
    ]);
    const dp30 = score_candidate(make({ domain: "fiber-9.com", dp: 30, bl: 100 }), ctx);
    // 15.91 + 24 (strong) + 5 = 44.9 → 45
    expect(dp30.score).toBe(45);
    expect(dp30.risks).toEqual(["No archive year", "Contains hyphen", "Contains numbers"]);

    const uncapped = score_candidate(make({ domain: "pixelforge.com", dp: 5000, bl: 90000, aby: 2001, acr: 400, qualityLinks: 4 }), ctx);
    expect(uncapped.score).toBe(49);
    expect(uncapped.risks).toContain("No topical match for speedlabs.io");
  });

  it("subtracts for inconsistent sources, drops and spam terms", () => {
    const plain = score_candidate(make({ domain: "fibernest.com", dp: 400, bl: 200 }), ctx).score;
    expect(score_candidate(make({ domain: "fibernest.com", dp: 400, bl: 100 }), ctx).score).toBe(plain - 10);
    expect(score_candidate(make({ domain: "fibernest.com", dp: 400, bl: 200, dropped: 4 }), ctx).score).toBe(plain - 12);
    const spam = score_candidate(make({ domain: "fiberloan.com", dp: 400, bl: 200 }), ctx);
    expect(spam.risks).toContain("Spam-sensitive term: loan");
  });

  it("one target token alone is moderate relevance", () => {
    const scored = score_candidate(make({ domain: "speedlabsarchive.org", dp: 40, bl: 100 }), { ...ctx, category: "analytics" });
    expect(scored.reasons).toContain("Moderate relevance: speedlabs");
  });

  it("custom keywords count as topic terms without blanks", () => {
    const scored = score_candidate(make({ domain: "greenhouse.org", dp: 40, bl: 100 }), { ...ctx, keywords: "green house; solar" });
    expect(scored.reasons).toContain("Strong relevance: greenhouse");
  });
});

describe("parse_import", () => {
  it.each([
    ["1.2K", 1200],
    ["3,400", 3400],
    [" 2m ", 2_000_000],
    ["n/a", 0],
    ["15 domains", 15],
  ])("reads %j as %d", (text, value) => expect(parse_count(text)).toBe(value));

  it("detects the separator and the header, with default positions for missing columns", () => {
    const tsv = "Domain\tDP\tignored\tABY\r\nhttps://www.Fiber-Hub.com/path\t1.2K\t7\t2004\nnodot\t5\t1\t1\n\n";
    const [c, ...rest] = parse_import(tsv, NOW);
    expect(rest).toEqual([]);
    // DP from its header column; BL (column 1) and ABY (column 3) by default position.
    expect([c.domain, c.dp, c.bl, c.aby, c.source]).toEqual(["fiber-hub.com", 1200, 1200, 2004, "import"]);
  });

  it("reads headerless lines by position, with flags and referring domains", () => {
    const [c] = parse_import("a.io;10;20;2001;40;Available;2;1;YES;www.w3.org| |x.edu/page", NOW);
    expect(c).toMatchObject({ domain: "a.io", bl: 10, dp: 20, aby: 2001, acr: 40, status: "available", qualityLinks: 2, topicChanges: 1, historyClean: true });
    expect(c.referringDomains).toEqual(["w3.org", "x.edu"]);
    expect(parse_import("  \n ", NOW)).toEqual([]);
  });

  it("keeps one row per domain: the later values at the first position", () => {
    const list = parse_import("a.com,1\nb.com,2\na.com,3", NOW);
    const merged = merge_candidates([], list);
    expect(merged.map((c) => [c.domain, c.bl])).toEqual([
      ["a.com", 3],
      ["b.com", 2],
    ]);
  });
});

describe("list rules", () => {
  it("filters by extension and sorts by score", () => {
    const list = [make({ domain: "a.co.uk", dp: 1 }), make({ domain: "fiber.de", dp: 300, bl: 900 }), make({ domain: "b.de" })];
    expect(ranked(list, "de", ctx).map((c) => c.domain)).toEqual(["fiber.de", "b.de"]);
    expect(ranked(list, "all", ctx)).toHaveLength(3);
  });

  it("syncs when never synced or older than six hours", () => {
    const now = Date.parse(NOW);
    expect(sync_due(null, now)).toBe(true);
    expect(sync_due(new Date(now - 359 * 60_000).toISOString(), now)).toBe(false);
    expect(sync_due(new Date(now - 361 * 60_000).toISOString(), now)).toBe(true);
  });

  it("encodes the domain in the verify link", () => {
    expect(verify_address("a b&c.com")).toMatch(/q=a%20b%26c\.com$/);
  });
});

describe("capped_text", () => {
  it.each([
    [5000, 6039, "5,000 of 6,039 rows imported; the list holds at most 5,000."],
    [5000, 5000, ""],
    [12, 12, ""],
  ])("%i kept of %i", (kept, total, text) => {
    expect(capped_text(kept, total)).toBe(text);
  });
});
