// Automation and the SEO AI Autopilot in real Chromium, against a real
// `pellark --headless`, the gateway stand-in and the test site, each on its
// own loopback address. The recommendations in the approval queue are the
// Search Console proposals the scheduler would post for this project.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build_autopilot_run, search_console_rows } from "../src/analysis/autopilot_proposals";
import type { CrawlRow } from "../src/records";
import {
  type App,
  type Gateway,
  DEMO_ACCOUNT,
  STATE_TIMEOUT,
  command_value,
  contrast_violations,
  gateway_api,
  new_context,
  screenshot,
  wait_for_text,
  watch_console,
  crawl_and_wait,
  start_stack,
  type Stack,
} from "./harness";
import { serve_test_site, type TestSite } from "./test_site";

const GATEWAY_HOST = "127.0.43.1";
const SITE_HOST = "127.0.43.2";
const GSC_PROPERTY = "sc-domain:autopilot.test";

let stack: Stack<TestSite>;
let dir: string;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;
const exportDir = () => path.join(dir, "exports");

interface Schedule {
  id: number;
  projectId: number;
  action: string;
  cadence: string;
  config: { limit?: number; renderMode?: string };
}

interface Recommendation {
  id: number;
  title: string;
  status: string;
  outcome: unknown;
}

function api<T>(method: string, route: string, body?: unknown): Promise<T> {
  return gateway_api<T>(gateway, token, method, route, body);
}

function command<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return command_value<T>(app, name, args);
}

async function crawl_test_site(): Promise<void> {
  await crawl_and_wait(app, projectId, `${site.origin}/`, 100, { concurrency: 2 });
}

// Waits until the stand-in's answer passes `check`; answers it.
async function until<T>(read: () => Promise<T>, check: (value: T) => boolean): Promise<T> {
  for (const deadline = Date.now() + STATE_TIMEOUT; ;) {
    const value = await read();
    if (check(value)) return value;
    if (Date.now() > deadline) throw new Error(`state not reached: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const autopilot_schedules = () =>
  api<Schedule[]>("GET", "/schedules").then((all) => all.filter((s) => String(s.projectId) === projectId && s.action === "seo-autopilot"));

beforeAll(async () => {
  stack = await start_stack("autopilot", { gateway_host: GATEWAY_HOST, site: () => serve_test_site(SITE_HOST), project: { name: "Autopilot Site" } });
  ({ dir, gateway, site, app, browser, token, projectId } = stack);
  const project = stack.project;
  await command("save_project_export_settings", { projectId, saveToDirectory: true, directory: exportDir() });
  await crawl_test_site();

  // Search Console connected with a property; measurements are due at once.
  await gateway.control("/google", { email: DEMO_ACCOUNT.email, gsc: true, ga4: false });
  await gateway.control("/config", { followUpDays: 0 });
  const settings = await api<Record<string, unknown>>("GET", "/settings");
  await api("PUT", "/settings", { ...settings, gscProperty: GSC_PROPERTY });
  await command("save_project_google_properties", { projectId, gscProperty: GSC_PROPERTY, ga4Property: "" });

  // What the scheduler posts after an audit: proposals from the property's
  // rows and the crawl, with the first-party measurements.
  const gsc = await api<{ rows: { keys: string[] }[] }>("GET", `/keywords/gsc?property=${encodeURIComponent(GSC_PROPERTY)}`);
  const crawl = (await command<CrawlRow[] | null>("load_latest_crawl", { projectId })) ?? [];
  const measurements = await api<{ configured: boolean; evidence: unknown }>("GET", `/autopilot/measurements?projectId=${projectId}`);
  const run = build_autopilot_run({
    project,
    gscProperty: GSC_PROPERTY,
    rows: search_console_rows(gsc.rows),
    crawl,
    firstParty: measurements.configured ? measurements.evidence : undefined,
    now: new Date(),
  });
  expect(run).not.toBeNull();
  await api("POST", "/autopilot/runs", run);
});

afterAll(async () => {
  expect(await stack?.stop()).toBe(0);
});

// Both views are opened from other views, not from the sidebar: the page
// opens on them as the view last shown.
async function open_page(view: string): Promise<{ page: Page; log: string[]; context: BrowserContext }> {
  const context = await new_context(browser);
  await context.addInitScript(
    ([t, v]) => {
      if (!localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", t);
      localStorage.setItem("pellark-active-view", v);
    },
    [token, view],
  );
  const page = await context.newPage();
  const log = watch_console(page);
  await page.clock.install();
  await page.goto(app.page);
  return { page, log, context };
}

async function choose(page: Page, select: string, option: string): Promise<void> {
  await page.getByRole("combobox", { name: select, exact: true }).click();
  await page.getByRole("option", { name: option }).click();
}

describe("Automation", () => {
  it("adds an unlimited JavaScript crawl schedule, marks its alert read and deletes it", async () => {
    const { page, log, context } = await open_page("Automation");
    await wait_for_text(page, "Schedules & Alerts");
    await wait_for_text(page, "No schedules configured.");
    await screenshot(page, "automation empty");

    await page.getByLabel("Name").fill("Nightly crawl");
    await choose(page, "Workflow", "Crawl reminder");
    await choose(page, "Cadence", "Weekly");
    await choose(page, "Crawl size", "Unlimited");
    await choose(page, "Rendering", "JavaScript");
    await wait_for_text(page, "Requires the renderer service");
    await screenshot(page, "automation crawl form");
    await page.getByRole("button", { name: "Add schedule" }).click();
    await wait_for_text(page, /crawl · weekly · next .+ · unlimited · javascript/);
    const [stored] = await api<Schedule[]>("GET", "/schedules");
    expect(stored).toMatchObject({ action: "crawl", cadence: "weekly", config: { limit: 0, renderMode: "javascript" } });

    // A completed run raises an alert; the view shows it after reopening.
    await api("POST", `/schedules/${stored.id}/run`);
    const alerts = await api<{ id: number; message: string; read: boolean }[]>("GET", "/alerts");
    const unread = alerts.filter((a) => !a.read).length;
    const alert = alerts.find((a) => a.message === "Nightly crawl ran for Autopilot Site.")!;
    await page.reload();
    await wait_for_text(page, /Last completed /);
    await wait_for_text(page, `${unread} unread`);
    await screenshot(page, "automation alert");
    expect(await contrast_violations(page)).toEqual([]);
    await page.getByRole("button", { name: `Mark read: ${alert.message}` }).click();
    await wait_for_text(page, `${unread - 1} unread`);
    expect((await api<{ id: number; read: boolean }[]>("GET", "/alerts")).find((a) => a.id === alert.id)?.read).toBe(true);

    await page.getByRole("button", { name: "Delete Nightly crawl" }).click();
    await wait_for_text(page, "No schedules configured.");
    expect(await api<Schedule[]>("GET", "/schedules")).toEqual([]);
    await screenshot(page, "automation deleted");
    expect(log).toEqual([]);
    await context.close();
  });
});

describe("SEO AI Autopilot", () => {
  it("switches the audit schedule, saves edited settings once, and works the approval queue and reports", async () => {
    const { page, log, context } = await open_page("SEO AI Autopilot");
    const settingWrites: string[] = [];
    page.on("request", (r) => {
      if (r.method() === "PUT" && new URL(r.url()).pathname.endsWith("/settings")) settingWrites.push(r.postData() ?? "");
    });
    await wait_for_text(page, "Correlate verified site evidence into a prioritized growth plan without inventing rankings or outcomes.");
    await wait_for_text(page, "Autopilot off");
    await screenshot(page, "autopilot opened");
    await wait_for_text(page, "Sources available: Crawler, GSC. Missing sources remain explicitly unavailable.");
    await wait_for_text(page, "4–8 min");
    // Opening saves nothing of the Autopilot's own.
    expect(settingWrites.filter((w) => w.includes("autopilotProjects"))).toEqual([]);

    // On, then a new cadence, then off: one schedule at a time.
    await page.getByRole("switch", { name: "Autopilot off" }).click();
    await wait_for_text(page, "Autopilot scheduled weekly. It will run automatically while the desktop app is active.");
    expect((await autopilot_schedules()).map((s) => s.cadence)).toEqual(["weekly"]);
    await choose(page, "Autopilot cadence", "Every month");
    await wait_for_text(page, "Autopilot scheduled monthly. It will run automatically while the desktop app is active.");
    expect((await autopilot_schedules()).map((s) => s.cadence)).toEqual(["monthly"]);
    await page.getByRole("switch", { name: "Autopilot on" }).waitFor();
    await screenshot(page, "autopilot on");
    await page.getByRole("switch", { name: "Autopilot on" }).click();
    await wait_for_text(page, "SEO Autopilot automation disabled.");
    expect(await autopilot_schedules()).toEqual([]);
    await page.getByRole("switch", { name: "Autopilot off" }).waitFor();

    // Several edits inside the quiet period: one PUT carrying all of them.
    // The page's clock stands still while they are made.
    await until(
      () => Promise.resolve(settingWrites.filter((w) => w.includes('"cadence":"monthly"')).length),
      (n) => n >= 1,
    ); // the cadence edit
    const before = settingWrites.length;
    await page.clock.pauseAt(Date.now() + 1_000);
    await choose(page, "Goal", "Improve AI citability");
    await page.getByRole("radio", { name: "Desktop" }).click();
    await choose(page, "URL limit", "Up to 5,000 URLs");
    await page.getByRole("button", { name: /^Schema & Structured Data/ }).click();
    await page.getByRole("button", { name: /^Competitor Gap/ }).click();
    await page.getByRole("tab", { name: "Authority" }).click();
    await wait_for_text(page, "Topics and SERP features competitors own");
    await page.clock.resume();
    const saved = await until(
      () => api<{ autopilotProjects?: Record<string, Record<string, unknown>> }>("GET", "/settings"),
      (s) => s.autopilotProjects?.[projectId]?.category === "authority",
    );
    expect(saved.autopilotProjects![projectId]).toMatchObject({
      goal: "Improve AI citability",
      device: "desktop",
      limit: "5000",
      cadence: "monthly",
      category: "authority",
      analyzers: ["technical", "vitals", "content", "keywords", "aeo", "links", "schema", "competitors"],
    });
    // The page's request event for that write can reach this process after
    // the stored settings do: wait until it has been seen too.
    await until(
      () => Promise.resolve(settingWrites.slice(before)),
      (writes) => writes.some((w) => w.includes('"category":"authority"')),
    );
    expect(settingWrites.length - before).toBe(1);
    expect(JSON.parse(settingWrites.at(-1)!)).toMatchObject({ gscProperty: GSC_PROPERTY });
    await wait_for_text(page, "4–8 min");
    await screenshot(page, "autopilot settings edited");

    // The approval queue: approve, publish, then the two measurements.
    const [first] = await api<Recommendation[]>("GET", `/autopilot/recommendations?projectId=${projectId}`);
    const item = page.getByRole("listitem", { name: first.title, exact: true });
    await item.getByRole("button", { name: "Approve" }).click();
    await wait_for_text(page, "Approved. An editable review document was created in Content.");
    await item.getByRole("button", { name: "Publish as draft" }).click();
    await wait_for_text(page, "CMS draft published after approval. A 14-day measurement window is scheduled.");
    await item.getByRole("button", { name: "Measure outcome" }).click();
    await wait_for_text(page, "14-day outcome saved. Final measurement scheduled in 14 days.");
    await screenshot(page, "autopilot measured once");
    await item.getByRole("button", { name: "Measure outcome" }).click();
    await wait_for_text(page, "28-day outcome saved. Recommendation cycle complete.");
    const done = (await api<Recommendation[]>("GET", `/autopilot/recommendations?projectId=${projectId}`)).find((r) => r.id === first.id)!;
    expect(done.status).toBe("complete");
    // The notice can show before the queue is read again: wait for the item's new state.
    await expect.poll(() => item.getByRole("button", { name: "Measure outcome" }).count()).toBe(0);

    // A scheduled run leaves a cron report: it shows in past reports and the
    // run history (the reports are polled), opens as an action plan and exports.
    const schedule = await api<Schedule>("POST", "/schedules", {
      projectId: Number(projectId),
      name: "SEO Autopilot full audit",
      cadence: "weekly",
      action: "seo-autopilot",
    });
    await api("POST", `/schedules/${schedule.id}/run`);
    const [report] = await api<{ id: number; name: string; content: string }[]>("GET", `/reports?projectId=${projectId}`);
    await page.getByRole("button", { name: `Open action plan: ${report.name}` }).waitFor({ timeout: STATE_TIMEOUT });
    const day = report.name.replace("SEO Autopilot cron — ", "");
    await page.getByRole("button", { name: `Export report: ${day}` }).click();
    await wait_for_text(page, /Export completed successfully — saved to /);
    const file = readdirSync(exportDir()).find((f) => f.endsWith(`seo-autopilot-${report.id}.html`));
    expect(file).toBeTruthy();
    expect(readFileSync(path.join(exportDir(), file!), "utf8")).toBe(report.content);
    await screenshot(page, "autopilot run history");

    await page.getByRole("button", { name: `Open action plan: ${report.name}` }).click();
    await wait_for_text(page, "4 evidence-backed action groups");
    await wait_for_text(page, "Rewrite titles under <30 characters");
    await wait_for_text(page, /URLs? analyzed · 100% source coverage · goal: Improve AI citability · desktop/);
    const brief = page.getByText(/^Implementation brief: validate a representative sample/);
    await expect.poll(() => brief.count()).toBe(4);
    await screenshot(page, "autopilot action plan");
    expect(await contrast_violations(page)).toEqual([]);

    // The keyword finding's evidence lives in SEO Opportunities.
    await page.getByRole("listitem").filter({ hasText: "Strengthen pages ranking in positions 5–30" }).getByRole("button", { name: "Open evidence" }).click();
    await page.locator('.sidebar .nav-item[aria-current="page"][title="SEO Opportunities"]').waitFor();
    expect(log).toEqual([]);
    await context.close();
  });
});
