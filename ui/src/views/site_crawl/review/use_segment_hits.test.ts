import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RegexRequest, RegexReply } from "../../../lib/regex_runner";
import type { CrawlRow, CrawlSegment } from "../../../records";
import { useSegmentHits } from "./use_segment_hits";

// A stand-in for the regex worker: it keeps what it is asked and answers
// when the test says.
class FakeWorker {
  static made: FakeWorker[] = [];
  asked: RegexRequest[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<RegexReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: RegexRequest) {
    this.asked.push(request);
  }
  terminate() {
    this.terminated = true;
  }
  answer(hits: boolean[]) {
    const { id } = this.asked.at(-1)!;
    this.onmessage?.({ data: { id, hits } } as MessageEvent<RegexReply>);
  }
}

const segment: CrawlSegment = { id: 1, projectId: "1", name: "Word runs", field: "title", operator: "regex", value: "(\\w+\\s?)+$", position: 0 };
const row = (url: string, title: string) => ({ url, title }) as CrawlRow;
const texts = (worker: FakeWorker) => worker.asked.map((r) => (r.job.kind === "tests" ? r.job.texts : []));

beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal("Worker", FakeWorker);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("useSegmentHits", () => {
  it("tests rows that arrive during a run once it ends, without restarting it", async () => {
    const first = [row("/a", "aaa!")];
    const more = [...first, row("/b", "Post")];
    const stopped = vi.fn();
    const { result, rerender } = renderHook(({ rows }) => useSegmentHits(rows, "custom-1", [segment], stopped), { initialProps: { rows: first } });
    const worker = FakeWorker.made[0];
    expect(texts(worker)).toEqual([["aaa!"]]);
    expect(result.current).toBeNull();

    rerender({ rows: more });
    expect(texts(worker)).toEqual([["aaa!"]]); // the run under way goes on
    await act(async () => worker.answer([false]));
    expect(texts(worker)).toEqual([["aaa!"], ["aaa!", "Post"]]);
    expect(result.current).toBeNull(); // the first rows' answer is not the newest rows' one
    await act(async () => worker.answer([false, true]));
    expect(result.current?.get("1")).toEqual(new Set([more[1]]));
    expect(worker.terminated).toBe(false);
    expect(stopped).not.toHaveBeenCalled();
  });

  it("stops the segment at the worker's limit with a message, and drops a run when another segment is chosen", async () => {
    const stopped = vi.fn();
    const rows = [row("/a", "a".repeat(30) + "!")];
    const { rerender } = renderHook(({ chosen }) => useSegmentHits(rows, chosen, [segment], stopped), { initialProps: { chosen: "custom-1" } });
    await act(async () => vi.advanceTimersByTimeAsync(5_000));
    expect(FakeWorker.made[0].terminated).toBe(true);
    expect(stopped).toHaveBeenCalledWith('The segment "Word runs" was stopped: its regular expression took too long on these URLs.');

    rerender({ chosen: "all" });
    rerender({ chosen: "custom-1" });
    const second = FakeWorker.made[1];
    rerender({ chosen: "html" });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(second.terminated).toBe(true); // stopped at once, not at the limit
    expect(stopped).toHaveBeenCalledTimes(1);
  });
});
