// The page's own start, in real Chromium against a real `pellark --headless`
// on an empty data folder (one project, onboarding done, nothing crawled):
// the sign-in screen (no token) and the default view (Overview, signed in).
// For each, BENCH_RUNS fresh profiles: the time from navigation to the first
// heading drawn (the sign-in heading, the view's own header), the longest
// main-thread task before it, and the script the page fetched by then.
// Two pages can be measured against the same core: the page built from this
// tree (PELLARK_PAGE_DIR) and, with BENCH_BEFORE_PAGE_DIR, an earlier build.
//
//   cd ui && npm run build && PELLARK_BINARY=$PWD/../build/pellark PELLARK_PAGE_DIR=$PWD/dist \
//     [BENCH_BEFORE_PAGE_DIR=/path/to/earlier/dist] [BENCH_RUNS=7] [BENCH_TASKS=1 (print each run's long tasks)] \
//     npx vitest run -c vitest.bench.config.ts bench/page_start.bench.ts
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { type App, type Gateway, finish_onboarding, gateway_login, launch_browser, new_context, start_gateway } from "../e2e/harness";
import { median, PAGES, page_core } from "./pages";

const GATEWAY_HOST = "127.0.45.20";
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const SCREENS = [
  { name: "sign-in", signedIn: false, heading: ".auth-heading" },
  { name: "Overview", signedIn: true, heading: ".view h1, .view h2" },
];

let dir: string;
let data: string;
let gateway: Gateway;
let browser: Browser;
let token: string;

function core(pageDir: string | undefined): Promise<App> {
  return page_core(gateway, data, pageDir);
}

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-start-bench-"));
  data = path.join(dir, "data");
  mkdirSync(data);
  gateway = await start_gateway(dir, GATEWAY_HOST);
  token = await gateway_login(gateway);
  const [app, launched] = await Promise.all([core(undefined), launch_browser()]);
  browser = launched;
  try {
    await finish_onboarding(app, gateway, token);
  } finally {
    await app.stop();
  }
});

afterAll(async () => {
  await browser?.close();
  gateway?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

interface Figures {
  tasks: [number, number][]; // every long task before the heading: start, duration (ms)
  heading: number; // ms from navigation to the heading's first appearance
  longest: number; // ms, the longest main-thread task before it
  script: number; // KB of script fetched by then (uncompressed)
}

async function open_screen(app: App, signedIn: boolean, heading: string): Promise<Figures> {
  const context = await new_context(browser);
  await context.addInitScript(
    ([t, selector]) => {
      localStorage.setItem("pellark-active-view", "Overview");
      if (t) localStorage.setItem("pellark-token", t);
      const w = window as unknown as { __tasks: [number, number][]; __heading: number };
      w.__tasks = [];
      w.__heading = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) w.__tasks.push([entry.startTime, entry.duration]);
      }).observe({ type: "longtask", buffered: true });
      const seen = new MutationObserver(() => {
        if (!document.querySelector(selector)) return;
        w.__heading = performance.now();
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true });
    },
    [signedIn ? token : "", heading] as const,
  );
  try {
    const page = await context.newPage();
    await page.goto(app.page);
    await page.locator(heading).first().waitFor();
    await page.waitForFunction(() => (window as unknown as { __heading: number }).__heading > 0);
    return await page.evaluate(() => {
      const w = window as unknown as { __tasks: [number, number][]; __heading: number };
      const scripts = performance
        .getEntriesByType("resource")
        .filter((e) => e.name.endsWith(".js") && e.startTime < w.__heading) as PerformanceResourceTiming[];
      return {
        tasks: w.__tasks.filter(([start]) => start < w.__heading).map(([start, duration]) => [Math.round(start), Math.round(duration)] as [number, number]),
        heading: w.__heading,
        longest: Math.max(0, ...w.__tasks.filter(([start]) => start < w.__heading).map(([, duration]) => duration)),
        script: scripts.reduce((sum, e) => sum + e.decodedBodySize, 0) / 1024,
      };
    });
  } finally {
    await context.close();
  }
}

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

it(`opens the page ${RUNS} times per screen`, async () => {
  for (const [name, pageDir] of PAGES) {
    const app = await core(pageDir);
    try {
      for (const screen of SCREENS) {
        const runs: Figures[] = [];
        for (let i = 0; i < RUNS; i++) {
          runs.push(await open_screen(app, screen.signedIn, screen.heading));
          if (process.env.BENCH_TASKS)
            console.log(`${name} | ${screen.name} | heading at ${Math.round(runs[i].heading)} ms | long tasks ${JSON.stringify(runs[i].tasks)}`);
        }
        const heading = runs.map((r) => r.heading);
        const longest = runs.map((r) => r.longest);
        console.log(
          `${name} | ${screen.name} | heading median ${Math.round(median(heading))} ms, max ${Math.round(Math.max(...heading))} ms | ` +
            `longest task before it median ${Math.round(median(longest))} ms, max ${Math.round(Math.max(...longest))} ms | ` +
            `script ${Math.round(runs[0].script)} KB | load ${load()}`,
        );
      }
    } finally {
      await app.stop();
    }
  }
});
