// A scheduled SEO Autopilot audit in real Chromium, against a real
// `pellark --headless`, the gateway stand-in and the test site, each on its
// own loopback address: the page's scheduler runs the complete analysis and
// posts the Search Console proposals while the Autopilot view is open, and
// the view shows the new recommendations and report without being reopened.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  DEMO_ACCOUNT,
  STATE_TIMEOUT,
  finish_onboarding,
  gateway_api,
  gateway_login,
  launch_browser,
  new_context,
  screenshot,
  start_app,
  start_gateway,
  wait_for_text,
  watch_console,
  command_value,
} from "./harness";
import { serve_test_site, type TestSite } from "./test_site";

const GATEWAY_HOST = "127.0.47.1";
const SITE_HOST = "127.0.47.2";
const GSC_PROPERTY = "sc-domain:scheduled.test";
const PROJECT = "Scheduled Site";

let dir: string;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;

const api = <T>(method: string, route: string, body?: unknown) => gateway_api<T>(gateway, token, method, route, body);

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-autopilot-schedule-e2e-"));
  [gateway, site] = await Promise.all([start_gateway(dir, GATEWAY_HOST), serve_test_site(SITE_HOST)]);
  token = await gateway_login(gateway);
  [app, browser] = await Promise.all([
    start_app({ ALLOW_PRIVATE_OUTBOUND: "true", PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca }),
    launch_browser(),
  ]);
  const project = await api<{ id: number }>("POST", "/projects", { name: PROJECT, domain: site.origin });
  projectId = String(project.id);
  await finish_onboarding(app, gateway, token, projectId);
  await gateway.control("/google", { email: DEMO_ACCOUNT.email, gsc: true, ga4: false });
  const settings = await api<Record<string, unknown>>("GET", "/settings");
  await api("PUT", "/settings", { ...settings, gscProperty: GSC_PROPERTY });
  await command_value(app, "save_project_google_properties", { projectId, gscProperty: GSC_PROPERTY, ga4Property: "" });
});

afterAll(async () => {
  await browser?.close();
  expect(await app?.stop()).toBe(0);
  gateway?.stop();
  await site?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("a scheduled SEO Autopilot audit", () => {
  it("shows its proposals and report in the open view without reopening it", async () => {
    const context = await new_context(browser);
    await context.addInitScript((t) => {
      if (!localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", t);
      localStorage.setItem("pellark-active-view", "SEO AI Autopilot");
    }, token);
    const page = await context.newPage();
    const log = watch_console(page);
    await page.goto(app.page);
    const queue = page.getByRole("region", { name: "Optimization queue" });
    await queue.getByText("0 pending").waitFor({ timeout: STATE_TIMEOUT });
    await wait_for_text(page, "Autopilot off");
    await screenshot(page, "autopilot before the scheduled audit");

    // The audit's schedule falls due while the view is open; the scheduler
    // picks it up on its next round.
    const schedule = await api<{ id: number }>("POST", "/schedules", {
      projectId: Number(projectId),
      name: "SEO Autopilot full audit",
      cadence: "weekly",
      action: "seo-autopilot",
    });
    await gateway.control(`/schedules/${schedule.id}/due`, {});
    await wait_for_text(page, `SEO Autopilot started a scheduled audit for ${PROJECT}.`, 2 * STATE_TIMEOUT);
    await screenshot(page, "autopilot scheduled audit running");
    // A real Lighthouse audit runs inside: allow it the time of a slow machine.
    await wait_for_text(page, `Scheduled SEO audit for ${PROJECT} is complete. The report is ready.`, 4 * STATE_TIMEOUT);

    const posted = await api<{ id: number; kind: string; proposedUrl: string; targetUrl: string; status: string }[]>(
      "GET",
      `/autopilot/recommendations?projectId=${projectId}`,
    );
    expect(posted.length).toBeGreaterThan(0);
    // One proposal per query and kind.
    const creates = posted.filter((r) => r.kind === "create").map((r) => r.proposedUrl);
    expect(new Set(creates).size).toBe(creates.length);
    await queue.getByText(`${posted.length} pending`).waitFor({ timeout: STATE_TIMEOUT });
    await wait_for_text(page, "Autopilot on");
    // The audit's own crawl is a source now.
    await wait_for_text(page, "Sources available: Crawler, GSC. Missing sources remain explicitly unavailable.");
    const create = posted.find((r) => r.kind === "create");
    if (create) await expect.poll(() => queue.getByText(create.proposedUrl, { exact: true }).count()).toBe(1);
    await queue.scrollIntoViewIfNeeded();
    await screenshot(page, "autopilot after the scheduled audit");

    // The report the page wrote for the run opens as its action plan.
    const reports = await api<{ name: string }[]>("GET", `/reports?projectId=${projectId}`);
    const mine = reports.find((r) => r.name.startsWith("SEO Autopilot — "));
    expect(mine).toBeDefined();
    const open = page.getByRole("button", { name: `Open action plan: ${mine!.name}` });
    await open.waitFor({ timeout: STATE_TIMEOUT });
    await open.click();
    await wait_for_text(page, /\d+ evidence-backed action groups?/);
    expect(await page.getByText("This report is not an Autopilot report.").count()).toBe(0);
    await screenshot(page, "autopilot page report action plan");
    expect(log.filter((line) => /^(error|pageerror)/.test(line) && !/Failed to load resource/i.test(line))).toEqual([]);
    await context.close();
  });
});
