// Each view that shows or analyses a stored crawl, opened over a large
// stored crawl in real Chromium against a real `pellark --headless`: the
// time to its first content (the view's own header drawn), the time until
// its crawl reads are over (no crawl command in flight and none started for
// QUIET_MS), the longest main-thread task (and the longest one begun after
// the header was drawn, which leaves out the page's own start) and the page's renderer process's
// largest resident memory meanwhile (sampled from /proc every 200 ms, over
// the renderers this bench's own browser started).
//
// "Complete analysis" (next to last among the views by default) is a run of
// "Run analysis" on the Overview, with Search Console and Analytics connected
// for the run so that every step runs: once the Overview's own reads are over,
// the click, then until the run ends its total time, the longest main-thread
// task begun after the click, the renderer's largest resident memory, every
// five seconds a click on Reports in the navigation and one back on the
// Overview, the longest wait for a frame asked for in between, the stage it
// ended on and whether its report was posted (BENCH_ANALYSIS_LIMIT_MS,
// 600 s). A navigation click is timed in the page, from its press (and
// from its release) to the frame that drew the next view's header, and a
// frame from the page asking for it; beside each, the time the bench waited
// for it (Playwright's click checks, its round trips to the page, and the
// bench's own share of a busy machine), which is not the page's.
//
// "Autopilot run" (last by default) is the same analysis as a scheduled
// SEO AI Autopilot audit starts it: once the Overview's own reads are over,
// an "seo-autopilot" schedule of the project is made due on the gateway
// stand-in and the page's scheduler picks it up on its next round (within
// 30 s). Timed from the schedule falling due to the scheduler's last notice
// (the audit complete, or its error), with the same figures, the time the
// scheduler took to pick it up, the run's own time (from its "started"
// notice), whether the "SEO Autopilot" report was posted and the
// Search Console proposals posted with it. With BENCH_PROFILE=FILE each of
// the two runs also writes the page's CPU profile (FILE-complete.cpuprofile,
// FILE-autopilot.cpuprofile) for finding what a long task ran, and beside
// each the navigation clicks and headers drawn in the page's time
// (FILE-complete.clicks.json: `profiled`, the page's time the profile began);
// with BENCH_TRACE=FILE a Chromium trace of each run (FILE-complete.json,
// FILE-autopilot.json).
//
// The crawl is the realistic site's (bench/realistic_site.*) when
// BENCH_SAVE_BODY names a save_crawl body written by
// `bench_realistic_site write-save-body FILE ROWS` (its addresses moved to
// a loopback origin of the same length), else the generated shop crawl of
// BENCH_ROWS rows; it is stored BENCH_CRAWLS times (1 or 10).
// Two pages can be measured against the same core: the page built from this
// tree (PELLARK_PAGE_DIR) and, with BENCH_BEFORE_PAGE_DIR, an earlier build.
// A view that has not finished within BENCH_VIEW_LIMIT_MS (180 s) is
// recorded as such. With BENCH_KEEP_DIR the bench's folder (the core's data
// and the gateway stand-in's state) is that folder and is kept: a later run
// with the same BENCH_CRAWLS and crawl opens the views over the crawls
// stored then instead of storing them again (ten realistic crawls take a
// while to store).
//
//   cd ui && npm run build && PELLARK_BINARY=$PWD/../build/pellark PELLARK_PAGE_DIR=$PWD/dist \
//     BENCH_SAVE_BODY=/tmp/body.json [BENCH_CRAWLS=10] [BENCH_KEEP_DIR=/tmp/views-10] \
//     [BENCH_BEFORE_PAGE_DIR=/path/to/earlier/dist] [BENCH_VIEWS="Site Strategy,Performance"] \
//     npx vitest run -c vitest.bench.config.ts bench/stored_crawl_views.bench.ts
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import {
  type App,
  type Gateway,
  DEMO_ACCOUNT,
  finish_onboarding,
  gateway_api,
  gateway_login,
  html_page,
  invoke,
  launch_browser,
  new_context,
  open_signed_in,
  serve_site,
  start_gateway,
} from "../e2e/harness";
import { NOTICE_EVENT } from "../src/lib/notices";
import { median, PAGES, page_core } from "./pages";
import { shop_row } from "./shop_rows";

const run = promisify(execFile);
const GATEWAY_HOST = "127.0.45.10";
const BODY = process.env.BENCH_SAVE_BODY ?? "";
// The realistic body's rows are of http://bench.test: they are stored under
// a loopback origin of the same length instead, so that the complete
// analysis's own fetches of the site (robots.txt, agent files, the local
// audit) look up no name and never leave the machine; while it runs, the
// site's home page is served there.
const BODY_ORIGIN = "http://bench.test";
const SITE = BODY ? "http://127.0.0.45" : "http://127.0.45.11";
const ROWS = Number(process.env.BENCH_ROWS ?? 100_000);
const CRAWLS = Number(process.env.BENCH_CRAWLS ?? 1);
const LIMIT_MS = Number(process.env.BENCH_VIEW_LIMIT_MS ?? 180_000);
const QUIET_MS = 2_000;
// A view that has started no crawl read this long after its header reads
// none on opening (Reports reads on Generate only).
const NO_READ_MS = 10_000;
// Storing one 100,000-row crawl took up to 186 s on the shared machine.
const STORE_LIMIT_MS = 300_000;
const KEEP = process.env.BENCH_KEEP_DIR ?? "";
// "Complete analysis" is the run of "Run analysis" on the Overview.
const ANALYSIS = "Complete analysis";
// "Autopilot run" is the same analysis started by a due Autopilot schedule.
const SCHEDULED = "Autopilot run";
const VIEWS = (
  process.env.BENCH_VIEWS ??
  `Overview,Site Strategy,Performance,AI Analysis,Content,Toolbench,Agent Readiness,SEO Opportunities,Reports,SEO AI Autopilot,${ANALYSIS},${SCHEDULED}`
)
  .split(",")
  .map((v) => v.trim())
  .filter(Boolean);
// The commands that read a stored crawl or its lists.
const CRAWL_READS =
  /\/invoke\/(load_crawl|load_crawl_fields|load_crawl_page|load_latest_crawl|list_crawls|list_crawl_views|load_crawl_issue_groups|summarize_crawl_findings)$/;

// The crawl reads a context's pages make: how many started, how many are in
// flight, and when the last one started or ended.
interface CrawlReads {
  started: number;
  inFlight: number;
  last: number;
}

function track_crawl_reads(context: BrowserContext, last = 0): CrawlReads {
  const reads: CrawlReads = { started: 0, inFlight: 0, last };
  context.on("request", (request) => {
    if (!CRAWL_READS.test(request.url())) return;
    reads.inFlight++;
    reads.started++;
    reads.last = performance.now();
  });
  const done = (request: { url(): string }) => {
    if (!CRAWL_READS.test(request.url())) return;
    reads.inFlight--;
    reads.last = performance.now();
  };
  context.on("requestfinished", done);
  context.on("requestfailed", done);
  return reads;
}

let dir: string;
let data: string;
let gateway: Gateway;
let browser: Browser;
let token: string;
let projectId: string;

// The site is on a loopback address: the core may reach it (the complete
// analysis fetches its robots.txt, agent files and a local audit of it).
function core(pageDir: string | undefined): Promise<App> {
  return page_core(gateway, data, pageDir, { ALLOW_PRIVATE_OUTBOUND: "true" });
}

// ---- The renderers of this bench's browser, from /proc

function children_of(): Map<number, number[]> {
  const children = new Map<number, number[]>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      (children.get(ppid) ?? children.set(ppid, []).get(ppid)!).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

// The largest resident memory (MB) among the renderer processes descended
// from this process.
function renderer_rss_mb(): number {
  const children = children_of();
  const todo = [process.pid];
  let largest = 0;
  while (todo.length) {
    const pid = todo.pop()!;
    for (const child of children.get(pid) ?? []) {
      todo.push(child);
      try {
        if (!readFileSync(`/proc/${child}/cmdline`, "utf8").includes("--type=renderer")) continue;
        const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${child}/status`, "utf8"));
        if (rss) largest = Math.max(largest, Number(rss[1]) / 1024);
      } catch {
        // gone meanwhile
      }
    }
  }
  return largest;
}

// What a kept folder holds: the crawls stored in it and the gateway's port
// (the core keeps its session with the gateway at that address).
interface Stored {
  crawls: number;
  body: string;
  port: number;
}

beforeAll(async () => {
  if (KEEP) mkdirSync(KEEP, { recursive: true });
  dir = KEEP || mkdtempSync(path.join(tmpdir(), "pellark-views-bench-"));
  data = path.join(dir, "data");
  mkdirSync(data, { recursive: true });
  const marker = path.join(dir, "stored.json");
  const crawl = BODY || `shop rows ${ROWS}`;
  const kept = existsSync(marker) ? (JSON.parse(readFileSync(marker, "utf8")) as Stored) : null;
  if (kept && (kept.crawls !== CRAWLS || kept.body !== crawl)) throw new Error(`${dir} holds ${kept.crawls} crawl(s) of ${kept.body}`);
  gateway = await start_gateway(dir, GATEWAY_HOST, undefined, kept?.port ?? 0);
  token = await gateway_login(gateway);
  const [project] = await gateway_api<{ id: number }[]>(gateway, token, "GET", "/projects");
  projectId = String(project.id);
  if (kept) {
    browser = await launch_browser();
    console.log(`${CRAWLS} crawl(s) of ${crawl} kept in ${dir}`);
    return;
  }
  await gateway_api(gateway, token, "PUT", `/projects/${projectId}`, { domain: SITE });
  const [app, launched] = await Promise.all([core(undefined), launch_browser()]);
  browser = launched;
  try {
    const body = path.join(dir, "save_crawl.json");
    if (BODY) {
      if (!existsSync(BODY)) throw new Error(`no save body at ${BODY}`);
      // The generated body is for project "bench": this project's instead.
      const text = readFileSync(BODY, "utf8");
      writeFileSync(body, text.replace(/^\{"projectId":"bench",/, `{"projectId":${JSON.stringify(projectId)},`).replaceAll(BODY_ORIGIN, SITE));
    } else {
      writeFileSync(body, JSON.stringify({ projectId, startUrl: `${SITE}/`, rows: Array.from({ length: ROWS }, (_, i) => shop_row(SITE, i)) }));
    }
    for (let i = 0; i < CRAWLS; i++) {
      const started = performance.now();
      const { stdout } = await run(
        "curl",
        [
          "-sS",
          "-X",
          "POST",
          "-H",
          `Authorization: Bearer ${app.token}`,
          "-H",
          "Content-Type: application/json",
          "--data-binary",
          `@${body}`,
          `${app.url}/invoke/save_crawl`,
        ],
        { maxBuffer: 1 << 20 },
      );
      const saved = JSON.parse(stdout) as { ok: boolean; error?: string };
      if (!saved.ok) throw new Error(saved.error);
      console.log(`store crawl ${i + 1} of ${CRAWLS}: ${Math.round(performance.now() - started)} ms`);
    }
    rmSync(body);
    await finish_onboarding(app, gateway, token, projectId);
    await invoke(app, "save_selected_project", { projectId });
    if (KEEP) writeFileSync(marker, JSON.stringify({ crawls: CRAWLS, body: crawl, port: Number(new URL(gateway.origin).port) } satisfies Stored));
  } finally {
    await app.stop();
  }
}, CRAWLS * STORE_LIMIT_MS);

afterAll(async () => {
  await browser?.close();
  gateway?.stop();
  if (dir && !KEEP) rmSync(dir, { recursive: true, force: true });
});

interface Figures {
  first: number; // ms to the view's header
  settled: number | null; // ms to the end of its crawl reads (null: none, or not within the limit)
  reads: number; // crawl reads started
  longest: number; // ms, the longest main-thread task
  over200: number; // tasks over 200 ms
  after: number; // ms, the longest task that began after the header was drawn (the page's start is before)
  rss: number; // MB, the renderer's largest resident memory
}

async function open_view(app: App, view: string): Promise<Figures> {
  const context = await new_context(browser);
  await context.addInitScript((id) => {
    localStorage.setItem("pellark-active-view", id);
    const w = window as unknown as { __tasks: [number, number][] };
    w.__tasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.__tasks.push([entry.startTime, entry.duration]);
    }).observe({ type: "longtask", buffered: true });
  }, view);
  let rss = 0;
  const sampler = setInterval(() => (rss = Math.max(rss, renderer_rss_mb())), 200);
  const started = performance.now();
  try {
    const crawl = track_crawl_reads(context);
    const page = await open_signed_in(context, app, token);
    await page.locator(".view h1, .view h2").first().waitFor({ timeout: LIMIT_MS });
    const first = performance.now() - started;
    const drawnAt = await page.evaluate(() => performance.now());
    let settled: number | null = null;
    while (performance.now() - started < LIMIT_MS) {
      await new Promise((r) => setTimeout(r, 200));
      if (crawl.started > 0 && crawl.inFlight === 0 && performance.now() - crawl.last >= QUIET_MS) {
        settled = crawl.last - started;
        break;
      }
      if (crawl.started === 0 && performance.now() - started >= first + NO_READ_MS) break;
    }
    const entries = await Promise.race([
      page.evaluate(() => (window as unknown as { __tasks: [number, number][] }).__tasks.slice()),
      new Promise<[number, number][]>((resolve) => setTimeout(() => resolve([[0, -1]]), 30_000)),
    ]);
    const tasks = entries.map(([, duration]) => duration);
    return {
      first,
      settled,
      reads: crawl.started,
      longest: Math.max(0, ...tasks),
      over200: tasks.filter((t) => t > 200).length,
      after: Math.max(0, ...entries.filter(([start]) => start >= drawnAt).map(([, duration]) => duration)),
      rss: Math.max(rss, renderer_rss_mb()),
    };
  } finally {
    clearInterval(sampler);
    await context.close();
  }
}

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// ---- The complete analysis

interface AnalysisFigures {
  outcome: string; // the stage it ended on (or its error), or "not within …"
  report: boolean; // its report is in the project's reports
  total: number; // ms from the click (or the schedule falling due) to the end
  picked: number | null; // scheduled: ms until the scheduler started the run
  run: number | null; // scheduled: ms from the run's start to its end
  proposals: number | null; // scheduled: the Autopilot recommendations posted by the run
  longest: number; // ms, the longest main-thread task begun after the click
  over200: number; // such tasks over 200 ms
  navigations: number[]; // ms from each navigation click's press to the frame that drew the next view's header, in the page
  releases: number[]; // the same from its release (the click event)
  waits: number[]; // ms from the bench asking for each click to its seeing that header (the bench's own round trips included)
  clicking: number[]; // ms of those spent in Playwright's click (its checks that the button is visible, stable and hit, and the mouse events)
  slowest: string; // the slowest navigation click's view, and the stage shown before it
  long: string[]; // each task over 200 ms after the click, with the stage shown as it began
  steps: string[]; // each stage the Overview showed, with the seconds from the start to when it was first seen
  frame: number; // ms, the longest wait for a frame asked for meanwhile, in the page
  frameWait: number; // ms, the same as the bench waited for it
  rss: number; // MB, the renderer's largest resident memory
}

// What the page records of navigation clicks and view headers (set up by
// run_analysis's init script).
interface HeaderWatch {
  __presses: number[];
  __clicks: number[];
  __headers: [number, string][];
  __drawn?: () => void;
}

// Once the header of `view` has been drawn after the latest navigation
// click: the ms from that click's press and from its release (the input
// events' own times) to the frame that drew it, in the page's own time. The
// press is the stricter start: a release waits behind the press's handling,
// but Playwright sends it only once the press is handled, so from the
// release alone the wait for a busy page to take the press would not count
// (from the press, Playwright's own time between the two does). It waits in
// the page (one round trip) rather than polling from here: a locator's
// polling runs every 500 ms after its first few tries, and each try is round
// trips to a page that is busy.
const header_drawn = (page: Page, view: string) =>
  page.evaluate(
    (key) =>
      new Promise<[number, number]>((resolve) => {
        const h = window as unknown as HeaderWatch;
        const check = () => {
          const clicked = h.__clicks.at(-1) ?? 0;
          const pressed = h.__presses.at(-1) ?? clicked;
          const drawn = h.__headers.find(([at, shown]) => shown === key && at >= clicked);
          if (!drawn) return;
          h.__drawn = undefined;
          resolve([drawn[0] - pressed, drawn[0] - clicked]);
        };
        h.__drawn = check;
        check();
      }),
    view,
  );

// A CSS locator, not a role query: the role engine computes the roles and
// names of the page's elements in the page's own thread on every try, work
// the page is then measured with.
const sidebar_click = (page: Page, view: string) => page.locator(`aside[aria-label="Navigation"] button[title="${view}"]`).click();

// The analysis's stage line (or its error) while the Overview is shown, or
// null elsewhere, and the page's time.
const analysis_stage = (page: Page) =>
  page.evaluate((): [number, string | null] => {
    if (!document.querySelector(".view.overview")) return [performance.now(), null];
    const error = document.querySelector(".view.overview .ov-error");
    if (error) return [performance.now(), `error: ${error.textContent ?? ""}`];
    return [performance.now(), document.querySelector(".ov-analysis-head > span")?.textContent ?? ""];
  });

const ANALYSIS_ENDED = /^(AI analysis complete|Standard analysis complete|Analysis cancelled|error: )/;

// The scheduler's notices of an Autopilot audit: its start, and its end
// (complete, failed or cancelled).
const SCHEDULED_STARTED = /^SEO Autopilot started a scheduled audit/;
const scheduled_ended = ([, message, level]: Notice) => /^Scheduled SEO audit for .* (is complete|was cancelled)/.test(message) || level === "error";

// A notice the page raised: its time, text and level.
type Notice = [number, string, string];

// Search Console and Analytics connected, with the project's properties, as a
// project whose analysis runs every step has them; answers the undoing.
async function connect_google(app: App): Promise<() => Promise<void>> {
  const properties = { gscProperty: `${SITE}/`, ga4Property: "properties/4200" };
  const before = await gateway_api<Record<string, unknown>>(gateway, token, "GET", "/settings");
  await gateway.control("/google", { email: DEMO_ACCOUNT.email, gsc: true, ga4: true });
  await invoke(app, "save_project_google_properties", { projectId, ...properties });
  await gateway_api(gateway, token, "PUT", "/settings", { ...before, ...properties });
  return async () => {
    await gateway_api(gateway, token, "PUT", "/settings", before);
    await invoke(app, "save_project_google_properties", { projectId, gscProperty: "", ga4Property: "" });
    await gateway.control("/google", { email: DEMO_ACCOUNT.email, gsc: false, ga4: false });
  };
}

const autopilot_recommendations = async () => (await gateway_api<unknown[]>(gateway, token, "GET", `/autopilot/recommendations?projectId=${projectId}`)).length;

// Opens the Overview, waits for its own reads to end, starts the analysis
// (a click on "Run analysis", or with `scheduled` a due Autopilot schedule)
// and follows the run to its end: every PROBE_MS a click on Reports in the
// navigation and one back on Overview (each timed to the view's header),
// and in between how long a frame asked for takes.
const ANALYSIS_LIMIT_MS = Number(process.env.BENCH_ANALYSIS_LIMIT_MS ?? 600_000);
const PROBE_MS = 5_000;
const PROFILE = process.env.BENCH_PROFILE ?? "";
const TRACE = process.env.BENCH_TRACE ?? "";
const TRACE_CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink", "toplevel"];

async function run_analysis(app: App, scheduled: boolean): Promise<AnalysisFigures> {
  // The site's home page and robots.txt, on port 80 of the site's address.
  const site = await serve_site(new URL(SITE).hostname, { "/": html_page("Bench site") }, 80);
  const undo = await connect_google(app);
  const context = await new_context(browser);
  await context.addInitScript((event) => {
    localStorage.setItem("pellark-active-view", "Overview");
    const w = window as unknown as { __tasks: [number, number][]; __notices: [number, string, string][] };
    w.__tasks = [];
    w.__notices = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.__tasks.push([entry.startTime, entry.duration]);
    }).observe({ type: "longtask", buffered: true });
    window.addEventListener(event, (e) => {
      const detail = (e as CustomEvent<{ message?: string; level?: string }>).detail;
      if (detail?.message) w.__notices.push([performance.now(), detail.message, detail.level ?? ""]);
    });
    // Navigation clicks' presses and releases as the page receives them
    // (the input events' own times), and each view header as it is drawn:
    // the frame after it is in the document ("Overview" for the Overview's,
    // else its text).
    const h = window as unknown as HeaderWatch;
    h.__presses = [];
    h.__clicks = [];
    h.__headers = [];
    for (const [type, list] of [
      ["mousedown", h.__presses],
      ["click", h.__clicks],
    ] as const)
      window.addEventListener(
        type,
        (e) => {
          if ((e.target as Element | null)?.closest?.('[aria-label="Navigation"]')) list.push(e.timeStamp);
        },
        true,
      );
    let shown = "";
    new MutationObserver(() => {
      const header = document.querySelector(".view h1");
      const key = !header ? "" : header.closest(".view.overview") ? "Overview" : (header.textContent ?? "");
      if (key === shown) return;
      shown = key;
      if (key)
        requestAnimationFrame(() => {
          h.__headers.push([performance.now(), key]);
          h.__drawn?.();
        });
    }).observe(document, { subtree: true, childList: true, characterData: true });
  }, NOTICE_EVENT);
  let rss = 0;
  const sampler = setInterval(() => (rss = Math.max(rss, renderer_rss_mb())), 200);
  const reportsBefore = (await gateway_api<{ name: string }[]>(gateway, token, "GET", `/reports?projectId=${projectId}`)).length;
  const proposalsBefore = scheduled ? await autopilot_recommendations() : 0;
  let schedule: number | null = null;
  try {
    const crawl = track_crawl_reads(context, performance.now());
    const page = await open_signed_in(context, app, token);
    const run = page.getByRole("button", { name: "Run analysis", exact: true });
    await run.waitFor({ timeout: LIMIT_MS });
    const opened = performance.now();
    while (performance.now() - opened < LIMIT_MS && (crawl.inFlight > 0 || performance.now() - crawl.last < QUIET_MS))
      await new Promise((r) => setTimeout(r, 200));
    rss = 0;
    // With BENCH_PROFILE a CPU profile of the page from the start to the end
    // is written there (one file per run: FILE-complete or FILE-autopilot).
    const profiler = PROFILE ? await context.newCDPSession(page) : null;
    if (profiler) {
      await profiler.send("Profiler.enable");
      await profiler.send("Profiler.setSamplingInterval", { interval: 500 });
      await profiler.send("Profiler.start");
    }
    // With BENCH_TRACE a Chromium trace of the same stretch (FILE-complete.json
    // or FILE-autopilot.json): the renderer's tasks by kind (parsing an
    // answer, style, layout, paint) where the profile says only "(program)".
    if (TRACE) await browser.startTracing(page, { path: `${TRACE}-${scheduled ? "autopilot" : "complete"}.json`, categories: TRACE_CATEGORIES });
    const clickedAt = await page.evaluate(() => performance.now());
    const started = performance.now();
    if (scheduled) {
      schedule = (
        await gateway_api<{ id: number }>(gateway, token, "POST", "/schedules", {
          projectId: Number(projectId),
          name: "SEO Autopilot full audit",
          cadence: "weekly",
          action: "seo-autopilot",
        })
      ).id;
      await gateway.control(`/schedules/${schedule}/due`, {});
    } else {
      await run.click();
    }
    const navigations: number[] = [];
    const waits: number[] = [];
    const releases: number[] = [];
    const clicking: number[] = [];
    let slowest: [number, string] = [0, ""];
    let frame = 0;
    let frameWait = 0;
    let outcome = `not within ${ANALYSIS_LIMIT_MS / 1000} s`;
    let nextProbe = performance.now() + PROBE_MS;
    // The stages seen, at the page's time (elsewhere: "another view").
    const stages: [number, string][] = [];
    let notices: Notice[] = [];
    // The last stage the Overview showed (a scheduled run ends after it).
    let shown = "";
    while (performance.now() - started < ANALYSIS_LIMIT_MS) {
      const [at, stage] = await analysis_stage(page);
      stages.push([at, stage ?? "another view"]);
      if (stage) shown = stage;
      if (scheduled) {
        notices = await page.evaluate(() => (window as unknown as { __notices: Notice[] }).__notices.slice());
        const end = notices.find(scheduled_ended);
        if (end) {
          outcome = `${shown || "no stage seen"}; "${end[1]}"`;
          break;
        }
      } else if (stage !== null && ANALYSIS_ENDED.test(stage)) {
        outcome = stage;
        break;
      }
      if (performance.now() >= nextProbe) {
        for (const view of ["Reports", "Overview"]) {
          const clicked = performance.now();
          await sidebar_click(page, view);
          clicking.push(performance.now() - clicked);
          const [took, released] = await header_drawn(page, view);
          waits.push(performance.now() - clicked);
          navigations.push(took);
          releases.push(released);
          if (took > slowest[0]) slowest = [took, `${view} during "${stages.at(-1)?.[1] || "no stage yet"}"`];
        }
        nextProbe = performance.now() + PROBE_MS;
        continue;
      }
      // Timed in the page, and as the bench waits for it (its round trips too).
      const asked = performance.now();
      const waited = await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const at = performance.now();
            requestAnimationFrame(() => resolve(performance.now() - at));
          }),
      );
      frame = Math.max(frame, waited);
      frameWait = Math.max(frameWait, performance.now() - asked);
      await new Promise((r) => setTimeout(r, 250));
    }
    const total = performance.now() - started;
    if (TRACE) await browser.stopTracing();
    if (profiler) {
      const { profile } = await profiler.send("Profiler.stop");
      writeFileSync(`${PROFILE}-${scheduled ? "autopilot" : "complete"}.cpuprofile`, JSON.stringify(profile));
      // Beside it, the clicks and headers drawn in the page's time, and the
      // page's time when the profile began, to find each click in it.
      const watched = await page.evaluate(() => {
        const h = window as unknown as HeaderWatch;
        return { presses: h.__presses, clicks: h.__clicks, headers: h.__headers };
      });
      writeFileSync(`${PROFILE}-${scheduled ? "autopilot" : "complete"}.clicks.json`, JSON.stringify({ profiled: clickedAt, ...watched }));
    }
    const entries = await page.evaluate(() => (window as unknown as { __tasks: [number, number][] }).__tasks.slice());
    const after = entries.filter(([start]) => start >= clickedAt);
    const tasks = after.map(([, duration]) => duration);
    const stage_at = (time: number) => stages.filter(([at]) => at <= time).at(-1)?.[1] ?? (scheduled ? "the schedule due" : "the click");
    const reports = await gateway_api<{ name: string }[]>(gateway, token, "GET", `/reports?projectId=${projectId}`);
    const began = notices.find(([, message]) => SCHEDULED_STARTED.test(message));
    const ended = notices.find(scheduled_ended);
    return {
      outcome,
      report: reports.length > reportsBefore && reports.some((r) => r.name.startsWith(scheduled ? "SEO Autopilot — " : "Complete SEO Analysis — ")),
      total,
      picked: began ? began[0] - clickedAt : null,
      run: began && ended ? ended[0] - began[0] : null,
      proposals: scheduled ? (await autopilot_recommendations()) - proposalsBefore : null,
      longest: Math.max(0, ...tasks),
      over200: tasks.filter((t) => t > 200).length,
      navigations,
      waits,
      releases,
      clicking,
      slowest: slowest[1],
      long: after.filter(([, duration]) => duration > 200).map(([start, duration]) => `${Math.round(duration)} ms after "${stage_at(start)}"`),
      steps: stages
        .filter(([, stage], i) => stage !== "another view" && !stage.startsWith("Reading the latest crawl") && stages.findIndex(([, s]) => s === stage) === i)
        .map(([at, stage]) => `${((at - clickedAt) / 1000).toFixed(1)} s ${stage.slice(0, 40)}`),
      frame,
      frameWait,
      rss: Math.max(rss, renderer_rss_mb()),
    };
  } finally {
    clearInterval(sampler);
    await context.close();
    if (schedule !== null) await gateway_api(gateway, token, "DELETE", `/schedules/${schedule}`);
    await undo();
    await site.close();
  }
}

function analysis_line(name: string, view: string, f: AnalysisFigures): string {
  const spread = (values: number[]) => `median ${Math.round(median(values))} ms, longest ${Math.round(Math.max(0, ...values))} ms`;
  const scheduled =
    f.picked === null && f.run === null && f.proposals === null
      ? ""
      : `picked up after ${f.picked === null ? "-" : Math.round(f.picked)} ms, run ${f.run === null ? "-" : Math.round(f.run)} ms, ${f.proposals ?? 0} proposals posted | `;
  return (
    `${name} | ${view} | ${f.outcome}${f.report ? " (report posted)" : " (no report)"} | total ${Math.round(f.total)} ms | ${scheduled}` +
    `longest task after the start ${Math.round(f.longest)} ms (${f.over200} over 200 ms) | ` +
    `navigation clicks ${f.navigations.length}: ${spread(f.navigations)} (${f.slowest}); from the release: ${spread(f.releases)}; ` +
    `as the bench waited: ${spread(f.waits)}, of which Playwright's click: ${spread(f.clicking)} | ` +
    `longest frame wait ${Math.round(f.frame)} ms (as the bench waited ${Math.round(f.frameWait)} ms) | renderer ${Math.round(f.rss)} MB | load ${load()}` +
    (f.long.length ? `\n  tasks over 200 ms: ${f.long.join("; ")}` : "") +
    `\n  stages first seen: ${f.steps.join("; ")}`
  );
}

it(
  `opens each view over ${CRAWLS} stored crawl(s)`,
  async () => {
    for (const [name, pageDir] of PAGES) {
      const app = await core(pageDir);
      try {
        for (const view of VIEWS) {
          if (view === ANALYSIS || view === SCHEDULED) {
            console.log(analysis_line(name, view, await run_analysis(app, view === SCHEDULED)));
            continue;
          }
          const f = await open_view(app, view);
          console.log(
            `${name} | ${view} | first content ${Math.round(f.first)} ms | crawl reads over ${f.reads === 0 ? "(none started)" : f.settled === null ? `not within ${LIMIT_MS / 1000} s` : `${Math.round(f.settled)} ms`} | ` +
              `longest task ${Math.round(f.longest)} ms (${f.over200} over 200 ms), after the header ${Math.round(f.after)} ms | renderer ${Math.round(f.rss)} MB | load ${load()}`,
          );
        }
      } finally {
        await app.stop();
      }
    }
  },
  PAGES.length * VIEWS.length * (Math.max(LIMIT_MS, VIEWS.includes(ANALYSIS) || VIEWS.includes(SCHEDULED) ? ANALYSIS_LIMIT_MS : 0) + 60_000),
);
