// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { CrawlJobStatus, CrawlRow, HtmlInspection, RequirementFindingInput } from "../records";
import { crawl_row } from "../test/crawl_rows";
import { is_cancelled, read_pages } from "../lib/pages";
import { ApiError } from "../api/transport/gateway";
import { crawl_summary } from "../analysis/complete_analysis";
import {
  create_pipeline,
  report_url_limit,
  REPORT_URL_BUDGET,
  STAGES,
  STEPS,
  SUMMARY_RUN,
  type CrawlRead,
  type PipelineDeps,
  type PipelineState,
  type StepName,
} from "./pipeline";

const SITE = "https://s.test";
const PROJECT = { id: 7, name: "Shop", domain: SITE };
const rows_of = (n: number): CrawlRow[] => Array.from({ length: n }, (_, i) => crawl_row(`${SITE}/p${i}`, i === 0 ? { title: "" } : {}));
const job = (state: CrawlJobStatus["state"], urlCount: number, crawlId: number | null = null, error: string | null = null): CrawlJobStatus => ({
  jobId: "j",
  projectId: "7",
  startUrl: SITE,
  state,
  startedAt: 0,
  urlCount,
  crawlId,
  error,
});
// What the core's job says when the site is down: it stored no crawl.
const DEAD_SITE = `Could not reach ${SITE}/: the connection was refused (is the site running?)`;
const file = (status: number, body: string): HtmlInspection => ({
  sourceHtml: body,
  renderedHtml: "",
  finalUrl: "",
  redirectChain: [{ url: "", status, location: "" }],
  extractionResult: null,
});

interface Options {
  jobs?: (CrawlJobStatus | null)[]; // get_crawl_job answers in turn; the last repeats
  live?: CrawlRow[];
  latest?: CrawlRow[] | null;
  fresh?: CrawlRow[];
  settings?: Record<string, unknown>;
  patch?: (deps: PipelineDeps) => void;
}

function setup(options: Options = {}) {
  const sent: { projectId: string; findings: RequirementFindingInput[] }[] = [];
  const reports: { projectId: number; name: string; content: string }[] = [];
  const jobs = [...(options.jobs ?? [null])];
  const forgotten: string[] = [];
  const deps: PipelineDeps = {
    core: {
      get_crawl_job: vi.fn(async () => (jobs.length > 1 ? jobs.shift()! : jobs[0])),
      get_live_crawl_rows: async () => options.live ?? [],
      read_latest_rows: async () => options.latest ?? null,
      start_crawl_job: vi.fn(async () => "job"),
      read_rows: vi.fn(async () => options.fresh ?? []),
      latest_issue_groups: vi.fn(async () => [{ issueClass: "Requirements", title: "Crawler access", detail: "d", count: 1 }] as never),
      list_recommendations: async () => [{ title: "Fix titles", action: "Write titles", affectedCount: 1, priority: 120 }] as never,
      sync_analysis_findings: async (args) => {
        sent.push(args);
      },
      inspect_indexer_access: vi.fn(async () => ({
        robotsUrl: `${SITE}/robots.txt`,
        robotsStatus: 200,
        sitemaps: [],
        botAccess: { Googlebot: true, GPTBot: false },
        indexnowHint: false,
      })),
      inspect_url_html: async (url) => (url.endsWith("/llms.txt") ? file(200, "# Shop\n\nEverything an agent needs.") : file(404, "")),
      run_local_lighthouse: async () => ({
        lighthouseResult: { categories: { performance: { score: 0.95 } }, audits: { "largest-contentful-paint": { numericValue: 3000 } } },
      }),
    },
    gateway: {
      load_settings: async () => options.settings ?? {},
      keyword_rows: async () => ({ rows: [] }),
      visibility_prompts: async () => [
        { id: 1, projectId: "7", prompt: "", engines: [], competitors: [] },
        { id: 2, projectId: "7", prompt: "", engines: [], competitors: [], enabled: false },
        { id: 3, projectId: "8", prompt: "", engines: [], competitors: [] },
      ],
      run_visibility_prompt: vi.fn(async () => ({})),
      post_report: vi.fn(async (report) => {
        reports.push(report);
        return { id: 99 };
      }),
    },
    evaluation: (send) => ({
      post_evaluation: async () => ({
        evaluationId: "e1",
        findings: [{ code: "R1", name: "Missing title", severity: "high", recommendation: "Add a title.", impact: "CTR", affectedUrls: [`${SITE}/p0`] }],
      }),
      send_findings: send,
      load_seo_rules: async () => [],
    }),
    update_review: (send) => ({ get_updates: async () => ({ updates: [] }), get_impact: async () => ({}), send_findings: send, now: () => 0 }),
    growth: (send) => ({
      serp_search: async () => ({}),
      ga4_data: async () => ({ rows: [] }),
      post_opportunities: async () => ({ opportunities: [] }),
      send_findings: send,
      storage: { getItem: () => null, setItem: () => {} },
      now: () => 0,
    }),
    forget_requirement_signature: (id) => {
      forgotten.push(id);
    },
    sleep: vi.fn(async () => {}),
    local_time: () => "1/2/2026, 10:00:00",
  };
  options.patch?.(deps);
  const pipeline = create_pipeline(deps);
  const published: PipelineState[] = [];
  pipeline.subscribe((s) => published.push(s));
  const pairs = () => published.slice(1).map((s) => [s.progress, s.stage]);
  return { deps, pipeline, sent, reports, forgotten, published, pairs };
}

// The stages after the crawl evidence of a run without Search Console.
const AFTER_CRAWL = [
  [58, STAGES.rules],
  [60, STAGES.access],
  [68, STAGES.lighthouse],
  [77, STAGES.search],
  [81, STAGES.growth],
  [82, STAGES.agents],
  [87, STAGES.visibility],
  [92, STAGES.materializing],
  [96, STAGES.report],
  [100, STAGES.doneStatic],
];

describe("the complete analysis run", () => {
  it("analyses the live rows of a running crawl, publishing each stage", async () => {
    const t = setup({ jobs: [job("running", 40)], live: rows_of(40) });
    const final = await t.pipeline.start(PROJECT);
    expect(t.pairs()).toEqual([
      [1, STAGES.preparing],
      [3, STAGES.checking],
      [43, "Using current running crawl snapshot · 40 URLs"],
      [46, STAGES.analysing],
      [55, STAGES.audited],
      ...AFTER_CRAWL,
    ]);
    expect(final).toMatchObject({ projectId: "7", running: false, progress: 100, error: null, reportId: 99, aiMode: "static" });
    expect(final.summary).toMatchObject({ crawlSource: "live", affectedUrls: 1, score: 98 });
    expect(t.published[1].summary).toBeNull();
  });

  it("sends every findings batch in order, with this run's texts", async () => {
    const t = setup({ latest: rows_of(3) });
    await t.pipeline.start(PROJECT);
    expect(t.sent.every((b) => b.projectId === "7")).toBe(true);
    expect(t.sent.map((b) => b.findings.map((f) => [f.source, f.name, f.urls]))).toEqual([
      [["Audit Rules · API", "Missing title", [`${SITE}/p0`]]],
      [["Requirements", "Search and AI crawler access", [`${SITE}/robots.txt`]]],
      [
        ["Performance", "Low Lighthouse performance score", []],
        ["Performance", "Slow Largest Contentful Paint", [SITE]],
        ["Performance", "Layout instability", []],
      ],
      [["Cannibalization", "No current cannibalization candidates", []]],
      [
        ["Agent Readiness", "Missing agent-readable resource: /llms.txt", []],
        ["Agent Readiness", "Missing agent-readable resource: /llms-full.txt", [`${SITE}/llms-full.txt`]],
        ["Agent Readiness", "Missing agent-readable resource: /pricing.md", [`${SITE}/pricing.md`]],
        ["Agent Readiness", "Missing agent-readable resource: /okf/README.md", [`${SITE}/okf/README.md`]],
      ],
    ]);
    expect(t.sent[1].findings[0].fix).toBe("Allow required crawlers in robots.txt: GPTBot.");
    expect(t.forgotten).toEqual(["7"]);
    expect(t.deps.gateway.run_visibility_prompt).toHaveBeenCalledTimes(1);
    expect(t.deps.gateway.run_visibility_prompt).toHaveBeenCalledWith(1);
    expect(t.reports).toHaveLength(1);
    expect(t.reports[0]).toMatchObject({ projectId: 7, name: "Complete SEO Analysis — 1/2/2026, 10:00:00" });
    expect(t.reports[0].content).toContain("3 crawled URLs · 1 issue group · 1 recommendation");
    // This report only counts the groups' URLs: none are read.
    expect(t.deps.core.latest_issue_groups).toHaveBeenCalledWith("7", 0);
  });

  it("uses the stored crawl when no job runs, and names an autopilot report", async () => {
    const t = setup({ jobs: [job("completed", 12, 3)], latest: rows_of(12) });
    const final = await t.pipeline.start(PROJECT, true);
    expect(t.pairs().slice(0, 5)).toEqual([
      [1, STAGES.preparing],
      [3, STAGES.checking],
      [43, "Using existing crawl · 12 URLs"],
      [46, STAGES.analysing],
      [55, STAGES.audited],
    ]);
    expect(final.summary?.crawlSource).toBe("saved");
    expect(t.reports[0].name).toBe("SEO Autopilot — 1/2/2026, 10:00:00");
    expect(t.reports[0].content).toContain("by AI Autopilot");
    // An Autopilot report carries every URL of its findings in its data.
    expect(t.deps.core.latest_issue_groups).toHaveBeenCalledWith("7", null);
  });

  it("summarises a crawl of several runs of rows as in one pass", async () => {
    const n = 2 * SUMMARY_RUN + 3;
    // Failing rows on both sides of each run's edge, some in two checks.
    const failing = new Map<number, Partial<CrawlRow>>([
      [0, { title: "" }],
      [SUMMARY_RUN - 1, { h1: "", depth: 5 }],
      [SUMMARY_RUN, { status: 404 }],
      [2 * SUMMARY_RUN, { canonical: "", title: "" }],
      [n - 1, { wordCount: 10 }],
    ]);
    const rows = Array.from({ length: n }, (_, i) => crawl_row(`${SITE}/p${i}`, failing.get(i) ?? {}));
    const t = setup({ latest: rows });
    const final = await t.pipeline.start(PROJECT);
    expect(final.summary).toEqual(crawl_summary(rows, "saved"));
    expect(final.summary?.affectedUrls).toBe(5);
    expect(final.summary?.groups.find((g) => g.title === "Missing page titles")?.urls).toEqual([`${SITE}/p0`, `${SITE}/p${2 * SUMMARY_RUN}`]);
  });

  it("cuts an Autopilot report's URL lists to a share of the budget when its groups count more, saying each count", async () => {
    const group = (id: string, count: number, status = "active") => ({ id, issueClass: "Audit Rules", title: id, detail: "", count, status });
    // Counts of the report's groups (the ignored one is not reported): over the budget by one.
    const counted = [group("a", REPORT_URL_BUDGET - 3), group("b", 3), group("c", 1), group("d", 5_000_000, "ignored")];
    const urls = (n: number) => Array.from({ length: n }, (_, i) => `${SITE}/u${i}`);
    const limit = Math.floor(REPORT_URL_BUDGET / 3);
    expect(report_url_limit(counted as never)).toBe(limit);
    expect(report_url_limit(counted.slice(1) as never)).toBeNull();
    const t = setup({
      latest: rows_of(2),
      patch: (deps) => {
        deps.core.latest_issue_groups = vi.fn(
          async (_projectId: string, urlLimit: number | null) => counted.map((g) => ({ ...g, urls: urls(Math.min(g.count, urlLimit ?? Infinity)) })) as never,
        );
      },
    });
    await t.pipeline.start(PROJECT, true);
    expect(vi.mocked(t.deps.core.latest_issue_groups).mock.calls).toEqual([
      ["7", 0],
      ["7", limit],
    ]);
    const content = t.reports[0].content;
    const data = content.slice(content.indexOf('type="application/json">') + 24, content.lastIndexOf("</script>"));
    const findings = (JSON.parse(data) as { findings: { id: string; urls: string[]; urlCount?: number }[] }).findings;
    expect(findings.map((f) => [f.id, f.urls.length, f.urlCount])).toEqual([
      ["a", limit, REPORT_URL_BUDGET - 3],
      ["b", 3, undefined],
      ["c", 1, undefined],
    ]);
  });

  it("crawls a bare-host site afresh when nothing is stored, polling the job", async () => {
    const t = setup({
      jobs: [null, null, job("running", 30), job("completed", 60, 11)],
      fresh: rows_of(60),
      patch: (deps) => {
        deps.core.read_latest_rows = async () => [];
      },
    });
    const final = await t.pipeline.start({ ...PROJECT, domain: "s.test" });
    expect(t.deps.core.start_crawl_job).toHaveBeenCalledWith("7", SITE, 10_000);
    expect(vi.mocked(t.deps.core.read_rows).mock.calls[0][0]).toBe(11);
    expect(t.deps.core.inspect_indexer_access).toHaveBeenCalledWith(SITE);
    expect(t.deps.sleep).toHaveBeenCalledTimes(3);
    expect(t.pairs().slice(0, 7)).toEqual([
      [1, STAGES.preparing],
      [3, STAGES.checking],
      [3, STAGES.starting],
      [7, "Crawling website · 30 URLs collected"],
      [8, "Crawling website · 60 URLs collected"],
      [46, STAGES.analysing],
      [55, STAGES.audited],
    ]);
    expect(final.summary?.crawlSource).toBe("fresh");
  });

  it.each([
    ["a failed background crawl", [null, job("failed", 5, null, "DNS lookup failed")], "DNS lookup failed"],
    ["a site that cannot be reached", [null, job("failed", 0, null, DEAD_SITE)], DEAD_SITE],
    ["a failed crawl without its error", [null, job("failed", 5)], "Background crawl failed"],
    ["a stopped crawl that saved nothing", [null, job("stopped", 0)], "The crawl did not produce saved evidence."],
  ])("ends in failure after %s and posts no report", async (_name, jobs, message) => {
    const t = setup({ jobs });
    await expect(t.pipeline.start(PROJECT)).rejects.toThrow(message);
    expect(t.pipeline.state()).toMatchObject({ running: false, stage: "Analysis failed", error: message });
    expect(t.reports).toEqual([]);
    expect(t.deps.core.read_rows).not.toHaveBeenCalled();
    expect(t.sent).toEqual([]);
  });

  it("gives up polling after 720 rounds", async () => {
    const t = setup({ jobs: [null, job("running", 3)] });
    await expect(t.pipeline.start(PROJECT)).rejects.toThrow("The crawl did not produce saved evidence.");
    expect(t.deps.sleep).toHaveBeenCalledTimes(720);
  });

  it("returns the running state on a second start and starts nothing", async () => {
    let release: (rows: CrawlRow[]) => void = () => {};
    const t = setup({
      patch: (deps) => {
        deps.core.read_latest_rows = () => new Promise((resolve) => (release = resolve));
      },
    });
    const first = t.pipeline.start(PROJECT);
    const second = await t.pipeline.start({ id: 8, domain: "https://other.test" });
    expect(second).toMatchObject({ projectId: "7", running: true });
    expect(t.deps.core.get_crawl_job).toHaveBeenCalledTimes(1);
    release(rows_of(2));
    await expect(first).resolves.toMatchObject({ progress: 100 });
  });

  it("swallows Lighthouse, keyword, update and visibility failures but not the access check", async () => {
    const calm = setup({
      latest: rows_of(2),
      settings: { gscProperty: "sc-domain:s.test" },
      patch: (deps) => {
        deps.core.run_local_lighthouse = async () => Promise.reject(new Error("no browser"));
        deps.gateway.keyword_rows = async () => Promise.reject(new Error("403"));
        deps.gateway.visibility_prompts = async () => Promise.reject(new Error("503"));
        deps.update_review = (send) => ({
          get_updates: async () => Promise.reject(new Error("down")),
          get_impact: async () => ({}),
          send_findings: send,
          now: () => 0,
        });
      },
    });
    await expect(calm.pipeline.start(PROJECT)).resolves.toMatchObject({ progress: 100 });
    expect(calm.pairs()).toContainEqual([80, STAGES.update]);
    expect(calm.sent.map((b) => b.findings[0].source)).not.toContain("Performance");

    const broken = setup({
      latest: rows_of(2),
      patch: (deps) => {
        deps.core.inspect_indexer_access = async () => Promise.reject(new Error("Invalid project URL"));
      },
    });
    await expect(broken.pipeline.start(PROJECT)).rejects.toThrow("Invalid project URL");
    expect(broken.pipeline.state()).toMatchObject({ stage: "Analysis failed", error: "Invalid project URL", progress: 60 });
  });

  it("continues in static mode when the AI waits for complete evidence", async () => {
    const t = setup({
      latest: [crawl_row(`${SITE}/a`)],
      settings: { gscProperty: "sc-domain:s.test", ga4Property: "properties/1" },
      patch: (deps) => {
        deps.gateway.keyword_rows = async () => ({ rows: [{ keys: ["shoes", `${SITE}/a`], clicks: 1, impressions: 10, position: 5 }] });
        deps.growth = (send) => ({
          serp_search: async () => ({ organic: [{ title: "Best shoes", snippet: "" }] }),
          ga4_data: async () => ({ rows: [{ dimensionValues: [{ value: "/a" }], metricValues: [{ value: "3" }] }] }),
          post_opportunities: async () => Promise.reject(new ApiError("AI analysis is waiting for complete evidence: send keywords.", 422)),
          send_findings: send,
          storage: { getItem: () => null, setItem: () => {} },
          now: () => 0,
        });
      },
    });
    const final = await t.pipeline.start(PROJECT);
    expect(t.pairs()).toContainEqual([82, STAGES.incomplete]);
    expect(final).toMatchObject({ aiMode: "static", stage: STAGES.doneStatic });
  });

  it("unsubscribes a listener and keeps the last result until the next run", async () => {
    const t = setup({ latest: rows_of(1) });
    const seen: PipelineState[] = [];
    const stop = t.pipeline.subscribe((s) => seen.push(s));
    expect(seen).toHaveLength(1);
    stop();
    await t.pipeline.start(PROJECT);
    expect(seen).toHaveLength(1);
    expect(t.pipeline.state()).toMatchObject({ progress: 100, reportId: 99 });
  });
});

// A stored crawl of `total` rows read the way the page reads it, a run of
// `size` rows at a time; each run is held back until `next()` lets it through.
function paged_crawl(total: number, size: number) {
  const asked: number[] = [];
  const gates: (() => void)[] = [];
  const load = (_id: unknown, read?: CrawlRead) => {
    const all: CrawlRow[] = [];
    return read_pages<CrawlRow>(
      async (offset, limit) => {
        asked.push(offset);
        await new Promise<void>((resolve) => gates.push(resolve));
        return { rows: rows_of(Math.min(limit, total - offset)), total };
      },
      (rows) => void all.push(...rows),
      { pageSize: size, ...read },
    ).then(() => all);
  };
  const next = async () => {
    gates.shift()?.();
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  };
  return { asked, load, next };
}

describe("cancelling the complete analysis", () => {
  it("reads a stored crawl with its progress, and a cancel mid-read stops reading and writes nothing", async () => {
    const crawl = paged_crawl(10_000, 2_000);
    const t = setup({ patch: (deps) => (deps.core.read_latest_rows = (_p, read) => crawl.load(_p, read)) });
    const run = t.pipeline.start(PROJECT);
    const ended = run.catch((error: unknown) => error);
    await vi.waitFor(() => expect(crawl.asked).toEqual([0]));
    await crawl.next(); // the first run is handed on, the second asked
    await vi.waitFor(() => expect(t.pairs()).toContainEqual([expect.any(Number), "Reading the latest crawl… 2,000 of 10,000 rows"]));
    expect(t.pipeline.state()).toMatchObject({ running: true, progress: 11 });

    t.pipeline.cancel();
    expect(t.pipeline.state()).toMatchObject({ running: true, stage: STAGES.cancelling });
    await crawl.next();
    expect(is_cancelled(await ended)).toBe(true);
    expect(crawl.asked).toEqual([0, 2_000]); // the rest of the crawl is never asked for
    expect(t.pipeline.state()).toMatchObject({ running: false, stage: STAGES.cancelled, error: null, reportId: null, summary: null });
    expect(t.sent).toEqual([]);
    expect(t.reports).toEqual([]);
    expect(t.forgotten).toEqual([]);

    // The next run starts afresh and ends normally.
    const again = setup({ latest: rows_of(2) });
    await expect(again.pipeline.start(PROJECT)).resolves.toMatchObject({ progress: 100 });
  });

  it("ends a run between steps, keeping the batches already sent, and stops a background crawl wait", async () => {
    let cancel: () => void = () => {};
    const t = setup({
      latest: rows_of(2),
      patch: (deps) => {
        const run_local_lighthouse = deps.core.run_local_lighthouse;
        deps.core.run_local_lighthouse = async (...args) => {
          cancel();
          return run_local_lighthouse(...args);
        };
      },
    });
    cancel = t.pipeline.cancel;
    await expect(t.pipeline.start(PROJECT)).rejects.toSatisfy(is_cancelled);
    // The step under way finished whole; nothing after it ran.
    expect(t.sent.map((b) => b.findings[0].source)).toEqual(["Audit Rules · API", "Requirements", "Performance"]);
    expect(t.pipeline.state()).toMatchObject({ running: false, progress: 68, stage: STAGES.cancelled });
    expect(t.reports).toEqual([]);

    const stop = new AbortController();
    const crawling = setup({ jobs: [null, job("running", 3)] });
    crawling.deps.sleep = vi.fn(async () => {
      if (vi.mocked(crawling.deps.sleep).mock.calls.length === 3) stop.abort();
    });
    await expect(crawling.pipeline.start(PROJECT, true, stop.signal)).rejects.toSatisfy(is_cancelled);
    expect(crawling.deps.sleep).toHaveBeenCalledTimes(3);
    expect(crawling.deps.core.read_rows).not.toHaveBeenCalled();
    expect(crawling.pipeline.state()).toMatchObject({ running: false, stage: STAGES.cancelled });
  });

  it("a signal of another caller does not cancel the run going", async () => {
    let release: (rows: CrawlRow[]) => void = () => {};
    const t = setup({ patch: (deps) => (deps.core.read_latest_rows = () => new Promise((resolve) => (release = resolve))) });
    const first = t.pipeline.start(PROJECT);
    const other = new AbortController();
    await t.pipeline.start(PROJECT, true, other.signal);
    other.abort();
    release(rows_of(2));
    await expect(first).resolves.toMatchObject({ progress: 100 });
  });
});

describe("the steps of a run", () => {
  it("come after every step whose results they need", () => {
    const seen = new Set<StepName>();
    for (const step of STEPS) {
      expect(step.needs.filter((need) => !seen.has(need))).toEqual([]);
      seen.add(step.name);
    }
    expect(seen.size).toBe(STEPS.length);
  });
});
