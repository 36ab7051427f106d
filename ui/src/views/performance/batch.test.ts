// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { RequirementFindingInput } from "../../records";
import { listen_batch, page_batch, performance_findings, progress_text, request_stop, run_batch, type BatchDeps, type BatchState } from "./batch";
import { parse_measurement } from "./measurement";
import { test_report } from "./test_report";

const URLS = ["https://s.test/", "https://s.test/slow", "https://s.test/bad"];

function deps(run: BatchDeps["run"]) {
  const sent: RequirementFindingInput[][] = [];
  const d = {
    run: vi.fn(run),
    onRecord: vi.fn(),
    reloadHistory: vi.fn(async () => {}),
    sendFindings: vi.fn(async (f: RequirementFindingInput[]) => void sent.push(f)),
    now: () => 1000,
  };
  return { d, sent };
}

const ok = async (url: string) => ({
  lighthouseResult: test_report({ url, score: url.endsWith("slow") ? 0.3 : 0.95, lcp: url.endsWith("slow") ? 5000 : 1200 }),
});

describe("the page's batch", () => {
  it("lives on the page's global object, one per page", () => {
    const scope: Record<string, unknown> = {};
    expect(page_batch(scope)).toBe(page_batch(scope));
    expect(page_batch(scope)).not.toBe(page_batch({}));
  });

  it("runs the URLs one after the other, telling listeners each step, and sends findings of its records", async () => {
    const batch = page_batch({});
    const seen: BatchState[] = [];
    listen_batch(batch, (s) => seen.push(s));
    const { d, sent } = deps(async (url) => {
      expect(d.run.mock.calls.filter((c) => c[0] !== url).length).toBe(d.run.mock.calls.length - 1);
      return url.endsWith("bad") ? Promise.reject(new Error("Local Lighthouse audit timed out")) : ok(url);
    });
    const outcome = await run_batch(batch, { projectId: "7", urls: URLS, strategy: "desktop", reuse: false }, d);

    expect(d.run.mock.calls).toEqual(URLS.map((u) => [u, true, "desktop"]));
    expect(outcome.error).toBe("1 test failed; successful reports are saved. /bad: Local Lighthouse audit timed out");
    expect(outcome.records.map((r) => r.strategy)).toEqual(["desktop", "desktop"]);
    expect(seen[0]).toMatchObject({ running: true, projectId: "7", done: 0, total: 3, activeUrl: URLS[0], startedAt: 1000 });
    expect(progress_text(seen.find((s) => s.done === 1 && s.activeUrl === URLS[1])!)).toBe("Testing 1/3 · /slow");
    expect(batch.state).toMatchObject({ running: false, done: 3, activeUrl: "", error: outcome.error });
    expect(sent).toHaveLength(1);
    expect(sent[0].map((f) => [f.name, f.urls])).toEqual([
      ["Low Lighthouse performance score", ["https://s.test/slow"]],
      ["Slow Largest Contentful Paint", ["https://s.test/slow"]],
      ["Layout instability", []],
    ]);
    expect(d.onRecord.mock.calls.map(([r]) => r.url)).toEqual(URLS.slice(0, 2));
    expect(d.reloadHistory).toHaveBeenCalledTimes(1);
  });

  it("stops before the next URL once a stop is requested", async () => {
    const batch = page_batch({});
    const { d } = deps(async (url) => {
      request_stop(batch);
      expect(progress_text(batch.state)).toBe("Stopping after the current audit…");
      return ok(url);
    });
    const outcome = await run_batch(batch, { projectId: "7", urls: URLS, strategy: "mobile", reuse: true }, d);
    expect(d.run.mock.calls).toEqual([[URLS[0], false, "mobile"]]);
    expect(outcome.error).toBe("");
    expect(batch.state).toMatchObject({ running: false, done: 1 });
  });

  it("sends no findings when every test failed, and starts nothing while a batch runs or without URLs", async () => {
    const batch = page_batch({});
    const { d } = deps(async () => ({ lighthouseResult: { categories: {} } }));
    const outcome = await run_batch(batch, { projectId: "7", urls: URLS.slice(0, 2), strategy: "mobile", reuse: false }, d);
    expect(outcome.error).toBe(
      "2 tests failed; successful reports are saved. /: Report has no valid performance score · /slow: Report has no valid performance score",
    );
    expect(d.sendFindings).not.toHaveBeenCalled();

    expect((await run_batch(batch, { projectId: "7", urls: [], strategy: "mobile", reuse: false }, d)).started).toBe(false);
    batch.state.running = true;
    expect((await run_batch(batch, { projectId: "8", urls: URLS, strategy: "mobile", reuse: false }, d)).started).toBe(false);
  });

  it("shows a failed findings send as the batch's error and still ends the batch", async () => {
    const batch = page_batch({});
    const { d } = deps(ok);
    d.sendFindings.mockRejectedValueOnce(new Error("database is locked"));
    const outcome = await run_batch(batch, { projectId: "7", urls: URLS.slice(0, 1), strategy: "mobile", reuse: false }, d);
    expect(outcome.error).toBe("database is locked");
    expect(batch.state.running).toBe(false);
  });

  it("files CLS above 0.1 as layout instability", () => {
    const r = parse_measurement(test_report({ cls: 0.11 }));
    expect(performance_findings([r])[2]).toMatchObject({ severity: "Medium", urls: [r.url] });
  });
});
