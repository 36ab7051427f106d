// The complete SEO analysis and the Requirements view in real Chromium,
// served by a real `pellark --headless`, against the gateway stand-in, a
// crawl of the local test site and a real local Lighthouse audit.
import type { Browser, BrowserContext, Page, Request } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CrawlSummary } from "../src/records";
import {
  type App,
  type Gateway,
  command_value,
  contrast_violations,
  gateway_api as harness_gateway_api,
  new_context,
  open_signed_in,
  screenshot,
  STATE_TIMEOUT,
  wait_for_text,
  watch_console,
  crawl_and_wait,
  start_stack,
  type Stack,
} from "./harness";
import { serve_test_site, type TestSite } from "./test_site";

let stack: Stack<TestSite>;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;

const invoke = <T>(command: string, args: Record<string, unknown> = {}) => command_value<T>(app, command, args);
const gateway_api = <T>(method: string, route: string, body?: unknown) => harness_gateway_api<T>(gateway, token, method, route, body);

beforeAll(async () => {
  stack = await start_stack("pipeline", { gateway_host: "127.0.40.1", site: () => serve_test_site("127.0.40.2"), project: { name: "Pipeline site" } });
  ({ gateway, site, app, browser, token, projectId } = stack);
  // Search Console and Analytics connected, with the project's properties
  // (the page keeps the account's settings in step with them).
  await gateway.control("/google", { email: "demo@pellark.test", gsc: true, ga4: true });
  const properties = { gscProperty: `${site.origin}/`, ga4Property: "properties/4200" };
  await invoke("save_project_google_properties", { projectId, ...properties });
  const settings = await gateway_api<Record<string, unknown>>("GET", "/settings");
  await gateway_api("PUT", "/settings", { ...settings, ...properties });
  await gateway_api("POST", "/visibility/prompts", { projectId: stack.project.id, prompt: "best pipeline site", engines: ["openai"] });

  await crawl_and_wait(app, projectId, `${site.origin}/`);
});

afterAll(async () => {
  expect(await stack?.stop()).toBe(0);
});

let context: BrowserContext;
async function open_page(): Promise<{ page: Page; log: string[] }> {
  context = await new_context(browser);
  const page = await open_signed_in(context, app, token);
  return { page, log: watch_console(page) };
}

const nav = (page: Page, view: string) => page.getByRole("complementary", { name: "Navigation" }).getByRole("button", { name: view, exact: true }).click();

// The findings batches the page sends to the core, as sent.
function watch_syncs(page: Page): { source: string; name: string; urls: string[] }[][] {
  const batches: { source: string; name: string; urls: string[] }[][] = [];
  page.on("request", (request: Request) => {
    if (request.url().endsWith("/invoke/sync_analysis_findings")) batches.push((request.postDataJSON() as { findings: never[] }).findings);
  });
  return batches;
}

describe("complete SEO analysis", () => {
  it("runs from the Overview to 100 %, files every class and posts its report", async () => {
    const { page, log } = await open_page();
    const batches = watch_syncs(page);
    await wait_for_text(page, "SITE OVERVIEW");
    await wait_for_text(page, "Pipeline site");
    await page.getByRole("button", { name: "Run analysis" }).click();
    await wait_for_text(page, "Analysis running…");
    await screenshot(page, "complete analysis running");
    // A real Lighthouse audit runs inside: allow it the time of a slow machine.
    await page.getByText(/^(AI|Standard) analysis complete/).waitFor({ timeout: 4 * STATE_TIMEOUT });
    await expect.poll(() => page.getByRole("progressbar", { name: "Complete SEO analysis" }).getAttribute("aria-valuenow")).toBe("100");
    await screenshot(page, "complete analysis finished");

    const sources = [...new Set(batches.flat().map((f) => f.source))];
    for (const source of ["Audit Rules · API", "Requirements", "Performance", "Cannibalization", "Algorithm Monitor", "Agent Readiness"])
      expect(sources).toContain(source);
    expect(sources.some((s) => s.startsWith("AI · "))).toBe(true);
    const agents = batches.flat().filter((f) => f.source === "Agent Readiness");
    expect(agents.find((f) => f.name.endsWith("/llms.txt"))?.urls).toEqual([`${site.origin}/llms.txt`]);

    // The core keeps them as issue groups of their classes.
    const [newest] = await invoke<CrawlSummary[]>("list_crawls", { projectId });
    const classes = new Set(newest.issueGroups.map((g) => g.issueClass));
    for (const c of ["Audit Rules · API", "Cannibalization", "Agent Readiness"]) expect(classes).toContain(c);
    expect([...classes].some((c) => c.startsWith("AI · "))).toBe(true);

    // The report is in Reports.
    const reports = await gateway_api<{ name: string; content: string }[]>("GET", `/reports?projectId=${projectId}`);
    const report = reports.find((r) => r.name.startsWith("Complete SEO Analysis — "));
    expect(report?.content).toContain("Complete SEO Analysis — Pipeline site");
    expect(report?.content).not.toContain("<img src=x");
    await nav(page, "Reports");
    await wait_for_text(page, "Complete SEO Analysis — ");
    await screenshot(page, "reports after the analysis");

    // The visibility prompt of the project ran.
    expect((await gateway_api<unknown[]>("GET", `/visibility/results?projectId=${projectId}`)).length).toBeGreaterThan(0);

    // The groups in AI Analysis, with their classes.
    await nav(page, "AI Analysis");
    await wait_for_text(page, "Optimization backlog");
    await wait_for_text(page, "Audit Rules · API");
    await screenshot(page, "ai analysis after the complete analysis");
    // Each class is found by its name; AI classes show without their prefix.
    // The stand-in's simulated movement follows the site's address (its port
    // varies) and the date: "Review negative URL movement" names pages and is
    // kept, "No confirmed negative URL impact" names none and only clears its class.
    const review = batches
      .flat()
      .filter((f) => f.source === "Algorithm Monitor")
      .pop();
    const moved = (review?.urls.length ?? 0) > 0;
    expect(review?.name).toMatch(moved ? /^Review negative URL movement during / : /^No confirmed negative URL impact during /);
    expect(classes.has("Algorithm Monitor")).toBe(moved);
    for (const [query, label] of [
      ["Review cannibalization", "Cannibalization"],
      ...(moved ? [["negative URL", "Algorithm Monitor"]] : []),
      ["Missing agent-readable resource", "Agent Readiness"],
      ["Create a page for", "Content Strategy"],
    ]) {
      await page.getByPlaceholder("Search issues…").fill(query);
      await expect.poll(() => page.getByRole("row").filter({ hasText: query }).first().textContent()).toContain(label);
    }
    await screenshot(page, "ai analysis, a search for an AI class");
    expect(await contrast_violations(page)).toEqual([]);
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });
});

describe("cancelling the complete analysis", () => {
  it("stops a run from the Overview: no report, nothing filed after it", async () => {
    const { page, log } = await open_page();
    const batches = watch_syncs(page);
    const before = (await gateway_api<unknown[]>("GET", `/reports?projectId=${projectId}`)).length;
    // The Lighthouse audit is held until Cancel has been pressed, so that the
    // cancel lands while a step is under way however fast the steps go.
    let release_audit = () => {};
    const audit_held = new Promise<void>((resolve) => {
      release_audit = resolve;
    });
    await page.route("**/invoke/run_local_lighthouse", async (route) => {
      await audit_held;
      await route.continue().catch(() => undefined);
    });
    await wait_for_text(page, "SITE OVERVIEW");
    await wait_for_text(page, "Pipeline site");
    await page.getByRole("button", { name: "Run analysis" }).click();
    await wait_for_text(page, "Analysis running…");
    await wait_for_text(page, "Running local Lighthouse performance analysis…");
    await screenshot(page, "complete analysis running, with Cancel");
    await page.getByRole("button", { name: "Cancel" }).click();
    await wait_for_text(page, "Cancelling analysis…");
    release_audit();
    // The step under way (the audit) ends first; no step starts after it.
    await page.getByText("Analysis cancelled").waitFor({ timeout: 4 * STATE_TIMEOUT });
    await screenshot(page, "complete analysis cancelled");
    await expect.poll(() => page.getByRole("progressbar", { name: "Complete SEO analysis" }).getAttribute("aria-valuenow")).toBe("68");
    await expect.poll(() => page.getByRole("button", { name: "Run analysis" }).isEnabled()).toBe(true);
    await expect.poll(() => page.getByRole("button", { name: "Cancel" }).count()).toBe(0);
    expect((await gateway_api<unknown[]>("GET", `/reports?projectId=${projectId}`)).length).toBe(before);
    expect(batches.flat().map((f) => f.source)).not.toContain("Agent Readiness");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });
});

describe("Requirements", () => {
  it("shows the cards and files the twelve once, not again on reopening", async () => {
    const { page, log } = await open_page();
    const batches = watch_syncs(page);
    await wait_for_text(page, "SITE OVERVIEW");
    await nav(page, "Requirements");
    await wait_for_text(page, "Requirements Engine");
    await wait_for_text(page, "URL checks passed");
    await wait_for_text(page, "Indexer access");
    await expect.poll(() => batches.length).toBe(1);
    expect(batches[0].slice(0, 12).map((f) => f.source)).toEqual(Array(12).fill("Requirements"));
    const summary = await invoke<{ urlCount: number; results: { name: string; urls: string[] }[] }>("load_requirements_summary", { projectId });
    const failed = summary.results.filter((r) => r.urls.length > 0).length;
    await expect.poll(() => page.locator(".rq-figure .figure").first().textContent()).toBe(`${Math.round((1 - failed / 12) * 100)}%`);
    await screenshot(page, "requirements");
    expect(await contrast_violations(page)).toEqual([]);

    const first = page.getByRole("button", { name: /\d+ affected/ }).first();
    await first.click();
    await wait_for_text(page, "Affected URLs");
    await wait_for_text(page, /Showing \d+ of \d+/);
    await screenshot(page, "requirements, affected URLs");

    await nav(page, "Overview");
    await wait_for_text(page, "SITE OVERVIEW");
    await nav(page, "Requirements");
    await wait_for_text(page, "URL checks passed");
    await wait_for_text(page, "Indexer access");
    // Longer than the quiet period: nothing more is filed.
    await page.waitForTimeout(2000);
    expect(batches).toHaveLength(1);
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });
});
