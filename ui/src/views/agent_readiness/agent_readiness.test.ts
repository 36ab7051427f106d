import { describe, expect, it } from "vitest";
import type { HtmlInspection } from "../../records";
import { build_check, build_drafts, coverage, read_stored_audit, readiness_findings, storage_key, store_audit, type AgentCheck } from "./agent_readiness";

const fetched = (statuses: number[], body: string): HtmlInspection => ({
  sourceHtml: body,
  renderedHtml: body,
  finalUrl: "https://s.test/x",
  redirectChain: statuses.map((status) => ({ url: "https://s.test/x", status, location: "" })),
  extractionResult: null,
});

describe("a file check", () => {
  const body21 = " " + "x".repeat(21) + "\n";
  it.each<[string, HtmlInspection | null, number, boolean, string]>([
    ["200 with 21 characters is present", fetched([200], body21), 200, true, ""],
    ["200 with exactly 20 characters looks invalid", fetched([200], `  ${"x".repeat(20)}  `), 200, false, "looks invalid"],
    ["a redirect to a 404 is missing", fetched([301, 404], body21), 404, false, "is missing"],
    ["a 2xx after a redirect counts", fetched([302, 203], body21), 203, true, ""],
    ["no chain could not be fetched", fetched([], body21), 0, false, "could not be fetched"],
    ["a failed call could not be fetched", null, 0, false, "could not be fetched"],
  ])("%s", (_, inspection, status, present, reason) => {
    const check = build_check("/llms.txt", inspection);
    expect(check).toMatchObject({ path: "/llms.txt", status, present });
    const findings = readiness_findings([check], "https://s.test");
    if (present) expect(findings[0]!.name).toBe("Production agent-readable files are present");
    else expect(findings[0]!.name).toBe(`Production agent-readable file ${reason}: /llms.txt`);
  });
});

describe("findings", () => {
  const check = (path: string, present: boolean, status = 200): AgentCheck => ({ path, status, present, content: "" });

  it("files one finding per file not present, with its resolved URL", () => {
    const findings = readiness_findings([check("/llms.txt", true), check("/okf/README.md", false, 404)], "https://s.test/shop/");
    expect(findings).toEqual([
      {
        source: "Agent Readiness",
        name: "Production agent-readable file is missing: /okf/README.md",
        severity: "Opportunity",
        confidence: "High",
        effort: "Low",
        fixability: "Automatable",
        fix: "Generate or repair /okf/README.md, publish it at the site-root path, then rerun the live-file audit. Expected response: HTTP 200 with non-empty plain-text content.",
        urls: ["https://s.test/okf/README.md"],
      },
    ]);
  });

  it("with every file present sends the one placeholder without URLs", () => {
    expect(readiness_findings([check("/llms.txt", true), check("/pricing.md", true)], "https://s.test")).toEqual([
      {
        source: "Agent Readiness",
        name: "Production agent-readable files are present",
        severity: "Opportunity",
        fix: "No action needed. This placeholder only clears previous Agent Readiness findings.",
        urls: [],
      },
    ]);
  });

  it("coverage rounds the present share", () => {
    expect(coverage([])).toBe(0);
    expect(coverage([check("/a", true), check("/b", false), check("/c", false)])).toBe(33);
  });
});

describe("the stored audit", () => {
  it("round-trips for its own project only", () => {
    store_audit(localStorage, "7", [{ path: "/llms.txt", status: 200, present: true, content: "x" }], new Date("2026-01-02T03:04:05Z"));
    expect(read_stored_audit(localStorage, "7")).toEqual({
      projectId: "7",
      savedAt: "2026-01-02T03:04:05.000Z",
      checks: [{ path: "/llms.txt", status: 200, present: true, content: "x" }],
    });
    localStorage.setItem(storage_key("8"), JSON.stringify({ projectId: 7, checks: [] }));
    expect(read_stored_audit(localStorage, "8")).toBeNull();
    localStorage.setItem(storage_key("9"), JSON.stringify({ projectId: 9, checks: {} }));
    expect(read_stored_audit(localStorage, "9")).toBeNull();
  });

  it("removes an entry that does not parse", () => {
    localStorage.setItem(storage_key("7"), "{not json");
    expect(read_stored_audit(localStorage, "7")).toBeNull();
    expect(localStorage.getItem(storage_key("7"))).toBeNull();
  });
});

describe("the drafts", () => {
  const html = "text/html; charset=utf-8";
  const rows = [
    { url: "https://s.test/", title: "Home", description: "Start here", contentType: html, indexability: "Indexable" },
    { url: "https://s.test/untitled", title: "", description: "", contentType: html, indexability: "Indexable" },
    { url: "https://s.test/hidden", title: "Hidden", description: "", contentType: html, indexability: "Non-indexable" },
    { url: "https://s.test/logo.png", title: "", description: "", contentType: "image/png", indexability: "Indexable" },
  ];
  const drafts = build_drafts({ name: "Shop", domain: "https://s.test", language: "en", market: "UK" }, rows);
  const list = "- [Home](https://s.test/): Start here\n- [https://s.test/untitled](https://s.test/untitled)";

  it("are four files, byte for byte", () => {
    expect(drafts.map((d) => [d.label, d.fileName])).toEqual([
      ["llms.txt", "llms.txt"],
      ["llms-full.txt", "llms-full.txt"],
      ["pricing.md template", "pricing.md"],
      ["OKF README.md", "README.md"],
    ]);
    expect(drafts[0]!.content).toBe(
      "# Shop\n\n> Shop serves the UK market in en. This file is a navigation aid for AI agents; the canonical website remains authoritative.\n\n" +
        `## Important pages\n${list}\n`,
    );
    expect(drafts[1]!.content).toBe(`# Shop — full index\n\nGenerated from the latest local crawl. Verify freshness before publishing.\n\n${list}\n`);
    expect(drafts[2]!.content).toBe(
      "# Pricing — Shop\n\n> Complete and verify every value before publishing. Do not expose private contract terms.\n\n## Plans\n\n### [Plan name]\n" +
        "- Price: [amount and billing period]\n- Limits: [explicit limits]\n- Features: [included features]\n- Eligibility: [who this is for]\n\n" +
        "## Contact\n- Website: https://s.test\n",
    );
    expect(drafts[3]!.content).toBe(
      "---\ntitle: Shop\ntype: website-knowledge-index\nlanguage: en\nmarket: UK\nsource: https://s.test\ngenerated_from: local-crawl\n---\n\n" +
        `# Shop knowledge index\n\n${list}\n`,
    );
  });

  it("list the first 500 eligible rows", () => {
    const many = Array.from({ length: 600 }, (_, i) => ({
      url: `https://s.test/${i}`,
      title: `P${i}`,
      description: "",
      contentType: html,
      indexability: "Indexable",
    }));
    const content = build_drafts({ name: "S", domain: "d", language: "l", market: "m" }, many)[1]!.content;
    expect(content.split("\n").filter((l) => l.startsWith("- ["))).toHaveLength(500);
    expect(content).toContain("- [P499](https://s.test/499)\n");
    expect(content).not.toContain("P500");
  });
});
