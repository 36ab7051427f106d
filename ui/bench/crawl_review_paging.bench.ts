// The crawl review over a stored crawl of 100,000 rows: how long the view
// takes to show its first page, to turn pages, sort and search, and the
// longest main-thread task the page runs meanwhile. Prints one line per
// measurement.
import { readFileSync } from "node:fs";
import https from "node:https";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { type App, type Gateway, VIEWPORT, gateway_login, invoke, launch_browser, open_signed_in, start_app, start_gateway } from "../e2e/harness";

const GATEWAY_HOST = "127.0.22.10";
const SITE = "http://127.0.22.11";
const ROWS = Number(process.env.BENCH_ROWS ?? 100_000);

let dir: string;
let gateway: Gateway;
let app: App;
let browser: Browser;
let page: Page;

function row(i: number) {
  const url = `${SITE}/section-${i % 97}/page-${i}`;
  return {
    url,
    status: i % 50 === 0 ? 404 : i % 33 === 0 ? 301 : 200,
    contentType: i % 20 === 0 ? "image/png" : "text/html; charset=utf-8",
    title: i % 17 === 0 ? "" : `Page ${i} of the big site`,
    description: i % 13 === 0 ? "" : `Description of page ${i}`,
    h1: i % 11 === 0 ? "" : `Heading ${i}`,
    h2: "",
    canonical: i % 7 === 0 ? "" : url,
    wordCount: (i * 37) % 2000,
    depth: i % 6,
    internalLinks: 12,
    externalLinks: 1,
    inlinks: (i * 13) % 300,
    indexability: i % 9 === 0 ? "Non-indexable: noindex" : "Indexable",
    robots: "",
    xRobotsTag: "",
    sizeBytes: 20_000 + (i % 5000),
    responseTimeMs: 40 + (i % 200),
    carbonEstimateGrams: 0.003,
    finalUrl: url,
    outgoingUrls: [`${SITE}/section-${(i + 1) % 97}/page-${i + 1}`],
    externalOutgoingUrls: [],
    contentHash: (i % 4000).toString(16),
    contentFingerprint: "",
    language: "en",
    securityIssues: [],
    javascriptErrors: [],
    audit: { hreflangIssues: [], structuredDataIssues: [], accessibilityIssues: [], crawlLimitIssues: [], htmlIssues: [], ampIssues: [], grammarIssues: [] },
    customExtractions: {},
    tabs: ["Internal", "Response Codes", "Page Titles", "Content", "Links"],
    issues: i % 17 === 0 ? { "Page Titles": ["Missing title"], "Issue Pages": ["Page Titles: Missing title"] } : {},
  };
}

function api<T>(token: string, method: string, route: string, body?: unknown): Promise<T> {
  const ca = readFileSync(gateway.ca);
  return new Promise((resolve, reject) => {
    const request = https.request(
      `${gateway.origin}/pellark/api${route}`,
      { method, ca, headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` } },
      (res) => {
        let text = "";
        res.on("data", (c) => (text += c));
        res.on("end", () => (res.statusCode! < 300 ? resolve(text ? JSON.parse(text) : null) : reject(new Error(`${res.statusCode} ${text}`))));
      },
    );
    request.on("error", reject);
    request.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-review-bench-"));
  gateway = await start_gateway(dir, GATEWAY_HOST);
  [app, browser] = await Promise.all([start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca }), launch_browser()]);
  const token = await gateway_login(gateway);
  const [project] = await api<{ id: number }[]>(token, "GET", "/projects");
  const projectId = String(project.id);
  await api(token, "PUT", `/projects/${projectId}`, { domain: SITE });
  await invoke(app, "save_selected_project", { projectId });
  const started = performance.now();
  const saved = (await invoke(app, "save_crawl", { projectId, startUrl: `${SITE}/`, rows: Array.from({ length: ROWS }, (_, i) => row(i)) })) as {
    ok: boolean;
    error?: string;
  };
  if (!saved.ok) throw new Error(saved.error);
  console.log(`store ${ROWS} rows: ${Math.round(performance.now() - started)} ms`);
  const context = await browser.newContext({ viewport: VIEWPORT, ignoreHTTPSErrors: true });
  await context.addInitScript(() => {
    localStorage.setItem("pellark-active-view", "Site Crawl");
    (window as unknown as { __longest: number }).__longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        const w = window as unknown as { __longest: number };
        w.__longest = Math.max(w.__longest, entry.duration);
      }
    }).observe({ type: "longtask", buffered: true });
  });
  page = await open_signed_in(context, app, token);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  gateway?.stop();
  rmSync(dir, { recursive: true, force: true });
});

async function timed(name: string, action: () => Promise<unknown>, until: () => Promise<unknown>): Promise<void> {
  await page.evaluate(() => ((window as unknown as { __longest: number }).__longest = 0));
  const started = performance.now();
  await action();
  await until();
  const took = Math.round(performance.now() - started);
  const longest = Math.round(await page.evaluate(() => (window as unknown as { __longest: number }).__longest));
  console.log(`${name}: ${took} ms (longest main-thread task ${longest} ms)`);
}

const text = (t: string | RegExp) => () => page.getByText(t).first().waitFor({ timeout: 60_000 });
const firstWords = (words: string) => () =>
  page.waitForFunction((w) => document.querySelector("[aria-label='Crawl results'] tbody tr td:nth-child(5)")?.textContent === w, words, { timeout: 60_000 });

it(`pages, sorts and searches a stored crawl of ${ROWS} rows`, async () => {
  await timed("first page after opening", async () => {}, text(new RegExp(`^1–10 of ${ROWS}$`)));
  await timed("next page", () => page.getByRole("button", { name: "Next page" }).click(), text(new RegExp(`^11–20 of ${ROWS}$`)));
  await timed(
    "100 rows per page",
    async () => {
      await page.getByRole("combobox", { name: "Rows per page" }).click();
      await page.getByRole("option", { name: "100" }).click();
    },
    text(new RegExp(`^1–100 of ${ROWS}$`)),
  );
  await timed("sort by words", () => page.getByRole("button", { name: "Sort by Words" }).click(), firstWords("0"));
  await timed("sort by words, descending", () => page.getByRole("button", { name: /Sort by Words/ }).click(), firstWords("1999"));
  const found = Array.from({ length: ROWS }, (_, i) => String(i)).filter((i) => i.startsWith("1234")).length;
  await timed("search", () => page.getByRole("searchbox").fill("page-1234"), text(`1–${found} of ${found}`));
  expect(await page.locator("[aria-label='Crawl results'] tbody tr").count()).toBeLessThanOrEqual(100);
});
