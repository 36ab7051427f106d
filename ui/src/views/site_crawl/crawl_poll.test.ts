// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CrawlJobStatus } from "../../records";
import { progress_figures } from "./crawl_job";
import { job_changed, start_crawl_poll, type PollAnswer } from "./crawl_poll";

const job = (over: Partial<CrawlJobStatus> = {}): CrawlJobStatus => ({
  jobId: "j1",
  projectId: "p",
  startUrl: "http://s.test/",
  state: "running",
  startedAt: 1000,
  urlCount: 3,
  crawlId: null,
  error: null,
  ...over,
});

// Commands answered by hand, in any order.
function deferred_invoke() {
  const calls: { command: string; args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: Error) => void }[] = [];
  const invoke = <T>(command: string, args: Record<string, unknown>) =>
    new Promise<T>((resolve, reject) => calls.push({ command, args, resolve: resolve as (v: unknown) => void, reject }));
  const reads = {
    job: (projectId: string) => invoke<never>("get_crawl_job", { projectId }),
    progress: (projectId: string) => invoke<never>("get_crawl_progress", { projectId }),
    live: (projectId: string, offset: number, limit: number) => invoke<never>("get_live_crawl_page", { projectId, offset, limit }),
  };
  return { calls, reads };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe("start_crawl_poll", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks at once and every 700 ms, reading the live page of the job that runs", async () => {
    const { calls, reads } = deferred_invoke();
    const answers: PollAnswer[] = [];
    const stop = start_crawl_poll({ projectId: "p", page: 3, pageSize: 20, reads, onAnswer: (a) => answers.push(a), onError: () => {} });
    expect(calls.map((c) => c.command)).toEqual(["get_crawl_job", "get_crawl_progress"]);
    calls[0].resolve(job());
    calls[1].resolve({ discoveredCount: 9, queuedCount: 4, limit: 0 });
    await flush();
    expect(calls[2]).toMatchObject({ command: "get_live_crawl_page", args: { projectId: "p", offset: 40, limit: 20 } });
    calls[2].resolve({ rows: [], total: 3 });
    await flush();
    expect(answers).toEqual([{ job: job(), progress: { discoveredCount: 9, queuedCount: 4, limit: 0 }, live: { rows: [], total: 3 } }]);

    await vi.advanceTimersByTimeAsync(699);
    expect(calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(5);
    calls[3].resolve(job({ state: "completed", crawlId: 4 }));
    calls[4].resolve({ discoveredCount: 9, queuedCount: 0, limit: 0 });
    await flush();
    expect(calls).toHaveLength(5); // no live page for a finished job
    expect(answers[1].live).toBeNull();
    stop();
  });

  it("drops answers after the stop and answers older than one already applied", async () => {
    const { calls, reads } = deferred_invoke();
    const answers: PollAnswer[] = [];
    const errors: string[] = [];
    const stop = start_crawl_poll({ projectId: "p", page: 1, pageSize: 10, reads, onAnswer: (a) => answers.push(a), onError: (e) => errors.push(e) });
    await vi.advanceTimersByTimeAsync(700);
    // The second round answers first; the first round's late answer is stale.
    calls[2].resolve(job({ state: "stopped", jobId: "new" }));
    calls[3].resolve({ discoveredCount: 1, queuedCount: 0, limit: 0 });
    await flush();
    calls[0].resolve(job({ state: "stopped", jobId: "old" }));
    calls[1].resolve({ discoveredCount: 0, queuedCount: 0, limit: 0 });
    await flush();
    expect(answers.map((a) => a.job?.jobId)).toEqual(["new"]);

    await vi.advanceTimersByTimeAsync(700);
    stop();
    calls[4].resolve(job({ jobId: "after" }));
    calls[5].reject(new Error("gone"));
    await vi.advanceTimersByTimeAsync(2000);
    expect(answers).toHaveLength(1);
    expect(errors).toEqual([]);
    expect(calls).toHaveLength(6);
  });

  it("reports a failed round with its text", async () => {
    const { calls, reads } = deferred_invoke();
    const errors: string[] = [];
    const stop = start_crawl_poll({ projectId: "p", page: 1, pageSize: 10, reads, onAnswer: () => {}, onError: (e) => errors.push(e) });
    calls[0].reject(new Error("Project not found"));
    calls[1].resolve({ discoveredCount: 0, queuedCount: 0, limit: 0 });
    await flush();
    expect(errors).toEqual(["Project not found"]);
    stop();
  });
});

describe("job_changed", () => {
  it.each([
    [null, null, false],
    [null, job(), true],
    [job(), null, true],
    [job(), job({ startedAt: 5, startUrl: "x" }), false],
    [job(), job({ urlCount: 4 }), true],
    [job(), job({ state: "paused" }), true],
    [job(), job({ crawlId: 2 }), true],
    [job(), job({ error: "x" }), true],
    [job(), job({ jobId: "j2" }), true],
  ])("%#", (kept, next, expected) => {
    expect(job_changed(kept, next)).toBe(expected);
  });
});

describe("progress_figures", () => {
  it("derives rate, ETA, percent and clock texts", () => {
    expect(progress_figures(job({ urlCount: 30 }), { discoveredCount: 40, queuedCount: 10, limit: 0 }, 0, 75)).toEqual({
      done: 30,
      rate: 0.4,
      percent: 75,
      rateText: "0.40 URLs/s",
      etaText: "ETA 0:25",
      elapsedText: "1:15 elapsed",
    });
    // The live total stands in for a job count of 0; nothing known yet.
    expect(progress_figures(job({ urlCount: 0 }), { discoveredCount: 0, queuedCount: 5, limit: 0 }, 7, 0)).toMatchObject({
      done: 7,
      percent: 0,
      rateText: "0.00 URLs/s",
      etaText: "Calculating ETA…",
      elapsedText: "0:00 elapsed",
    });
    expect(progress_figures(job({ urlCount: 50 }), { discoveredCount: 40, queuedCount: 0, limit: 0 }, 0, 10).percent).toBe(100);
  });
});
