// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { is_cancelled } from "./pages";
import { start_poll, wait_until } from "./poll";

// Rounds answered by hand, in any order.
function manual_rounds() {
  const rounds: { stale: () => boolean; resolve: (v: string) => void; reject: (e: Error) => void }[] = [];
  const round = (stale: () => boolean) => new Promise<string>((resolve, reject) => rounds.push({ stale, resolve, reject }));
  return { rounds, round };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe("start_poll", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs a round at once and then every interval, even while one is pending", async () => {
    const { rounds, round } = manual_rounds();
    const answers: string[] = [];
    const stop = start_poll({ round, onAnswer: (a) => answers.push(a), intervalMs: 500 });
    expect(rounds).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(499);
    expect(rounds).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(rounds).toHaveLength(2);
    rounds[0].resolve("a");
    await flush();
    expect(answers).toEqual(["a"]);
    stop();
  });

  it("waits one interval first when not immediate", async () => {
    const { rounds, round } = manual_rounds();
    const stop = start_poll({ round, onAnswer: () => {}, intervalMs: 300, immediate: false });
    expect(rounds).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(300);
    expect(rounds).toHaveLength(1);
    stop();
  });

  it("waits its own first delay, then the interval", async () => {
    const { rounds, round } = manual_rounds();
    const stop = start_poll({ round, onAnswer: () => {}, intervalMs: 500, firstDelayMs: 200 });
    await vi.advanceTimersByTimeAsync(199);
    expect(rounds).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(rounds).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(rounds).toHaveLength(2);
    stop();
    await vi.advanceTimersByTimeAsync(2000);
    expect(rounds).toHaveLength(2);
  });

  it("drops answers and failures after the stop and answers older than one already applied", async () => {
    const { rounds, round } = manual_rounds();
    const answers: string[] = [];
    const errors: unknown[] = [];
    const stop = start_poll({ round, onAnswer: (a) => answers.push(a), onError: (e) => errors.push(e), intervalMs: 700 });
    await vi.advanceTimersByTimeAsync(700);
    rounds[1].resolve("new");
    await flush();
    expect(rounds[0].stale()).toBe(true); // a round can stop early
    rounds[0].resolve("old");
    await flush();
    expect(answers).toEqual(["new"]);

    await vi.advanceTimersByTimeAsync(700);
    rounds[2].reject(new Error("offline"));
    await flush();
    expect(errors).toEqual([new Error("offline")]);

    await vi.advanceTimersByTimeAsync(700);
    stop();
    rounds[3].resolve("after");
    await vi.advanceTimersByTimeAsync(2000);
    expect(answers).toEqual(["new"]);
    expect(rounds).toHaveLength(4);
  });

  it("ends itself once an answer says it is done", async () => {
    const { rounds, round } = manual_rounds();
    const answers: string[] = [];
    start_poll({ round, onAnswer: (a) => answers.push(a), intervalMs: 100, done: (a) => a === "finished" });
    rounds[0].resolve("running");
    await vi.advanceTimersByTimeAsync(100);
    rounds[1].resolve("finished");
    await vi.advanceTimersByTimeAsync(1000);
    expect(answers).toEqual(["running", "finished"]);
    expect(rounds).toHaveLength(2);
  });
});

describe("wait_until", () => {
  const pause = vi.fn(async () => {});
  it("asks after each wait until done, its rounds run out, it goes stale or is cancelled", async () => {
    const answers = ["running", "running", "completed"];
    const ask = vi.fn(async () => answers.shift() ?? "running");
    await expect(wait_until(ask, (a) => a === "completed", { intervalMs: 1_000, sleep: pause })).resolves.toBe("done");
    expect(pause).toHaveBeenCalledWith(1_000);
    expect(ask).toHaveBeenCalledTimes(3);

    await expect(wait_until(ask, () => false, { intervalMs: 1, rounds: 4, sleep: pause })).resolves.toBe("exhausted");
    expect(ask).toHaveBeenCalledTimes(7);

    // A stale wait does not act on the answer it asked for.
    let stale = false;
    const done = vi.fn(() => false);
    const asking = wait_until(
      async () => {
        stale = true;
        return "late";
      },
      done,
      { intervalMs: 1, sleep: pause, stale: () => stale },
    );
    await expect(asking).resolves.toBe("stale");
    expect(done).not.toHaveBeenCalled();

    const cancel = new AbortController();
    cancel.abort();
    await expect(wait_until(ask, () => false, { intervalMs: 1, sleep: pause, signal: cancel.signal })).rejects.toSatisfy(is_cancelled);
    await expect(
      wait_until(
        ask,
        () => {
          throw new Error("Crawl failed");
        },
        { intervalMs: 1, sleep: pause },
      ),
    ).rejects.toThrow("Crawl failed");
  });
});
