import { afterEach, describe, expect, it, vi } from "vitest";
import { cached_keys, cached_remote_result, cached_result, clear_cache, drop_crawl_results, drop_remote_results, follow_project_changes } from "./cache";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

afterEach(() => {
  clear_cache();
  vi.useRealTimers();
});

describe("cached_result", () => {
  it("shares one pending load between concurrent callers and keeps the settled value", async () => {
    const load = deferred<number>();
    const loader = vi.fn(() => load.promise);
    const a = cached_result("k", loader);
    const b = cached_result("k", loader);
    load.resolve(7);
    expect(await Promise.all([a, b])).toEqual([7, 7]);
    expect(await cached_result("k", loader)).toBe(7);
    expect(loader).toHaveBeenCalledTimes(1);
    expect(await cached_result("k", async () => 8, Infinity, true)).toBe(8);
  });

  it("never keeps a failed load, and a failure removes only its own entry", async () => {
    await expect(cached_result("k", async () => Promise.reject(new Error("boom")))).rejects.toThrow("boom");
    expect(cached_keys()).toEqual([]);
    expect(await cached_result("k", async () => 1)).toBe(1);

    // A forced reload replaces a pending load; the old load failing later
    // must not remove the new entry.
    const old = deferred<number>();
    const first = cached_result("j", () => old.promise);
    const second = cached_result("j", async () => 2, Infinity, true);
    old.reject(new Error("late"));
    await expect(first).rejects.toThrow("late");
    expect(await second).toBe(2);
    const again = vi.fn(async () => 3);
    expect(await cached_result("j", again)).toBe(2);
    expect(again).not.toHaveBeenCalled();
  });

  it("reloads once the lifetime has passed; remote results last 30 seconds", async () => {
    vi.useFakeTimers();
    let n = 0;
    const loader = async () => ++n;
    expect(await cached_result("k", loader, 1000)).toBe(1);
    vi.advanceTimersByTime(999);
    expect(await cached_result("k", loader, 1000)).toBe(1);
    vi.advanceTimersByTime(1);
    expect(await cached_result("k", loader, 1000)).toBe(2);

    expect(await cached_remote_result("projects", loader)).toBe(3);
    vi.advanceTimersByTime(29_999);
    expect(await cached_remote_result("projects", loader)).toBe(3);
    vi.advanceTimersByTime(1);
    expect(await cached_remote_result("projects", loader)).toBe(4);
    expect(cached_keys()).toContain("remote:projects");
  });
});

describe("dropping entries", () => {
  const KEYS = [
    "remote:projects",
    "remote:settings",
    "local:selected-project",
    "local:crawl:5",
    "local:crawl-views:7",
    "local:crawl-views:70",
    "local:recommendations:7",
    "local:crawl-views:8",
    "local:indexer-access:https://a.test/",
  ];
  const fill = async () => {
    clear_cache();
    for (const key of KEYS) await cached_result(key, async () => key);
  };

  it.each<[string, () => void, string[]]>([
    ["remote by name", () => drop_remote_results("projects"), ["remote:projects"]],
    ["every remote", () => drop_remote_results(), ["remote:projects", "remote:settings"]],
    // The prefix match takes project 70's list with project 7's, as the keys
    // are prefixes by design.
    ["crawls of one project", () => drop_crawl_results("7"), ["local:crawl-views:7", "local:crawl-views:70", "local:recommendations:7"]],
    [
      "crawls of every project",
      () => drop_crawl_results(),
      ["local:crawl:5", "local:crawl-views:7", "local:crawl-views:70", "local:recommendations:7", "local:crawl-views:8"],
    ],
  ])("%s", async (_name, drop, gone) => {
    await fill();
    drop();
    expect(cached_keys()).toEqual(KEYS.filter((k) => !gone.includes(k)));
  });

  it("a project change empties the cache, then records the new selection", async () => {
    await fill();
    const stop = follow_project_changes();
    window.dispatchEvent(new CustomEvent("pellark-project-change", { detail: { projectId: 42 } }));
    stop();
    expect(cached_keys()).toEqual(["local:selected-project"]);
    expect(await cached_result("local:selected-project", async () => "other")).toBe("42");
  });
});
