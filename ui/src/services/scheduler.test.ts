// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { run_window, search_console_rows } from "../analysis/autopilot_proposals";
import { Cancelled } from "../lib/pages";
import type { CrawlJobStatus } from "../records";
import {
  background_run,
  crawl_wait,
  pick_due_schedule,
  scheduled_crawl,
  scheduler_run,
  start_loop,
  type BackgroundDeps,
  type SchedulerDeps,
  type SchedulerTasks,
} from "./scheduler";

const NOW = Date.parse("2026-03-01T12:00:00Z");
const job = (state: string, error: string | null = null) => ({ state, error }) as unknown as CrawlJobStatus;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("loops", () => {
  it("runs at once, then every period, skips a run while the last is busy and stops", async () => {
    const starts: number[] = [];
    let release: () => void = () => {};
    const run = vi.fn(() => {
      starts.push(Date.now() - NOW);
      return starts.length === 2 ? new Promise<void>((r) => (release = r)) : Promise.resolve();
    });
    const stop = start_loop(run, 60_000);
    expect(starts).toEqual([0]);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(starts).toEqual([0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(starts).toEqual([0, 60_000]);
    await vi.advanceTimersByTimeAsync(60_000); // the second run is still busy
    expect(starts).toEqual([0, 60_000]);
    release();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(starts).toEqual([0, 60_000, 180_000]);
    stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(starts).toHaveLength(3);
  });

  it("lets a run outlast its period, and tells it when the loop stops", async () => {
    const seen: { stale: () => boolean; signal: AbortSignal }[] = [];
    const stop = start_loop((stale, signal) => {
      seen.push({ stale, signal });
      return new Promise<void>(() => {});
    }, 30_000);
    await vi.advanceTimersByTimeAsync(95_000); // three skipped rounds
    expect(seen).toHaveLength(1);
    expect(seen[0].stale()).toBe(false);
    expect(seen[0].signal.aborted).toBe(false);
    stop();
    expect(seen[0].stale()).toBe(true);
    expect(seen[0].signal.aborted).toBe(true);
  });

  it("a stopped loop abandons its run between steps", async () => {
    let release: (id: string) => void = () => {};
    const deps = background({ load_selected_project: () => new Promise<string>((r) => (release = r)) });
    const stop = start_loop((stale) => background_run(deps, stale), 60_000);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    release("7");
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.list_local_monitors).not.toHaveBeenCalled();
  });
});

function background(over: Partial<BackgroundDeps> = {}) {
  return {
    now: () => Date.now(),
    refresh_rules: vi.fn(async () => {
      throw new Error("rules offline");
    }),
    load_selected_project: vi.fn(async () => "7" as string | null),
    list_local_monitors: vi.fn(async () => [
      { id: 1, expectedStatus: 200, intervalMinutes: 15, latest: { status: 200, error: "", noindex: false, createdAt: "2026-03-01 11:46:00" } },
      { id: 2, expectedStatus: 200, intervalMinutes: 15, latest: { status: 200, error: "", noindex: false, createdAt: "2026-03-01 11:45:00" } },
      { id: 3, expectedStatus: 200, intervalMinutes: 5, latest: null },
    ]),
    run_local_monitor: vi.fn(async (id: number) => {
      if (id === 2) throw new Error("Local monitor not found");
    }),
    list_due_rank_trackers: vi.fn(async () => [
      { id: 10, keyword: "seo audit", domain: "www.site.example", country: "us", language: "en" },
      { id: 11, keyword: "broken", domain: "site.example", country: "de", language: "de" },
      { id: 12, keyword: "absent", domain: "site.example", country: "us", language: "en" },
    ]),
    search_results: vi.fn(async (keyword: string) => {
      if (keyword === "broken") throw new Error("HTTP 502");
      return {
        organic:
          keyword === "absent"
            ? [{ link: "https://other.example/", position: 1 }]
            : [{ link: "https://a.example/", position: 1 }, { link: "https://b.example/" }, { link: "http://site.example/guide", position: 0 }],
      };
    }),
    save_local_rank_snapshot: vi.fn(async () => null),
    ...over,
  };
}

describe("background run", () => {
  it("runs due monitors only, measures due trackers and ignores single failures", async () => {
    const deps = background();
    await background_run(deps);
    expect(vi.mocked(deps.run_local_monitor).mock.calls.map((c) => c[0])).toEqual([2, 3]);
    expect(deps.list_due_rank_trackers).toHaveBeenCalledWith("7");
    expect(deps.search_results).toHaveBeenCalledWith("broken", "de", "de");
    expect(vi.mocked(deps.save_local_rank_snapshot).mock.calls).toEqual([
      [10, 3, "http://site.example/guide"],
      [12, 0, ""],
    ]);
  });

  it("ends without a selected project or when a listing fails", async () => {
    const none = background({ load_selected_project: vi.fn(async () => null) });
    await background_run(none);
    expect(none.refresh_rules).toHaveBeenCalled();
    expect(none.list_local_monitors).not.toHaveBeenCalled();

    const failing = background({
      list_local_monitors: vi.fn(async () => {
        throw new Error("database is locked");
      }),
    });
    await expect(background_run(failing)).rejects.toThrow("database is locked");
    expect(failing.list_due_rank_trackers).not.toHaveBeenCalled();
  });
});

describe("scheduler decisions", () => {
  const at = (minutes: number) => new Date(NOW + minutes * 60_000).toISOString();
  it("picks the first enabled crawl or autopilot schedule whose next run has come", () => {
    const schedules = [
      { id: 1, projectId: 1, action: "report", enabled: true, nextRun: at(-60) },
      { id: 2, projectId: 1, action: "crawl", enabled: false, nextRun: at(-60) },
      { id: 3, projectId: 1, action: "crawl", enabled: true, nextRun: at(1) },
      { id: 4, projectId: 1, action: "seo-autopilot", enabled: true, nextRun: at(0) },
      { id: 5, projectId: 1, action: "crawl", enabled: true, nextRun: at(-5) },
    ];
    expect(pick_due_schedule(schedules, NOW)?.id).toBe(4);
    expect(pick_due_schedule([{ id: 6, projectId: 1, action: "crawl", enabled: true, nextRun: "soon" }], NOW)).toBeNull();
    expect(pick_due_schedule(null, NOW)).toBeNull();
  });

  it.each([
    [{}, 500, false],
    [{ limit: 40, renderMode: "javascript" }, 40, true],
    [{ limit: "120", renderMode: "html" }, 120, false],
    [{ limit: "many" }, 500, false],
  ])("crawl of config %j", (config, limit, render) => {
    expect(scheduled_crawl({ id: 1, projectId: 1, config }, { id: 1, domain: "https://site.example" })).toEqual({
      startUrl: "https://site.example",
      limit,
      options: { renderJavascript: render },
    });
  });

  it.each([
    [job("completed"), { done: true }],
    [job("running"), { done: false }],
    [null, { done: false }],
    [job("failed", "DNS failure"), { done: false, error: "DNS failure" }],
    // An interrupted job comes back from the core as running: it is waited for.
    [job("interrupted"), { done: false }],
    [job("stopped", ""), { done: false, error: "Scheduled crawl ended as stopped" }],
  ])("waiting on %j", (polled, verdict) => {
    expect(crawl_wait(polled)).toEqual(verdict);
  });

  it("reads Search Console rows and the 90-day window ending two days ago", () => {
    expect(search_console_rows([{ keys: ["seo", "https://s.example/"], clicks: 3, impressions: 90, ctr: 0.03, position: 4.2 }, { keys: [] }])).toEqual([
      { query: "seo", page: "https://s.example/", clicks: 3, impressions: 90, ctr: 0.03, position: 4.2 },
      { query: "", page: "", clicks: 0, impressions: 0, ctr: 0, position: 0 },
    ]);
    expect(run_window(new Date(NOW))).toEqual({ windowStart: "2025-11-29", windowEnd: "2026-02-27" });
  });
});

function scheduler(schedules: unknown[], over: Partial<SchedulerDeps> = {}, task_over: Partial<SchedulerTasks> = {}) {
  const notices: [string, string][] = [];
  const jobs: (CrawlJobStatus | null)[] = [];
  const tasks: SchedulerTasks = {
    evaluate_rules: async () => undefined,
    run_complete_analysis: vi.fn(async () => ({ summary: { rows: [{ url: "https://site.example/" }] } })),
    build_search_console_proposals: vi.fn(async () => [{ title: "Refresh the guide" }]),
    ...task_over,
  };
  const deps = {
    now: () => Date.now(),
    sleep: (ms: number) => new Promise<void>((r) => setTimeout(r, ms)),
    notify: (message: string, level: string) => notices.push([message, level]),
    list_schedules: vi.fn(async () => schedules as never),
    list_projects: vi.fn(async () => [{ id: 7, name: "Site", domain: "https://site.example" }]),
    get_crawl_job: vi.fn(async () => jobs.shift() ?? null),
    start_crawl_job: vi.fn(async () => "job-1"),
    mark_schedule_run: vi.fn(async () => ({})),
    load_settings: vi.fn(async () => ({ gscProperty: "sc-domain:site.example" })),
    search_console: vi.fn(async () => ({ rows: [{ keys: ["seo"], clicks: 1 }] })),
    measurements: vi.fn(async () => ({ configured: true, evidence: ["measured"] })),
    post_autopilot_run: vi.fn(async () => ({})),
    tasks: () => tasks,
    ...over,
  };
  return { deps, notices, jobs, tasks };
}

const due = (action: string, extra: object = {}) => ({ id: 3, projectId: 7, action, enabled: true, nextRun: "2026-03-01T11:00:00Z", ...extra });

describe("scheduler run", () => {
  it("starts a due crawl, waits for its end every 1.5 s and marks the schedule run", async () => {
    const s = scheduler([due("crawl", { config: { renderMode: "javascript" } })]);
    s.jobs.push(null, job("running"), job("running"), job("completed"));
    const done = scheduler_run(s.deps);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(s.deps.start_crawl_job).toHaveBeenCalledWith("7", { startUrl: "https://site.example", limit: 500, options: { renderJavascript: true } });
    expect(s.deps.mark_schedule_run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3_000);
    await done;
    expect(s.deps.get_crawl_job).toHaveBeenCalledTimes(4);
    expect(s.deps.mark_schedule_run).toHaveBeenCalledWith(3);
    expect(s.notices).toEqual([
      ["Scheduled crawl started for Site.", "info"],
      ["Scheduled crawl for Site is complete and saved locally.", "success"],
    ]);
  });

  it("leaves the schedule due while a crawl runs, when the crawl fails and when the page goes away", async () => {
    const busy = scheduler([due("crawl")]);
    busy.jobs.push(job("paused"));
    await scheduler_run(busy.deps);
    expect(busy.deps.start_crawl_job).not.toHaveBeenCalled();
    expect(busy.notices).toEqual([["Scheduled crawl for Site is waiting for the active crawl to finish.", "warning"]]);

    const failed = scheduler([due("crawl")]);
    failed.jobs.push(null, job("failed", "Start URL refused"));
    const run = scheduler_run(failed.deps);
    await vi.advanceTimersByTimeAsync(1_500);
    await run;
    expect(failed.deps.mark_schedule_run).not.toHaveBeenCalled();
    expect(failed.notices.at(-1)).toEqual(["Start URL refused", "error"]);

    const gone = scheduler([due("crawl")]);
    let stale = false;
    const waiting = scheduler_run(gone.deps, () => stale);
    await vi.advanceTimersByTimeAsync(0);
    stale = true;
    await vi.advanceTimersByTimeAsync(3_000);
    await waiting;
    expect(gone.deps.mark_schedule_run).not.toHaveBeenCalled();
    expect(gone.notices).toEqual([["Scheduled crawl started for Site.", "info"]]);
  });

  it("tells open views about each schedule it handled, failed or not, and not once the page is gone", async () => {
    const ran = vi.fn();
    const ok = scheduler([due("seo-autopilot")], { ran });
    await scheduler_run(ok.deps);
    expect(ran).toHaveBeenCalledWith({ scheduleId: "3", projectId: "7", action: "seo-autopilot", ok: true });

    ran.mockClear();
    const bare = scheduler([due("seo-autopilot")], { ran }, { run_complete_analysis: async () => ({ summary: null }) });
    await scheduler_run(bare.deps);
    expect(ran).toHaveBeenCalledWith({ scheduleId: "3", projectId: "7", action: "seo-autopilot", ok: false });

    ran.mockClear();
    await scheduler_run(scheduler([due("seo-autopilot")], { ran }).deps, () => true);
    await scheduler_run(scheduler([], { ran }).deps);
    expect(ran).not.toHaveBeenCalled();
  });

  it("does nothing for a schedule of an unknown project and reports a failed listing", async () => {
    const orphan = scheduler([due("crawl", { projectId: 99 })]);
    await scheduler_run(orphan.deps);
    expect(orphan.deps.get_crawl_job).not.toHaveBeenCalled();
    expect(orphan.notices).toEqual([]);

    const offline = scheduler([], { list_schedules: vi.fn(async () => Promise.reject(new Error("Pellark API is unavailable"))) });
    await scheduler_run(offline.deps);
    expect(offline.notices).toEqual([["Pellark API is unavailable", "error"]]);
  });

  it("cancels a scheduled audit when the scheduler stops, and leaves a cancelled one due", async () => {
    let signal: AbortSignal | undefined;
    const stopped = scheduler(
      [due("seo-autopilot")],
      {},
      {
        run_complete_analysis: (_project, _mode, given) =>
          new Promise((_resolve, reject) => {
            signal = given;
            given?.addEventListener("abort", () => reject(new Cancelled()));
          }),
      },
    );
    const stop = start_loop((stale, loop) => scheduler_run(stopped.deps, stale, loop), 30_000);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(signal?.aborted).toBe(true);
    expect(stopped.deps.mark_schedule_run).not.toHaveBeenCalled();
    expect(stopped.notices).toEqual([["SEO Autopilot started a scheduled audit for Site.", "info"]]);

    const ran = vi.fn();
    const cancelled = scheduler([due("seo-autopilot")], { ran }, { run_complete_analysis: async () => Promise.reject(new Cancelled()) });
    await scheduler_run(cancelled.deps);
    expect(cancelled.deps.mark_schedule_run).not.toHaveBeenCalled();
    expect(cancelled.notices.at(-1)).toEqual(["Scheduled SEO audit for Site was cancelled.", "warning"]);
    expect(ran).toHaveBeenCalledWith({ scheduleId: "3", projectId: "7", action: "seo-autopilot", ok: false });
  });

  it("runs a scheduled audit and posts its Search Console proposals", async () => {
    const s = scheduler([due("seo-autopilot")]);
    await scheduler_run(s.deps);
    expect(s.tasks.run_complete_analysis).toHaveBeenCalledWith({ id: 7, name: "Site", domain: "https://site.example" }, "scheduled", undefined);
    expect(s.tasks.build_search_console_proposals).toHaveBeenCalledWith({
      project: { id: 7, name: "Site", domain: "https://site.example" },
      rows: [{ query: "seo", page: "", clicks: 1, impressions: 0, ctr: 0, position: 0 }],
      crawlRows: [{ url: "https://site.example/" }],
      evidence: ["measured"],
    });
    expect(s.deps.post_autopilot_run).toHaveBeenCalledWith({
      projectId: 7,
      gscProperty: "sc-domain:site.example",
      windowStart: "2025-11-29",
      windowEnd: "2026-02-27",
      summary: { proposals: 1, source: "scheduled GSC + local crawl" },
      recommendations: [{ title: "Refresh the guide" }],
    });
    expect(s.deps.mark_schedule_run).toHaveBeenCalledWith(3);
    expect(s.notices.map((n) => n[0])).toEqual([
      "SEO Autopilot started a scheduled audit for Site.",
      "Scheduled SEO audit for Site is complete. The report is ready.",
    ]);
  });

  it("an audit goes on when the proposals fail and fails without a crawl summary", async () => {
    const s = scheduler(
      [due("seo-autopilot")],
      {},
      {
        build_search_console_proposals: async () => {
          throw new Error("no proposals today");
        },
      },
    );
    await scheduler_run(s.deps);
    expect(s.notices[1]).toEqual(["Scheduled crawl completed, but GSC recommendations failed: no proposals today", "warning"]);
    expect(s.deps.mark_schedule_run).toHaveBeenCalled();

    const bare = scheduler([due("seo-autopilot")], {}, { run_complete_analysis: async () => ({ summary: null }) });
    await scheduler_run(bare.deps);
    expect(bare.notices.at(-1)).toEqual(["SEO Autopilot analysis did not produce a crawl summary.", "error"]);
    expect(bare.deps.mark_schedule_run).not.toHaveBeenCalled();

    const no_property = scheduler([due("seo-autopilot")], { load_settings: vi.fn(async () => ({})) });
    await scheduler_run(no_property.deps);
    expect(no_property.deps.search_console).not.toHaveBeenCalled();
    expect(no_property.deps.mark_schedule_run).toHaveBeenCalled();
  });
});
