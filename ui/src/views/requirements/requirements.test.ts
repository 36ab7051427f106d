// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { IndexerAccess } from "../../records";
import { passed_percent, REQUIREMENTS, requirement_findings, requirement_results, requirements_signature, failed_count } from "./requirements";

const access = (botAccess: Record<string, boolean>): IndexerAccess => ({
  robotsUrl: "https://s.test/robots.txt",
  robotsStatus: 200,
  sitemaps: [],
  botAccess,
  indexnowHint: false,
});
const summary = {
  urlCount: 10,
  results: [
    { name: "Descriptive title", urls: ["https://s.test/a", "https://s.test/b"] },
    { name: "Reasonable crawl depth", urls: ["https://s.test/deep"] },
    { name: "Not a requirement", urls: ["https://s.test/x"] },
  ],
};

describe("requirements", () => {
  it("reads the affected URLs of each of the twelve by name, in display order", () => {
    const results = requirement_results(summary);
    expect(results.map((r) => r.name)).toEqual(REQUIREMENTS.map((r) => r.name));
    expect(results.map((r) => r.urls.length)).toEqual([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1]);
    expect(failed_count(results)).toBe(2);
  });

  it.each([
    [10, 3, 75],
    [10, 0, 100],
    [10, 12, 0],
    [0, 0, 0],
  ])("with %i URLs and %i failed checks the card reads %i%%", (urls, failed, percent) => expect(passed_percent(urls, failed)).toBe(percent));

  it.each([
    ["blocked bots sorted", access({ GPTBot: false, Bingbot: true, CCBot: false }), "10:0,0,2,0,0,0,0,0,0,0,0,1:CCBot|GPTBot"],
    ["no bot blocked", access({ Googlebot: true }), "10:0,0,2,0,0,0,0,0,0,0,0,1:"],
    ["a failed access check", null, "10:0,0,2,0,0,0,0,0,0,0,0,1:unavailable"],
  ])("signs the evidence with %s", (_name, result, signature) => expect(requirements_signature(summary, result)).toBe(signature));

  it("files all twelve, passed ones without URLs, and the crawler finding only for blocked bots", () => {
    const open = requirement_findings({ urlCount: 3, results: [] }, access({ Googlebot: true }));
    expect(open).toHaveLength(12);
    expect(open.every((f) => f.source === "Requirements" && f.urls.length === 0)).toBe(true);
    expect(open[0]).toEqual({
      source: "Requirements",
      name: "Successful indexable response",
      severity: "Critical",
      fix: "Restore HTTP 200 or remove accidental noindex directives.",
      urls: [],
    });
    expect(requirement_findings(summary, null)).toHaveLength(12);

    const blocked = requirement_findings(summary, access({ GPTBot: false, ClaudeBot: false }));
    expect(blocked[2].urls).toEqual(["https://s.test/a", "https://s.test/b"]);
    expect(blocked[12]).toEqual({
      source: "Requirements",
      name: "Search and AI crawler access",
      severity: "Critical",
      fix: "Allow required crawlers in robots.txt: GPTBot, ClaudeBot.",
      urls: ["https://s.test/robots.txt"],
    });
  });
});
