// Monitoring, the background loop and the scheduler in real Chromium, served
// by a real `pellark --headless`, against the gateway stand-in and a small
// local site whose pages change between checks.
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  type Site,
  command_value,
  gateway_api,
  html_page,
  new_context,
  open_signed_in,
  screenshot,
  serve_site,
  STATE_TIMEOUT,
  wait_for_text,
  watch_console,
  start_stack,
  type Stack,
} from "./harness";
import { OPEN_MONITORING_VIEW_ID } from "../src/shell/test_views";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

let stack: Stack<Site>;
let gateway: Gateway;
let site: Site;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;
const pages: Record<string, string> = {
  "/": html_page("Home", ["/health", "/about"]),
  "/health": html_page("Health"),
  "/about": html_page("About"),
};

const invoke = <T>(command: string, args: Record<string, unknown> = {}) => command_value<T>(app, command, args);
const api = <T>(method: string, route: string, body?: unknown) => gateway_api<T>(gateway, token, method, route, body);

async function until<T>(read: () => Promise<T>, ok: (value: T) => boolean, what: string): Promise<T> {
  for (const deadline = Date.now() + STATE_TIMEOUT; Date.now() < deadline;) {
    const value = await read();
    if (ok(value)) return value;
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function open_monitoring(): Promise<{ page: Page; console: string[] }> {
  // No sidebar entry leads to Monitoring: the test page's helper view opens it.
  const context = await new_context(browser);
  await context.addInitScript((view) => localStorage.setItem("pellark-active-view", view), OPEN_MONITORING_VIEW_ID);
  const page = await open_signed_in(context, app, token);
  const console = watch_console(page);
  await wait_for_text(page, "Technical Monitoring");
  return { page, console };
}

beforeAll(async () => {
  const test_page = mkdtempSync(path.join(tmpdir(), "monitoring-page-"));
  execFileSync(process.execPath, [path.join(UI, "node_modules/vite/bin/vite.js"), "build", "--outDir", test_page, "--emptyOutDir", "--logLevel", "error"], {
    cwd: UI,
    env: { ...process.env, NODE_ENV: "production", VITE_E2E_TEST_VIEWS: "1" },
  });
  stack = await start_stack("monitoring", {
    gateway_host: "127.0.42.1",
    site: () => serve_site("127.0.42.2", pages),
    project: { name: "Monitored site" },
    env: { PELLARK_PAGE_DIR: test_page },
  });
  ({ gateway, site, app, browser, token, projectId } = stack);
});

afterAll(async () => {
  expect(await stack?.stop()).toBe(0);
});

describe("monitoring", () => {
  it("a monitor whose page changes status opens an incident and lowers uptime", async () => {
    const { page, console } = await open_monitoring();
    await wait_for_text(page, "No monitors configured");
    // The headless host has no window to update: the first check is unavailable, then idle.
    await wait_for_text(page, "Check updates");
    await screenshot(page, "monitoring empty");

    await page.getByRole("button", { name: "Add monitor" }).click();
    const drawer = page.getByRole("dialog", { name: "Add monitor" });
    await drawer.getByLabel("Monitor name").fill("Health page");
    await drawer.getByLabel("URL or endpoint").fill(`${site.origin}/health`);
    await drawer.getByLabel("Frequency").selectOption("60");
    await screenshot(page, "add monitor drawer");
    await drawer.getByRole("button", { name: "Create monitor" }).click();
    await wait_for_text(page, "Monitor created. Its history is stored only on this device.");
    await wait_for_text(page, "200 OK");
    await wait_for_text(page, "All systems operational");
    await expect.poll(() => page.getByRole("region", { name: "Uptime" }).textContent()).toContain("100.00%");
    await screenshot(page, "monitor healthy");

    delete pages["/health"]; // the page is gone: the next check answers 404
    await page.getByRole("button", { name: "Check Health page now" }).click();
    await wait_for_text(page, "404 Attention");
    await wait_for_text(page, "1 monitor needs attention");
    await expect.poll(() => page.getByRole("region", { name: "Uptime" }).textContent()).toContain("50.00%");
    await expect.poll(() => page.getByRole("region", { name: "Open incidents" }).textContent()).toContain("Action required");
    await page.getByRole("tab", { name: /Issues/ }).click();
    await wait_for_text(page, "Health page");
    await screenshot(page, "monitor incident");

    const [monitor] = await invoke<{ id: number; expectedStatus: number; intervalMinutes: number; alertChannels: string[] }[]>("list_local_monitors", {
      projectId,
    });
    expect(monitor).toMatchObject({ expectedStatus: 200, intervalMinutes: 60, alertChannels: ["in-app", "email"] });
    expect(await invoke<unknown[]>("local_monitor_history", { monitorId: monitor.id })).toHaveLength(2);
    expect(console.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await page.context().close();
  });

  it("the background loop measures a due rank tracker from the search results", async () => {
    const keyword = "technical seo audit";
    const host = new URL(site.origin).hostname;
    const id = await invoke<number>("create_local_rank_tracker", { projectId, keyword, domain: `www.${host}`, country: "us", language: "en" });
    const serp = await api<{ organic: { link: string; position: number }[] }>(
      "GET",
      `/serp/search?q=${encodeURIComponent(keyword)}&country=us&language=en&device=desktop`,
    );
    const expected = serp.organic.find((r) => new URL(r.link).hostname === host)!;
    expect(expected).toBeDefined();

    const { page } = await open_monitoring();
    type Tracker = { id: number; position: number | null; rankingUrl: string | null };
    const measured = await until(
      async () => (await invoke<Tracker[]>("list_local_rank_trackers", { projectId, dueOnly: false })).find((t) => t.id === id),
      (t) => t?.position != null,
      "the tracker's first measurement",
    );
    expect(measured).toMatchObject({ position: expected.position, rankingUrl: expected.link });
    expect(await invoke<Tracker[]>("list_local_rank_trackers", { projectId, dueOnly: true })).toEqual([]);

    const panel = page.getByRole("region", { name: "Daily rank tracking" });
    await panel.getByRole("button", { name: "Add and check now" }).click();
    await wait_for_text(page, "Enter a domain and at least one keyword.");
    await panel.getByLabel("Keywords", { exact: true }).fill("crawl budget, site speed;\ncore web vitals");
    await panel.getByRole("button", { name: "Add and check now" }).click();
    await wait_for_text(page, "3 keywords added. The first measurement was requested now.");
    await wait_for_text(page, `#${expected.position}`);
    await panel.scrollIntoViewIfNeeded();
    await screenshot(page, "rank trackers measured");
    const listed = await invoke<{ keyword: string; position: number }[]>("list_local_rank_trackers", { projectId, dueOnly: false });
    expect(listed.map((t) => t.keyword).sort()).toEqual(["core web vitals", "crawl budget", "site speed", keyword]);
    expect(listed.every((t) => t.position > 0 && t.position <= 10)).toBe(true);
    await page.context().close();
  });

  it("a schedule whose next run has passed starts a crawl job in the core and is marked run", async () => {
    const schedule = await api<{ id: number; nextRun: string }>("POST", "/schedules", {
      projectId: Number(projectId),
      name: "Nightly crawl",
      cadence: "daily",
      action: "crawl",
      config: { limit: 20 },
    });
    await gateway.control(`/schedules/${schedule.id}/due`, {});

    const { page } = await open_monitoring();
    await wait_for_text(page, "Scheduled crawl for Monitored site is complete and saved locally.");
    const job = await invoke<{ state: string; startUrl: string; urlCount: number }>("get_crawl_job", { projectId });
    expect(job).toMatchObject({ state: "completed" });
    expect(job.urlCount).toBeGreaterThan(0);
    const after = (await api<{ id: number; nextRun: string; lastRun: string | null }[]>("GET", "/schedules")).find((s) => s.id === schedule.id)!;
    expect(after.lastRun).not.toBeNull();
    expect(Date.parse(after.nextRun)).toBeGreaterThan(Date.now());
    await screenshot(page, "scheduled crawl complete");
    await page.context().close();
  });
});
