// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { IssueGroup, RowLike } from "./issue_engine";
import { run_retest, still_detected, type RetestResult } from "./retest";

const row = (url: string, change: Partial<RowLike> = {}): RowLike => ({
  url,
  status: 200,
  contentType: "text/html",
  title: "t",
  description: "d",
  h1: "Heading",
  canonical: "c",
  wordCount: 500,
  depth: 1,
  issues: {},
  ...change,
});
const group = (change: Partial<IssueGroup>): IssueGroup => ({
  id: "H1::Missing H1",
  title: "Missing H1",
  detail: "",
  impact: "Medium",
  confidence: "High",
  effort: "Low",
  count: 3,
  urls: ["a", "b", "c"],
  priority: 200,
  lifecycle: "New",
  issueClass: "H1",
  issueType: "Missing H1",
  fixability: "Automatable",
  ...change,
});

describe("retest decisions", () => {
  it.each<[string, Partial<IssueGroup>, Partial<RowLike>, boolean]>([
    ["class and type present", {}, { issues: { H1: ["Missing H1"] } }, true],
    ["type under another class", {}, { issues: { H2: ["Missing H1"] } }, false],
    ["no issue lists", {}, { issues: undefined }, false],
    ["local check still failing", { id: "h1", issueClass: "", issueType: "" }, { h1: "" }, true],
    ["local check passing", { id: "h1", issueClass: "", issueType: "" }, { h1: "Now there" }, false],
    ["unknown group without class", { id: "other", issueClass: "", issueType: "" }, {}, false],
  ])("%s", (_name, g, r, detected) => {
    expect(still_detected(group(g), row("u", r))).toBe(detected);
  });
});

describe("retest loop", () => {
  it("records a timeout or failure and goes on; stops at the first URL still detected", async () => {
    const results: RetestResult[] = [];
    const fetched: string[] = [];
    const fetch = (url: string): Promise<RowLike> => {
      fetched.push(url);
      if (url === "a") return new Promise(() => {}); // never answers
      if (url === "b") return Promise.reject(new Error("The URL is not present in the selected crawl"));
      if (url === "c") return Promise.resolve(row(url, { status: 200 }));
      if (url === "d") return Promise.resolve(row(url, { status: 500, issues: { H1: ["Missing H1"] } }));
      return Promise.resolve(row(url));
    };
    const stopped = await run_retest(group({ urls: ["a", "b", "c", "d", "e"] }), { fetch, onResult: (r) => results.push(r), timeoutMs: 20 });
    expect(stopped).toBe(true);
    expect(fetched).toEqual(["a", "b", "c", "d"]);
    expect(results.map((r) => [r.url, r.status, r.httpStatus])).toEqual([
      ["a", "Check failed", null],
      ["b", "Check failed", null],
      ["c", "Fixed", 200],
      ["d", "Still detected", 500],
    ]);
    expect(results[0].evidence).toBe("Fresh URL check timed out after 22 seconds");
    expect(results[2].evidence).toBe("The issue was not found in fresh crawl evidence.");
    expect(results[3].evidence).toBe("H1: Missing H1 is present in fresh crawl evidence.");
  });

  it("checks every URL when all are fixed", async () => {
    const results: RetestResult[] = [];
    const stopped = await run_retest(group({}), { fetch: async (u) => row(u), onResult: (r) => results.push(r) });
    expect(stopped).toBe(false);
    expect(results.map((r) => r.status)).toEqual(["Fixed", "Fixed", "Fixed"]);
  });
});
