// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CrawlRow } from "../../records";
import { add_live_rows, live_offset } from "./live_facets";

const row = (status: number, tabs: string[], issues: Record<string, string[]> = {}) => ({ status, tabs, issues }) as unknown as CrawlRow;

describe("live counts of a running crawl", () => {
  const first = add_live_rows(null, {
    jobId: "j1",
    offset: 0,
    rows: [row(200, ["Internal"]), row(200, ["Internal", "H1"], { H1: ["Missing H1"], Content: [] }), row(302, ["Response Codes"])],
  });

  it("counts statuses, tabs and issues as the stored facets do", () => {
    expect(first).toEqual({
      jobId: "j1",
      rows: 3,
      facets: {
        tabCounts: { Internal: 2, H1: 1, "Response Codes": 1 },
        tabIssueCounts: { H1: 1 },
        issueSummaries: { H1: [{ label: "Missing H1", count: 1 }] },
        successCount: 2,
        redirectCount: 1,
        issueCount: 1,
      },
    });
    expect(live_offset(first, "j1")).toBe(3);
    expect(live_offset(first, "j2")).toBe(0);
  });

  it.each([
    ["rows that follow on are added", { jobId: "j1", offset: 3, rows: [row(0, ["Response Codes"], { H1: ["Missing H1", "Multiple H1"] })] }, 4, 2],
    ["a stale answer is dropped", { jobId: "j1", offset: 1, rows: [row(200, ["Internal"])] }, 3, 2],
    ["a new job starts from nothing", { jobId: "j2", offset: 0, rows: [row(200, ["Internal"])] }, 1, 1],
    ["a new job's rows must start at the first", { jobId: "j2", offset: 5, rows: [row(200, ["Internal"])] }, 3, 2],
  ])("%s", (_name, read, rows, success) => {
    const next = add_live_rows(first, read);
    expect(next?.rows).toBe(rows);
    expect(next?.facets.successCount).toBe(success);
  });

  it("orders an issue breakdown by count, then label", () => {
    const next = add_live_rows(first, {
      jobId: "j1",
      offset: 3,
      rows: [row(200, ["H1"], { H1: ["Multiple H1", "Missing H1"] }), row(200, [], { H1: ["Multiple H1"] })],
    });
    expect(next?.facets.issueSummaries.H1).toEqual([
      { label: "Missing H1", count: 2 },
      { label: "Multiple H1", count: 2 },
    ]);
    expect(next?.facets.tabIssueCounts.H1).toBe(3);
  });
});
