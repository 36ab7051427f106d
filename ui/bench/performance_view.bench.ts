// The Performance view while a batch of audits runs: whether the page stays
// responsive as each finished audit reloads the saved history and redraws the
// cards, charts and table. A real `pellark --headless` holds a history of
// HISTORY saved audits (a real audit report, captured once from the local
// runner, stored under many URLs); its runner is then replaced by one that
// answers that report after DELAY_MS, and the view runs a batch of BATCH
// URLs. The page records every main-thread task over 50 ms (Long Tasks API)
// and the lateness of a 50 ms timer while the batch runs. Prints one line
// per figure.
//
//   cd ui && npm run build && BENCH_HISTORY=200 BENCH_BATCH=10 BENCH_REPORT=/tmp/report.json \
//     PELLARK_BINARY=$PWD/../build/pellark PELLARK_PAGE_DIR=$PWD/dist \
//     npx vitest run -c vitest.bench.config.ts bench/performance_view.bench.ts
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  command_value,
  finish_onboarding,
  gateway_api,
  gateway_login,
  html_page,
  launch_browser,
  new_context,
  open_signed_in,
  serve_site,
  start_app,
  start_gateway,
} from "../e2e/harness";
import { median } from "./pages";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const RUNNER_DIR = path.resolve(HERE, "../../resources/local-lighthouse");
const GATEWAY_HOST = "127.0.41.10";
const SITE_HOST = "127.0.41.11";
const HISTORY = Number(process.env.BENCH_HISTORY ?? 200);
const BATCH = Number(process.env.BENCH_BATCH ?? 10);
const DELAY_MS = Number(process.env.BENCH_DELAY_MS ?? 1500);
const URLS = 25;

let dir: string;
let gateway: Gateway;
let app: App;
let browser: Browser;
let page: Page;
const site = { origin: `http://${SITE_HOST}` };

// One real audit of a local page by the shipped runner: its output text.
async function capture_report(): Promise<string> {
  const served = await serve_site(SITE_HOST, { "/": html_page("Home", ["/a", "/b"]) });
  try {
    const { spawn } = await import("node:child_process");
    const child = spawn(path.join(RUNNER_DIR, "node"), [path.join(RUNNER_DIR, "runner.mjs")], {
      cwd: RUNNER_DIR,
      env: { ...process.env, ALLOW_PRIVATE_OUTBOUND: "true", NODE_OPTIONS: "" },
    });
    let out = "";
    child.stdout.on("data", (c) => (out += c));
    child.stdin.end(JSON.stringify({ url: `${served.origin}/`, strategy: "mobile" }));
    const code = await new Promise<number | null>((resolve) => child.once("exit", resolve));
    if (code !== 0) throw new Error(`the runner ended ${code}`);
    return out;
  } finally {
    await served.close();
  }
}

// A runner folder whose runner answers the captured report for any URL
// after the delay written in `delay.txt` (read on every run).
function stub_resources(report: string): string {
  const resources = path.join(dir, "resources");
  const runner = path.join(resources, "local-lighthouse");
  mkdirSync(runner, { recursive: true });
  cpSync(path.join(RUNNER_DIR, "node"), path.join(runner, "node"));
  chmodSync(path.join(runner, "node"), 0o755);
  writeFileSync(path.join(dir, "report.json"), report);
  writeFileSync(
    path.join(runner, "runner.mjs"),
    `import { readFileSync } from "node:fs";
let input = "";
for await (const c of process.stdin) input += c;
const { url } = JSON.parse(input);
const answer = JSON.parse(readFileSync(${JSON.stringify(path.join(dir, "report.json"))}, "utf8"));
for (const k of ["requestedUrl", "finalUrl", "finalDisplayedUrl"]) answer.lighthouseResult[k] = url;
answer.lighthouseResult.categories.performance.score = 0.3 + (url.length % 7) / 10;
await new Promise((r) => setTimeout(r, Number(readFileSync(${JSON.stringify(path.join(dir, "delay.txt"))}, "utf8"))));
process.stdout.write(JSON.stringify(answer));
`,
  );
  return resources;
}

let projectId = "";
let token = "";

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-performance-bench-"));
  // BENCH_REPORT: a captured runner answer to reuse (written there first when
  // missing), so that runs of two builds measure the same report.
  const saved = process.env.BENCH_REPORT;
  const report = saved && existsSync(saved) ? readFileSync(saved, "utf8") : await capture_report();
  if (saved && !existsSync(saved)) writeFileSync(saved, report);
  console.log(`report: ${Math.round(report.length / 1024)} KB`);
  gateway = await start_gateway(dir, GATEWAY_HOST);
  const env = { PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca, ALLOW_PRIVATE_OUTBOUND: "true" };

  writeFileSync(path.join(dir, "delay.txt"), "0");
  [app, browser] = await Promise.all([start_app({ ...env, PELLARK_RESOURCE_DIR: stub_resources(report) }), launch_browser()]);
  token = await gateway_login(gateway);
  const project = await gateway_api<{ id: number }>(gateway, token, "POST", "/projects", { name: "Bench site", domain: site.origin });
  projectId = String(project.id);
  const started = performance.now();
  for (let i = 0; i < HISTORY; i++) {
    await command_value(app, "run_local_lighthouse", { projectId, url: `${site.origin}/page-${i % URLS}`, force: true, strategy: "mobile" });
  }
  console.log(`store ${HISTORY} audits: ${Math.round(performance.now() - started)} ms`);
  writeFileSync(path.join(dir, "delay.txt"), String(DELAY_MS));
  await finish_onboarding(app, gateway, token, projectId);
  const context = await new_context(browser);
  const manual = Array.from({ length: BATCH }, (_, i) => `${site.origin}/page-${i % URLS}`).join("\n");
  await context.addInitScript(
    ([id, text]) => {
      localStorage.setItem("pellark-active-view", "Performance");
      localStorage.setItem(`seo-lighthouse-config:${id}`, JSON.stringify({ source: "custom", manual: text, urlLimit: 100, rotationDays: 3 }));
      const w = window as unknown as { __tasks: number[]; __lag: number[] };
      w.__tasks = [];
      w.__lag = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) w.__tasks.push(entry.duration);
      }).observe({ type: "longtask", buffered: true });
    },
    [projectId, manual] as const,
  );
  page = await open_signed_in(context, app, token);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  gateway?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

it(`stays responsive while a batch of ${BATCH} audits runs over ${HISTORY} saved audits`, async () => {
  await page.getByText(`${URLS} tested URLs`, { exact: false }).first().waitFor({ timeout: 120_000 });
  const opening = await page.evaluate(() => (window as unknown as { __tasks: number[] }).__tasks.splice(0));
  console.log(`opening the view: ${opening.length} tasks over 50 ms, longest ${Math.round(Math.max(0, ...opening))} ms`);

  // A 50 ms timer's lateness while the batch runs: what a click would wait.
  await page.evaluate(() => {
    const w = window as unknown as { __lag: number[]; __timer: number };
    let last = performance.now();
    w.__timer = window.setInterval(() => {
      const now = performance.now();
      w.__lag.push(now - last - 50);
      last = now;
    }, 50);
  });
  const started = performance.now();
  await page.getByRole("button", { name: "Run test" }).click();
  const progress = page.getByRole("status", { name: "Test progress" });
  await progress.waitFor();
  await progress.waitFor({ state: "detached", timeout: BATCH * (DELAY_MS + 60_000) });
  const took = performance.now() - started;
  const { tasks, lag } = await page.evaluate(() => {
    const w = window as unknown as { __tasks: number[]; __lag: number[]; __timer: number };
    clearInterval(w.__timer);
    return { tasks: w.__tasks.splice(0), lag: w.__lag.splice(0) };
  });
  const blocking = tasks.reduce((s, t) => s + Math.max(0, t - 50), 0);
  console.log(`batch: ${Math.round(took)} ms for ${BATCH} audits (${DELAY_MS} ms each in the runner)`);
  console.log(
    `main thread during the batch: ${tasks.length} tasks over 50 ms, longest ${Math.round(Math.max(0, ...tasks))} ms, ` +
      `blocking ${Math.round(blocking)} ms in total (${((blocking / took) * 100).toFixed(1)} % of the batch)`,
  );
  console.log(`50 ms timer lateness: median ${Math.round(median(lag))} ms, worst ${Math.round(Math.max(0, ...lag))} ms over ${lag.length} ticks`);
  expect(await page.locator(".perf-error").count()).toBe(0);
});
