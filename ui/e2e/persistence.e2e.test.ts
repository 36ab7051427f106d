// Nothing a user made disappears on restart: in real Chromium against a real
// `pellark --headless` and the gateway stand-in keeping its state in a data
// folder, a signed-in user's project, settings, Google connection, analysis
// report, schedules and crawl history are all there after Pellark and the
// stand-in stop and start again, and after the stand-in is killed with
// SIGKILL right after answering a change. The tab that showed the old host
// takes the new host's address (a new token on the same port) as it is pasted.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CrawlSummary } from "../src/records";
import {
  type App,
  type Gateway,
  command_value,
  DEMO_ACCOUNT,
  finish_onboarding,
  gateway_api,
  gateway_login,
  launch_browser,
  new_context,
  screenshot,
  start_app,
  start_gateway,
  STATE_TIMEOUT,
  wait_for_text,
  watch_console,
} from "./harness";
import { serve_test_site, type TestSite } from "./test_site";

const GATEWAY_HOST = "127.0.47.1";
const SITE_HOST = "127.0.47.2";

let dir: string;
let app_data: string;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;

const env = () => ({ ALLOW_PRIVATE_OUTBOUND: "true", PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca });
const port_of = (origin: string) => Number(new URL(origin).port);

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "persistence-gw-"));
  app_data = mkdtempSync(path.join(tmpdir(), "persistence-app-"));
  [gateway, site, browser] = await Promise.all([start_gateway(dir, GATEWAY_HOST), serve_test_site(SITE_HOST), launch_browser()]);
  app = await start_app(env(), { data_dir: app_data });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await gateway?.kill("SIGTERM");
  await app?.stop();
  rmSync(dir, { recursive: true, force: true });
  rmSync(app_data, { recursive: true, force: true });
});

async function sign_in(page: Page) {
  await page.getByLabel("Email address").fill(DEMO_ACCOUNT.email);
  await page.getByLabel("Password", { exact: true }).fill(DEMO_ACCOUNT.password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

const nav = (page: Page, view: string) => page.getByRole("complementary", { name: "Navigation" }).getByRole("button", { name: view, exact: true }).click();

// Everything the user made, as the stand-in and the core answer it.
async function made_so_far(token: string, projectId: string) {
  const call = <T>(route: string) => gateway_api<T>(gateway, token, "GET", route);
  return {
    projects: await call<unknown[]>("/projects"),
    settings: await call<Record<string, unknown>>("/settings"),
    google: await call<unknown>("/integrations/google/status"),
    schedules: await call<unknown[]>(`/schedules?projectId=${projectId}`),
    reports: await call<unknown[]>(`/reports?projectId=${projectId}`),
    crawls: (await command_value<CrawlSummary[]>(app, "list_crawls", { projectId })).map((c) => c.id),
  };
}

// Stops both (the stand-in with `signal`) and starts them again on the same
// ports and data folders.
async function restart(signal: NodeJS.Signals) {
  const gateway_port = port_of(gateway.origin);
  const app_port = port_of(app.url);
  await Promise.all([gateway.kill(signal), app.stop()]);
  gateway = await start_gateway(dir, GATEWAY_HOST, undefined, gateway_port);
  app = await start_app(env(), { data_dir: app_data, port: app_port });
}

describe("the simulated Google consent", () => {
  it("opens through the host in a stock browser", async () => {
    const context = await new_context(browser);
    const token = await gateway_login(gateway);
    await gateway.control("/google", { email: DEMO_ACCOUNT.email, gsc: false, ga4: false });
    await gateway.control("/config", { googleConnectDelayMs: 600_000 });
    try {
      const { url } = await gateway_api<{ url: string }>(gateway, token, "GET", "/integrations/google/start?service=google");
      const consent = new URL(url);
      expect(consent.origin).toBe(gateway.origin);
      // The address the page opens for it (gateway_page_path).
      const page = await context.newPage();
      const answer = await page.goto(`${app.url}/gateway${consent.pathname}${consent.search}`);
      expect(answer?.status()).toBe(200);
      await wait_for_text(page, "Google access granted");
      await screenshot(page, "consent page through the host");
      expect(await gateway_api(gateway, token, "GET", "/integrations/google/status")).toMatchObject({ gsc: { connected: true }, ga4: { connected: true } });
    } finally {
      await gateway.control("/config", { googleConnectDelayMs: 3000 });
      await context.close();
    }
  });
});

describe("after a restart", () => {
  it("the same project, settings, report, schedules and crawl history are there", async () => {
    const context = await new_context(browser);
    const page = await context.newPage();
    const log = watch_console(page);
    await page.goto(app.page);
    await sign_in(page);
    await page.waitForFunction(() => !!localStorage.getItem("pellark-token"));
    const token = (await page.evaluate(() => localStorage.getItem("pellark-token")))!;

    // A project of the local site, onboarded, with Google connected and its
    // properties chosen, a schedule, and a crawl.
    const project = await gateway_api<{ id: number }>(gateway, token, "POST", "/projects", { name: "Kept site", domain: site.origin });
    const projectId = String(project.id);
    await finish_onboarding(app, gateway, token, projectId);
    await gateway.control("/google", { email: DEMO_ACCOUNT.email, gsc: true, ga4: true });
    const properties = { gscProperty: `${site.origin}/`, ga4Property: "properties/4700" };
    await command_value(app, "save_project_google_properties", { projectId, ...properties });
    const settings = await gateway_api<Record<string, unknown>>(gateway, token, "GET", "/settings");
    await gateway_api(gateway, token, "PUT", "/settings", { ...settings, ...properties });
    await gateway_api(gateway, token, "POST", "/schedules", {
      projectId: project.id,
      name: "Weekly crawl of the kept site",
      cadence: "weekly",
      action: "crawl",
    });
    await command_value(app, "start_crawl_job", { projectId, startUrl: `${site.origin}/`, limit: 100, options: null });
    for (const deadline = Date.now() + STATE_TIMEOUT; ;) {
      const job = await command_value<{ state: string; crawlId: number | null }>(app, "get_crawl_job", { projectId });
      if (job.state === "completed" && job.crawlId) break;
      if (job.state === "failed" || job.state === "stopped" || Date.now() > deadline) throw new Error(`crawl ended ${job.state}`);
      await new Promise((r) => setTimeout(r, 200));
    }

    // The complete analysis from the Overview, and its report.
    await page.reload();
    await wait_for_text(page, "SITE OVERVIEW");
    await wait_for_text(page, "Kept site");
    await page.getByRole("button", { name: "Run analysis" }).click();
    await page.getByText(/^(AI|Standard) analysis complete/).waitFor({ timeout: 4 * STATE_TIMEOUT });
    await screenshot(page, "analysis finished before the restart");

    // Settings saved in the page.
    await nav(page, "Projects");
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.getByLabel("Request timeout").fill("37");
    await page.getByRole("button", { name: "Save settings" }).click();
    await page.getByRole("button", { name: "Saved" }).waitFor();

    const before = await made_so_far(token, projectId);
    expect(before.settings).toMatchObject({ timeout: 37, ...properties });
    expect(before.schedules).toHaveLength(1);
    expect((before.reports as { name: string }[]).some((r) => r.name.startsWith("Complete SEO Analysis — "))).toBe(true);
    expect(before.crawls.length).toBeGreaterThan(0);
    expect(before.google).toMatchObject({ gsc: { connected: true }, ga4: { connected: true } });

    // Pellark and the stand-in stop and start again; the new host's address,
    // pasted into the same tab, carries a new token on the same port.
    await restart("SIGTERM");
    await page.goto(app.page);
    // The page starts again on the new token where it was: the settings.
    await expect.poll(() => page.getByLabel("Request timeout").inputValue()).toBe("37");
    await wait_for_text(page, "Online");
    await screenshot(page, "settings after the restart");
    expect(await page.getByText("access token was refused").count()).toBe(0);
    expect(await made_so_far(token, projectId)).toEqual(before);

    // What the page shows of the rest.
    await nav(page, "Overview");
    await wait_for_text(page, "SITE OVERVIEW");
    await wait_for_text(page, "Kept site");
    await screenshot(page, "overview after the restart");
    await nav(page, "Reports");
    await wait_for_text(page, "Complete SEO Analysis — ");
    await screenshot(page, "reports after the restart");
    await nav(page, "Site Crawl");
    await page.getByRole("region", { name: "Crawl history" }).waitFor();
    await screenshot(page, "crawl history after the restart");
    await nav(page, "Projects");
    await page.getByRole("tab", { name: "Settings" }).click();
    await expect.poll(() => page.getByLabel("Request timeout").inputValue()).toBe("37");

    // A change answered, then the stand-in is killed at once.
    await page.getByLabel("Request timeout").fill("41");
    await page.getByRole("button", { name: "Save settings" }).click();
    await page.getByRole("button", { name: "Saved" }).waitFor();
    await restart("SIGKILL");

    // A fresh browser profile signs in again.
    const fresh = await new_context(browser);
    const again = await fresh.newPage();
    await again.goto(app.page);
    await sign_in(again);
    await wait_for_text(again, "SITE OVERVIEW");
    await wait_for_text(again, "Kept site");
    await screenshot(again, "signed in after the stand-in was killed");
    const second = (await again.evaluate(() => localStorage.getItem("pellark-token")))!;
    const after_kill = await made_so_far(second, projectId);
    expect(after_kill).toEqual({ ...before, settings: { ...before.settings, timeout: 41 } });
    await nav(again, "Reports");
    await wait_for_text(again, "Complete SEO Analysis — ");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
    await fresh.close();
  });
});
