// @vitest-environment node
import { describe, expect, it } from "vitest";
import { DEFAULT_FORM, last_run_line, schedule_line, schedule_request } from "./automation";

describe("schedule_request", () => {
  it("stores Unlimited as limit 0 and sends crawl options only for a crawl", () => {
    expect(schedule_request({ ...DEFAULT_FORM, action: "crawl", limit: "0", renderMode: "javascript", name: " Nightly crawl " }, "7")).toEqual({
      projectId: 7,
      name: "Nightly crawl",
      cadence: "30-days",
      action: "crawl",
      config: { limit: 0, renderMode: "javascript" },
    });
    expect(schedule_request(DEFAULT_FORM, "7").config).toEqual({});
  });
});

describe("schedule_line", () => {
  const base = { id: 1, projectId: 7, cadence: "weekly", nextRun: "2026-12-22T10:00:00Z" };
  it.each([
    [{ action: "crawl", config: { limit: 0, renderMode: "javascript" } }, ["unlimited", "javascript"]],
    [{ action: "crawl", config: { limit: 1000 } }, ["1000 URLs", "static"]],
    [{ action: "crawl" }, ["500 URLs", "static"]],
    [{ action: "report", config: { limit: 0 } }, []],
  ])("%j ends with %j", (extra, tail) => {
    const parts = schedule_line({ ...base, ...extra }, "en-GB").split(" · ");
    expect(parts.slice(0, 2)).toEqual([extra.action, "weekly"]);
    expect(parts[2]).toMatch(/^next \S/);
    expect(parts.slice(3)).toEqual(tail);
  });

  it("names the last completed run only when there was one", () => {
    expect(last_run_line({ ...base, lastRun: null })).toBe("");
    expect(last_run_line({ ...base, lastRun: "2026-12-15T10:00:00Z" })).toMatch(/^Last completed \S/);
  });
});
