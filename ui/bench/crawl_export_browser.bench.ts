// A bulk export of a stored crawl of 100,000 rows, start to finish, in real
// Chromium against a real `pellark --headless`: the results review reads the
// crawl a page at a time, builds the file and hands it to the core, which
// writes it into the project's export folder. A long-task observer in the
// page gives every main-thread task over 50 ms; the ones that start after the
// progress shows the last page are the end of the export (joining the text,
// encoding it for the core, the write's answer).
//
// Two pages can be measured against the same core, one after the other and
// interleaved: the page built from this tree (PELLARK_PAGE_DIR, as for the
// e2e tests) and, with BENCH_BEFORE_PAGE_DIR, an earlier build of the page.
//
//   cd ui && npm run build && PELLARK_BINARY=$PWD/../build/pellark PELLARK_PAGE_DIR=$PWD/dist \
//     [BENCH_BEFORE_PAGE_DIR=/path/to/earlier/dist] \
//     npx vitest run -c vitest.bench.config.ts bench/crawl_export_browser.bench.ts
//
// BENCH_ROWS (100000), BENCH_ROUNDS (2), BENCH_KIND ("All page evidence";
// "Internal links" makes a file of about 700 MB).
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  VIEWPORT,
  command_value,
  finish_onboarding,
  gateway_api,
  gateway_login,
  invoke,
  launch_browser,
  open_signed_in,
  start_gateway,
} from "../e2e/harness";
import { PAGES, page_core } from "./pages";
import { shop_row } from "./shop_rows";

const run = promisify(execFile);
const GATEWAY_HOST = "127.0.44.10";
const SITE = "http://127.0.44.11";
const ROWS = Number(process.env.BENCH_ROWS ?? 100_000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 2);
const KIND = process.env.BENCH_KIND ?? "All page evidence";

let dir: string;
let data: string; // the core's data folder, kept across its restarts
let exports: string;
let gateway: Gateway;
let browser: Browser;
let token: string;
let projectId: string;

// The core over the shared data folder, serving `pageDir`.
function core(pageDir: string | undefined): Promise<App> {
  return page_core(gateway, data, pageDir);
}

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-export-bench-"));
  data = path.join(dir, "data");
  exports = path.join(dir, "exports");
  mkdirSync(data);
  gateway = await start_gateway(dir, GATEWAY_HOST);
  token = await gateway_login(gateway);
  const [project] = await gateway_api<{ id: number }[]>(gateway, token, "GET", "/projects");
  projectId = String(project.id);
  await gateway_api(gateway, token, "PUT", `/projects/${projectId}`, { domain: SITE });
  const [app, launched] = await Promise.all([core(undefined), launch_browser()]);
  browser = launched;
  try {
    // The crawl's body (340 MB) goes through curl: Node's fetch has its
    // connection reset partway through a body this large.
    const body = path.join(dir, "save_crawl.json");
    writeFileSync(body, JSON.stringify({ projectId, startUrl: `${SITE}/`, rows: Array.from({ length: ROWS }, (_, i) => shop_row(SITE, i)) }));
    const started = performance.now();
    const { stdout } = await run("curl", [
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
    ]);
    rmSync(body);
    const saved = JSON.parse(stdout) as { ok: boolean; error?: string };
    if (!saved.ok) throw new Error(saved.error);
    console.log(`store ${ROWS} rows: ${Math.round(performance.now() - started)} ms`);
    await finish_onboarding(app, gateway, token, projectId);
    await invoke(app, "save_selected_project", { projectId });
    await command_value(app, "save_project_export_settings", { projectId, saveToDirectory: true, directory: exports });
  } finally {
    await app.stop();
  }
});

afterAll(async () => {
  await browser?.close();
  gateway?.stop();
  rmSync(dir, { recursive: true, force: true });
});

interface Task {
  start: number;
  duration: number;
}

async function export_once(name: string, pageDir: string | undefined): Promise<void> {
  rmSync(exports, { recursive: true, force: true });
  const app = await core(pageDir);
  const context = await browser.newContext({ viewport: VIEWPORT, ignoreHTTPSErrors: true });
  try {
    await context.addInitScript(() => {
      localStorage.setItem("pellark-active-view", "Site Crawl");
      const w = window as unknown as { __tasks: Task[] };
      w.__tasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) w.__tasks.push({ start: entry.startTime, duration: entry.duration });
      }).observe({ type: "longtask", buffered: true });
    });
    const page = await open_signed_in(context, app, token);
    await page
      .getByText(new RegExp(`^1–10 of ${ROWS}$`))
      .first()
      .waitFor({ timeout: 120_000 });
    await page.getByRole("combobox", { name: "Bulk export report" }).click();
    await page.getByRole("option", { name: KIND }).click();
    const started = await page.evaluate(() => {
      (window as unknown as { __tasks: Task[] }).__tasks = [];
      return performance.now();
    });
    await page.getByRole("button", { name: "Bulk export" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    // When the progress shows the last page (looked at every 50 ms in the page).
    const lastPage = page.evaluate((total) => {
      return new Promise<number>((resolve) => {
        const timer = setInterval(() => {
          if (document.body.textContent?.includes(`${total} of ${total} rows`)) {
            clearInterval(timer);
            resolve(performance.now());
          }
        }, 50);
      });
    }, ROWS.toLocaleString("en-US"));
    // Written: the success notice (a failure shows its own text instead and
    // runs into the timeout).
    await page
      .getByText(/Export completed successfully/)
      .first()
      .waitFor({ timeout: 1_200_000 });
    const outcome = "written";
    const ended = await page.evaluate(() => performance.now());
    const last = await Promise.race([lastPage, new Promise<number>((resolve) => setTimeout(() => resolve(ended), 1_000))]);
    const tasks = await page.evaluate(() => (window as unknown as { __tasks: Task[] }).__tasks);
    const longest = (list: Task[]) => Math.round(list.reduce((a, t) => Math.max(a, t.duration), 0));
    const reading = tasks.filter((t) => t.start < last);
    const finishing = tasks.filter((t) => t.start >= last);
    const files = readdirSync(exports, { recursive: true })
      .map(String)
      .filter((f) => f.endsWith(".csv"));
    const size = files.length ? statSync(path.join(exports, files[0])).size : 0;
    console.log(
      `${name}: ${outcome}, ${Math.round((size / 2 ** 20) * 10) / 10} MB file, ${Math.round(ended - started)} ms whole; ` +
        `longest task ${longest(tasks)} ms (${longest(reading)} ms while reading, ${longest(finishing)} ms from the last page to the file written, ` +
        `${Math.round(ended - last)} ms); tasks > 50 ms ${tasks.length}, > 100 ms ${tasks.filter((t) => t.duration > 100).length}`,
    );
    if (name.startsWith("after")) expect(outcome).toBe("written");
  } finally {
    await context.close();
    await app.stop();
  }
}

it(`exports ${KIND} of ${ROWS} rows in Chromium`, async () => {
  for (let round = 1; round <= ROUNDS; round++) for (const [name, pageDir] of PAGES) await export_once(`round ${round} ${name}`, pageDir);
}, 3_600_000);
