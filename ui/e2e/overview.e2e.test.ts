// Overview and AI Analysis in real Chromium, served by a real
// `pellark --headless`, against the gateway stand-in and two crawls of the
// local test site made through the core's commands.
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { gateway_api as harness_gateway_api, new_context, crawl_and_wait, start_stack, type Stack } from "./harness";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CrawlSummary } from "../src/records";
import { health_verdict, site_health_score } from "../src/views/overview/health";
import {
  type App,
  type Gateway,
  STATE_TIMEOUT,
  contrast_violations,
  command_value,
  VIEWPORT,
  open_signed_in,
  screenshot,
  wait_for_text,
  watch_console,
} from "./harness";
import { serve_test_site, type TestSite } from "./test_site";

let stack: Stack<TestSite>;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;

// The command envelope of the headless host: {ok, value} or {ok: false, error}.
function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return command_value<T>(app, command, args);
}

function gateway_api<T>(method: string, route: string, body?: unknown): Promise<T> {
  return harness_gateway_api<T>(gateway, token, method, route, body);
}

async function crawl(): Promise<void> {
  await crawl_and_wait(app, projectId, `${site.origin}/`);
}

beforeAll(async () => {
  stack = await start_stack("overview", { gateway_host: "127.0.23.1", site: () => serve_test_site("127.0.23.2"), project: { name: "Test site" } });
  ({ gateway, site, app, browser, token, projectId } = stack);
  await crawl();
  // The second crawl sees one page mended: a finding is no longer observed.
  site.pages["/no-description"] = site.pages["/no-description"].replace("</head>", '<meta name="description" content="Now described"></head>');
  await crawl();
});

afterAll(async () => {
  expect(await stack?.stop()).toBe(0);
});

let context: BrowserContext;
async function open_page(): Promise<{ page: Page; log: string[] }> {
  // The stand-in signs with a CA of its own (loopback only).
  context = await new_context(browser);
  const page = await open_signed_in(context, app, token);
  const log = watch_console(page);
  return { page, log };
}

const row_of = (page: Page, text: string) => page.getByRole("row").filter({ hasText: text });

describe("Overview", () => {
  it("shows the site-health score with its verdict, the explanation and the priority issues", async () => {
    const crawls = await invoke<CrawlSummary[]>("list_crawls", { projectId });
    const expected = site_health_score(crawls[0]);
    expect(expected).not.toBeNull();
    const { page, log } = await open_page();
    await wait_for_text(page, "SITE OVERVIEW");
    await wait_for_text(page, "Test site");
    await expect.poll(() => page.getByTestId("health-score").textContent()).toBe(String(expected));
    await expect.poll(() => page.getByTestId("health-verdict").textContent()).toBe(health_verdict(crawls[0], expected));
    await expect.poll(() => page.getByTestId("health-verdict").textContent()).toBe("Action required");
    const change = expected! - site_health_score(crawls[1])!;
    await wait_for_text(page, `${change > 0 ? "+" : ""}${change.toFixed(1)} points vs previous`);
    // Without a Search Console property the cards stay empty.
    await wait_for_text(page, "Project selected");
    await expect.poll(() => page.getByText("No daily Search Console data for this period.").count()).toBe(1);
    await expect.poll(() => page.locator(".ov-metric .figure").allTextContents()).toEqual(["—", "—", "—", "—"]);
    await screenshot(page, "overview");
    expect(await contrast_violations(page)).toEqual([]);

    await page.getByRole("button", { name: "View details" }).click();
    await wait_for_text(page, "How Site Health is calculated");
    await wait_for_text(page, /of 35 crawled URLs have findings/);
    await wait_for_text(page, /Compared with crawl from/);
    await screenshot(page, "how site health is calculated");

    const priority = page.getByRole("region", { name: "Priority issues" });
    await priority.scrollIntoViewIfNeeded();
    const first = priority.locator(".ov-issue").first();
    await expect.poll(() => first.locator(".ov-issue-title").textContent()).toBe("Non-self canonical");
    await expect.poll(() => first.textContent()).toMatch(/Critical · High impact · 1 affected URL(?!s)/);
    await expect.poll(() => first.textContent()).toContain("Same URL count");
    await priority.getByRole("button", { name: /^Critical/ }).click();
    await first.locator(".ov-issue-head").click();
    await wait_for_text(page, "Also present in crawl from", 5000);
    await screenshot(page, "priority issues, critical");

    await page.setViewportSize({ width: 1240, height: 900 });
    await page.evaluate(() => document.querySelector("main")?.scrollTo(0, 0));
    await screenshot(page, "overview at the minimum size");

    // "View all issues" hands the category and the scroll request to AI Analysis.
    await priority.getByRole("button", { name: "View all issues" }).click();
    await wait_for_text(page, "Optimization backlog");
    expect(await page.evaluate(() => [sessionStorage.getItem("analysis-category-filter"), sessionStorage.getItem("analysis-scroll-to-list")])).toEqual([
      null,
      null,
    ]);
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });

  it("shows Search Console figures for the project's property", async () => {
    await gateway.control("/google", { email: "demo@pellark.test", gsc: true, ga4: false });
    await invoke("save_project_google_properties", { projectId, gscProperty: `${site.origin}/`, ga4Property: "" });
    await gateway_api("POST", "/reports", { projectId: Number(projectId), name: "Technical audit", content: "<h1>Audit</h1>" });
    const { page } = await open_page();
    await wait_for_text(page, "GSC connected");
    await wait_for_text(page, "vs previous");
    await expect.poll(() => page.locator(".ov-metric .figure").first().textContent()).not.toBe("—");
    await page.getByRole("region", { name: "Organic search performance" }).scrollIntoViewIfNeeded();
    await page.locator(".ov-hit").nth(10).hover();
    await wait_for_text(page, /Previous \(\d{4}-\d{2}-\d{2}\)/);
    await screenshot(page, "search console");

    // Keywords, their position distribution and the project's reports.
    const keywords = page.getByRole("region", { name: "Top keywords" });
    await keywords.scrollIntoViewIfNeeded();
    await expect.poll(() => keywords.locator("tbody tr").count()).toBe(5);
    await page.getByRole("button", { name: "Keyword position distribution" }).click();
    await wait_for_text(page, "Positions 4–10");
    await wait_for_text(page, "Report status: ready");
    await page.getByRole("region", { name: "Recent activity" }).scrollIntoViewIfNeeded();
    await screenshot(page, "keywords and activity");

    await invoke("save_project_google_properties", { projectId, gscProperty: "", ga4Property: "" });
    await context.close();
  });
});

describe("AI Analysis", () => {
  async function open_analysis(): Promise<Page> {
    const { page } = await open_page();
    await wait_for_text(page, "SITE OVERVIEW");
    await page.getByRole("complementary", { name: "Navigation" }).getByRole("button", { name: "AI Analysis" }).click();
    await wait_for_text(page, "Optimization backlog");
    return page;
  }

  it("lists the backlog with its counts; ignore, find it under Ignored, restore", async () => {
    const crawls = await invoke<CrawlSummary[]>("list_crawls", { projectId });
    const groups = crawls[0].issueGroups;
    const page = await open_analysis();
    await wait_for_text(page, `${groups.length} active · 0 ignored`);
    await wait_for_text(page, "EVIDENCE-BASED PRIORITIZATION");
    await page.setViewportSize({ width: 1240, height: 900 });
    await screenshot(page, "backlog at the minimum size");
    await page.setViewportSize(VIEWPORT);
    await screenshot(page, "optimization backlog");
    expect(await contrast_violations(page)).toEqual([]);

    await row_of(page, "Non-self canonical").getByRole("button", { name: "Ignore issue" }).click();
    await wait_for_text(page, "Issue ignored and removed from the dashboard.");
    await wait_for_text(page, `${groups.length - 1} active · 1 ignored`);
    expect(await row_of(page, "Non-self canonical").count()).toBe(0);
    await screenshot(page, "issue ignored");

    await page.getByRole("combobox", { name: "Status" }).click();
    await page.getByRole("option", { name: "Ignored" }).click();
    await wait_for_text(page, "Status: Ignored");
    await expect.poll(() => row_of(page, "Non-self canonical").count()).toBe(1);
    await screenshot(page, "ignored filter");
    await row_of(page, "Non-self canonical").getByRole("button", { name: "Restore issue" }).click();
    await wait_for_text(page, "Issue restored to the active backlog.");
    await wait_for_text(page, `${groups.length} active · 0 ignored`);

    await page.getByRole("button", { name: "Clear all" }).click();
    await row_of(page, "Non-self canonical").getByRole("button", { name: "Export issue" }).click();
    await page.getByRole("menu", { name: "Export issue" }).waitFor();
    await screenshot(page, "export issue menu");
    await page.keyboard.press("Escape");
    await row_of(page, "Non-self canonical").getByRole("button", { name: "Fix instructions" }).click();
    await wait_for_text(page, "FIX EXAMPLE · Canonicals");
    await wait_for_text(page, '<link rel="canonical" href="https://example.com/preferred-page">');
    await screenshot(page, "fix instructions");
    await page.getByRole("button", { name: "Close" }).click();

    // "Export all" as a stand-alone report into the project's export folder.
    const folder = mkdtempSync(path.join(tmpdir(), "overview-export-"));
    await invoke("save_project_export_settings", { projectId, saveToDirectory: true, directory: folder });
    await page.getByRole("button", { name: "Export all" }).click();
    await page.getByRole("menuitem", { name: "HTML" }).click();
    await wait_for_text(page, "Export completed successfully — saved to");
    const [file] = readdirSync(folder);
    expect(file).toBe(`test-site-ai-analysis-complete-${new Date().toISOString().slice(0, 10)}.html`);
    const report = readFileSync(path.join(folder, file), "utf8");
    expect(report).toContain("AI Analysis – complete SEO issue report");
    expect(report).toContain(`href="${site.origin}/canonical-other"`);
    expect(report).not.toMatch(/<script|<img/i);
    await context.close();
  });

  it("rechecks a group after its page is fixed: Fixed", async () => {
    const page = await open_analysis();
    await page.getByRole("searchbox", { name: "Search" }).fill("Missing H1");
    const row = row_of(page, "Missing H1");
    await expect.poll(() => row.count()).toBe(1);
    site.pages["/no-h1"] = site.pages["/no-h1"].replace("<body>", "<body><h1>A heading at last</h1>");
    await row.getByRole("button", { name: "Recheck" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("LIVE URL RETEST · H1").waitFor();
    await dialog.getByText("HTTP 200 · The issue was not found in fresh crawl evidence.").waitFor();
    await expect.poll(() => dialog.getByTestId("retest-fixed").textContent()).toBe("1");
    await dialog.getByRole("button", { name: "Run again" }).waitFor();
    expect(await dialog.getByText("Not fixed globally").count()).toBe(0);
    await screenshot(page, "recheck fixed");
    expect(await contrast_violations(page)).toEqual([]);
    await dialog.getByRole("button", { name: "Close" }).first().click();
    // Finalising rebuilt the groups: the mended page no longer makes one.
    await expect.poll(() => row_of(page, "Missing H1").count()).toBe(0);
    const crawls = await invoke<CrawlSummary[]>("list_crawls", { projectId });
    expect(crawls[0].issueGroups.some((g) => g.id === "H1::Missing H1")).toBe(false);
    await context.close();
  });

  it("opens the affected pages in Site Crawl with the Issue Pages filter", async () => {
    const page = await open_analysis();
    // Record the hand-over writes: the receiving view may consume the keys at once.
    await page.evaluate(() => {
      const writes: [string, string][] = [];
      (window as unknown as { handover: [string, string][] }).handover = writes;
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key: string, value: string) {
        if (this === sessionStorage) writes.push([key, value]);
        return set.call(this, key, value);
      };
    });
    await page.getByRole("searchbox", { name: "Search" }).fill("Thin content");
    await row_of(page, "Thin content").getByRole("button", { name: "Open affected pages" }).click();
    await page.getByRole("main", { name: "Site Crawl" }).waitFor();
    expect(await page.evaluate(() => (window as unknown as { handover: [string, string][] }).handover)).toEqual([
      ["crawl-review-tab", "Issue Pages"],
      ["crawl-review-issue", "Content: Thin content"],
    ]);
    await screenshot(page, "site crawl hand-over");
    await context.close();
  });
});

describe("a site that cannot be reached", () => {
  it("fails its crawl job with the reason, stores no crawl and leaves the Overview as it was", async () => {
    const before = await invoke<CrawlSummary[]>("list_crawls", { projectId });
    const score = site_health_score(before[0]);
    // Nothing listens on this address: the site is down.
    const down = "http://127.0.23.3:9/";
    await invoke("start_crawl_job", { projectId, startUrl: down, limit: 100, options: null });
    let job = { state: "running", error: null as string | null, crawlId: null as number | null };
    for (const deadline = Date.now() + STATE_TIMEOUT; Date.now() < deadline && (job.state === "running" || job.state === "paused");) {
      await new Promise((r) => setTimeout(r, 200));
      job = await invoke("get_crawl_job", { projectId });
    }
    expect(job).toMatchObject({ state: "failed", crawlId: null, error: `Could not reach ${down}: the connection was refused (is the site running?)` });
    const after = await invoke<CrawlSummary[]>("list_crawls", { projectId });
    expect(after.map((c) => c.id)).toEqual(before.map((c) => c.id));

    const { page, log } = await open_page();
    await wait_for_text(page, "SITE OVERVIEW");
    await expect.poll(() => page.getByTestId("health-score").textContent()).toBe(String(score));
    await screenshot(page, "overview after a crawl of a site that is down");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });
});
