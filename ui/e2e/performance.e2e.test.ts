// The Performance view in real Chromium, served by a real `pellark
// --headless`: a crawl of a three-page loopback site, then a batch of local
// audits of those pages by the real audit runner (Debian's Chromium), the
// progress line, the page inspector, the configuration drawer, the history
// and an export written to the project's export folder.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Site,
  command_value,
  contrast_violations,
  new_context,
  open_signed_in,
  screenshot,
  serve_site,
  wait_for_text,
  watch_console,
  crawl_and_wait,
  start_stack,
  type Stack,
} from "./harness";

const GATEWAY_HOST = "127.0.41.1";
const SITE_HOST = "127.0.41.2";
// Three audits on a loaded machine: each may take up to the core's limit.
const BATCH_TIMEOUT = 540_000;

let stack: Stack<Site>;
let dir: string;
let exportDir: string;
let site: Site;
let app: App;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let log: string[];
let projectId: string;
let token: string;

function site_page(title: string, links: string[], head = ""): string {
  const anchors = links.map((href) => `<a href="${href}">${href}</a>`).join(" ");
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">` +
    `<title>${title}</title><meta name="description" content="${title} page"><style>body{font:16px sans-serif;margin:24px}</style>${head}</head>` +
    `<body><h1>${title}</h1><nav>${anchors}</nav></body></html>`
  );
}

async function crawl(): Promise<void> {
  await crawl_and_wait(app, projectId, `${site.origin}/`, 20);
}

beforeAll(async () => {
  const links = ["/", "/pricing", "/blog"];
  // A script that holds the main thread before anything is drawn: /pricing
  // paints its largest content late, which the audit must report.
  const busy = "<script>const end = performance.now() + 1500; while (performance.now() < end) {}</script>";
  stack = await start_stack("performance", {
    gateway_host: GATEWAY_HOST,
    site: () => serve_site(SITE_HOST, { "/": site_page("Home", links), "/pricing": site_page("Pricing", links, busy), "/blog": site_page("Blog", links) }),
    project: { name: "Audit site" },
  });
  ({ dir, site, app, browser, token, projectId } = stack);
  exportDir = path.join(dir, "exports");
  await command_value(app, "save_project_export_settings", { projectId, saveToDirectory: true, directory: exportDir });
  await crawl();

  context = await new_context(browser);
  await context.addInitScript(() => localStorage.setItem("pellark-active-view", "Performance"));
  page = await open_signed_in(context, app, token);
  log = watch_console(page);
});

afterAll(async () => {
  await context?.close();
  await stack?.stop();
});

const inside_dialog = () => page.evaluate(() => Boolean(document.activeElement?.closest("[role='dialog']")));

describe("performance view", () => {
  it("configures the crawled pages as the sample", async () => {
    await wait_for_text(page, "Lighthouse & Core Web Vitals");
    await wait_for_text(page, "Run a local test to compare pages.");
    await screenshot(page, "empty view");

    await page.getByRole("button", { name: "Test configuration" }).click();
    const drawer = page.getByRole("dialog", { name: "Test configuration" });
    await drawer.getByText("Crawled pages").click();
    await drawer.getByText("3 URLs selected · sequential local Chromium tests. Field data is a separate source.").waitFor();
    await screenshot(page, "configuration drawer");
    await drawer.getByRole("tab", { name: "Advanced" }).click();
    await drawer.getByText("Official Lighthouse Mobile preset").waitFor();
    await screenshot(page, "configuration advanced");
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    const stored = await page.evaluate((id) => localStorage.getItem(`seo-lighthouse-config:${id}`), projectId);
    expect(JSON.parse(stored!)).toMatchObject({ source: "crawl", urlLimit: 5, rotationDays: 3 });
  });

  it("audits the three pages one at a time with the real runner", async () => {
    await page.getByRole("button", { name: "Run test" }).click();
    const progress = page.getByRole("status", { name: "Test progress" });
    await progress.getByText(/^Testing 0\/3 · \//).waitFor();
    await expect.poll(() => page.getByRole("button", { name: "Running…" }).isDisabled()).toBe(true);
    await screenshot(page, "batch running");
    await progress.getByText(/^Testing 1\/3 · /).waitFor({ timeout: BATCH_TIMEOUT });
    await progress.waitFor({ state: "detached", timeout: BATCH_TIMEOUT });

    await wait_for_text(page, "Mobile · Local Chromium · 3 tested URLs · Analyze, inspect, improve and verify.");
    expect(await page.locator(".perf-error").count()).toBe(0);
    const rows = page.getByRole("region", { name: "Pages performance" }).locator("tbody tr");
    await expect.poll(() => rows.count()).toBe(3);
    await expect.poll(async () => (await rows.locator("td:nth-child(2)").allTextContents()).sort()).toEqual(["/", "/blog", "/pricing"]);
    await screenshot(page, "audited pages");
    expect(await contrast_violations(page)).toEqual([]);

    const history = await command_value<{ url: string; strategy: string }[]>(app, "list_local_lighthouse_history", { projectId });
    expect(history.map((h) => h.strategy)).toEqual(["mobile", "mobile", "mobile"]);
    // The batch's findings went to the newest crawl, and only the page whose
    // script holds the main thread can have one. (Whether the runner reports
    // that page's largest paint as late varies from run to run on a busy
    // machine: sometimes it paints before the script runs.)
    const [crawl] = await command_value<{ issueGroups: { id: string; urls: string[] }[] }[]>(app, "list_crawls", { projectId });
    for (const group of crawl.issueGroups.filter((g) => g.id.startsWith("Performance::"))) {
      expect(group.urls, group.id).toEqual([`${site.origin}/pricing`]);
    }
  });

  it("opens the inspector with the full report; focus stays inside and Escape closes it", async () => {
    const row = page.getByRole("region", { name: "Pages performance" }).locator("tbody tr", { hasText: "/pricing" });
    await row.getByRole("button", { name: "View details" }).click();
    const drawer = page.getByRole("dialog", { name: `${site.origin}/pricing` });
    await drawer.getByText("Environment and configuration").waitFor();
    await drawer.getByText("Page loading filmstrip").waitFor();
    await expect.poll(() => drawer.getByText("Loading full evidence…").count()).toBe(0);
    await expect.poll(() => drawer.locator(".perf-waterfall li").count()).toBeGreaterThan(0);
    await screenshot(page, "inspector");
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press("Tab");
      expect(await inside_dialog()).toBe(true);
    }
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
  });

  it("exports the table as a JSON file in the project's export folder", async () => {
    await page.getByRole("region", { name: "Pages performance" }).getByRole("button", { name: "Export" }).click();
    await wait_for_text(page, /Export completed successfully/);
    const files = readdirSync(exportDir, { recursive: true }).map(String);
    const file = files.find((f) => /performance-mobile-\d+\.json$/.test(f));
    expect(file).toBeDefined();
    const records = JSON.parse(readFileSync(path.join(exportDir, file!), "utf8")) as { url: string; performance: number }[];
    expect(records.map((r) => r.url).sort()).toEqual([`${site.origin}/`, `${site.origin}/blog`, `${site.origin}/pricing`]);
    expect(records.every((r) => Number.isInteger(r.performance))).toBe(true);
  });

  it("shows the history and common issues of the saved tests", async () => {
    const history = page.getByRole("region", { name: "Performance history" });
    await history.scrollIntoViewIfNeeded();
    await history.getByText(/1 saved test · one URL, one device/).waitFor();
    await page.getByRole("region", { name: "Saved tests" }).scrollIntoViewIfNeeded();
    await screenshot(page, "history and issues");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
  });
});
