// The crawl review of the Site Crawl view in real Chromium against a real
// `pellark --headless`: the local test site crawled twice with a change in
// between, then tabs, issue filters, segments, the URL inspector (incoming
// links from the core's link index), the comparison and the exports (read a
// page at a time, never the whole crawl at once) and a hostile page title
// shown as text.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { gateway_api, new_context, crawl_and_wait } from "./harness";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  contrast_violations,
  finish_onboarding,
  gateway_login,
  invoke,
  launch_browser,
  open_signed_in,
  screenshot,
  start_app,
  start_gateway,
  wait_for_text,
  watch_console,
} from "./harness";
import { HOSTILE_TITLE, serve_test_site, type TestSite } from "./test_site";

const GATEWAY_HOST = "127.0.22.1";
const SITE_HOST = "127.0.22.2";

let dir: string;
let exportDir: string;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let log: string[];
let projectId: string;
const invoked: string[] = []; // the commands the page sent, with their arguments

function api<T>(token: string, method: string, route: string, body?: unknown): Promise<T> {
  return gateway_api<T>(gateway, token, method, route, body);
}

async function crawl(): Promise<void> {
  await crawl_and_wait(app, projectId, `${site.origin}/`, 0, { concurrency: 4 });
}

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-review-e2e-"));
  exportDir = path.join(dir, "exports");
  gateway = await start_gateway(dir, GATEWAY_HOST);
  site = await serve_test_site(SITE_HOST);
  [app, browser] = await Promise.all([
    start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca, ALLOW_PRIVATE_OUTBOUND: "true" }),
    launch_browser(),
  ]);
  const token = await gateway_login(gateway);
  const [project] = await api<{ id: number }[]>(token, "GET", "/projects");
  projectId = String(project.id);
  await api(token, "PUT", `/projects/${projectId}`, { domain: site.origin });
  await finish_onboarding(app, gateway, token, projectId);
  await invoke(app, "save_project_export_settings", { projectId, saveToDirectory: true, directory: exportDir });

  await crawl();
  // Between the crawls: /about gets a new title, /fresh replaces the link to the last post.
  site.pages["/about"] = site.pages["/about"].replace("<title>About us</title>", "<title>About the team</title>");
  site.pages["/fresh"] = site.pages["/about"].replace("About the team", "Fresh page");
  site.pages["/"] = site.pages["/"].replace('<a href="/blog/post-20">/blog/post-20</a>', '<a href="/fresh">/fresh</a>');
  await crawl();
  await invoke(app, "save_crawl_segment", { projectId, name: "Status code", field: "status", operator: "range", value: "200-299" });

  context = await new_context(browser);
  await context.addInitScript(() => localStorage.setItem("pellark-active-view", "Site Crawl"));
  page = await open_signed_in(context, app, token);
  log = watch_console(page);
  page.on("request", (request) => {
    const command = /\/invoke\/([a-z_]+)$/.exec(new URL(request.url()).pathname)?.[1];
    if (command) invoked.push(`${command} ${request.postData() ?? ""}`);
  });
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await app?.stop();
  await site?.close();
  gateway?.stop();
  rmSync(dir, { recursive: true, force: true });
});

const table = () => page.getByRole("region", { name: "Crawl results" });
const cells = (column: number) => table().locator(`tbody tr td:nth-child(${column})`).allTextContents();

async function choose(select: string, option: string | RegExp): Promise<void> {
  await page.getByRole("combobox", { name: select }).click();
  await page.getByRole("option", { name: option }).click();
}

async function search(text: string): Promise<void> {
  await table().getByRole("searchbox").fill(text);
  await page.waitForFunction(
    (t) => [...document.querySelectorAll("[aria-label='Crawl results'] tbody tr td:first-child")].every((td) => td.textContent!.includes(t)),
    text,
  );
}

describe("crawl review", () => {
  it("shows the newest crawl with headline counts, the 24 tabs and the first page", async () => {
    await wait_for_text(page, "URLs crawled");
    await page.waitForFunction(() => document.querySelectorAll("[aria-label='Crawl results'] tbody tr").length === 10);
    const tabs = page.getByRole("tab");
    await expect.poll(() => tabs.count()).toBe(24);
    await expect.poll(() => tabs.nth(0).textContent()).toMatch(/^Internal \d+/);
    await expect.poll(() => tabs.nth(23).textContent()).toMatch(/^Custom Extraction 0/);
    await expect.poll(() => table().textContent()).toMatch(/1–10 of \d+/);
    await screenshot(page, "newest crawl");
    expect(await contrast_violations(page)).toEqual([]);

    await page.getByRole("button", { name: "Next page" }).click();
    await wait_for_text(page, /11–20 of/);
    await page.getByRole("button", { name: "Sort by Words" }).click();
    await wait_for_text(page, /^1–10 of/);
    // The rows of the sorted page arrive after the counter has moved back to the first page.
    await expect
      .poll(
        async () => {
          const words = (await cells(5)).map(Number);
          return words.length === 10 && words.every((value, i) => i === 0 || words[i - 1] <= value);
        },
        { timeout: 30_000 },
      )
      .toBe(true);
  });

  it("breaks the H1 tab down by issue label and filters by one", async () => {
    await page.getByRole("tab", { name: /^H1 / }).click();
    const breakdown = page.getByRole("region", { name: "Issue breakdown" });
    await breakdown.getByText(/\d+ URLs? with issues/).waitFor();
    await expect.poll(() => breakdown.textContent()).toMatch(/\d+ issue types? detected/);
    const labels = breakdown.getByRole("button");
    await expect.poll(() => labels.first().textContent()).toMatch(/^All issues \d+/);
    await expect.poll(() => labels.count()).toBeGreaterThan(1);
    await expect.poll(() => page.getByRole("tab", { name: /^H1 / }).textContent()).toMatch(/\d+ URLs? with issues/);
    await screenshot(page, "H1 tab with issue labels");

    const second = labels.nth(1);
    const [, count] = /(\d+)$/.exec((await second.textContent())!.trim())!;
    await second.click();
    await wait_for_text(page, new RegExp(`of ${count}$`));
    await expect.poll(() => second.getAttribute("aria-pressed")).toBe("true");
    await screenshot(page, "H1 filtered by one label");
  });

  it("narrows rows with the HTML-only segment and a saved status range", async () => {
    await page.getByRole("tab", { name: /^Internal / }).click();
    await search("old-page");
    await expect.poll(() => cells(2)).toEqual(["301"]);
    await choose("Crawl segment", "HTML only");
    await wait_for_text(page, "No results in Internal.");
    await screenshot(page, "segment HTML only");

    await choose("Crawl segment", "All resources");
    await wait_for_text(page, /^1–1 of 1$/);
    await choose("Crawl segment", /^Status code/);
    // A saved segment filters the page received: the foot says so.
    await wait_for_text(page, "No row of this page matches the segment.");
    await wait_for_text(page, "0 of the 1 row of this page match the segment (row 1 of 1)");
    await screenshot(page, "saved segment status 200-299 hides the redirect");
    await search("about");
    await expect.poll(async () => (await cells(2)).every((s) => s === "200")).toBe(true);
    await choose("Crawl segment", "All resources");
  });

  it("inspects a redirected URL: live fetch, redirect chain, issues, links and source HTML as text", async () => {
    await search("old-page");
    // Hold the live fetch back a little so its waiting text can be seen.
    await page.route("**/invoke/inspect_url_html", async (route) => {
      await new Promise((r) => setTimeout(r, 1200));
      await route.continue();
    });
    await table().locator("tbody tr").first().click();
    const inspector = page.getByRole("dialog");
    await inspector.getByText("URL DETAIL INSPECTOR").waitFor();
    await inspector.getByText("Fetching live HTML and redirect chain…").waitFor();
    await screenshot(page, "inspector fetching");
    await inspector.getByText("Redirect chain (2)").waitFor();
    await expect.poll(() => inspector.textContent()).toMatch(/Issues \(\d+\)/);
    await expect.poll(() => inspector.textContent()).toContain("HTTP status 301");
    await expect.poll(() => inspector.textContent()).toContain("Incoming links (1)");
    await expect.poll(() => inspector.textContent()).toContain(`301 · ${site.origin}/old-page → /about`);
    // The crawled page's own address is http: the opener takes https only.
    await expect.poll(() => inspector.getByText("(only https addresses can be opened from Pellark)").count()).toBe(1);
    await screenshot(page, "inspector details");
    expect(await contrast_violations(page)).toEqual([]);

    await inspector.getByRole("tab", { name: "Source HTML" }).click();
    const source = inspector.getByLabel("Source HTML");
    await expect.poll(() => source.textContent()).toContain("<title>About the team</title>");
    expect(await source.evaluate((el) => el.children.length)).toBe(0);
    await screenshot(page, "inspector source HTML");
    await page.unroute("**/invoke/inspect_url_html");
    await inspector.getByRole("button", { name: "Close inspector" }).click();
    await inspector.waitFor({ state: "detached" });
  });

  it("shows a hostile title as text and runs nothing", async () => {
    await search("hostile");
    await expect.poll(() => cells(4)).toEqual([HOSTILE_TITLE]);
    await table().locator("tbody tr").first().click();
    const inspector = page.getByRole("dialog");
    await inspector.getByRole("heading", { name: HOSTILE_TITLE }).waitFor();
    await inspector.getByText(/Redirect chain \(1\)/).waitFor();
    await screenshot(page, "hostile title as text");
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await page.locator("img[src='x']").count()).toBe(0);
    await page.keyboard.press("Escape");
    await inspector.waitFor({ state: "detached" });
  });

  it("lists the pages linking to the home page from the core's link index", async () => {
    const [newest] = ((await invoke(app, "list_crawl_views", { projectId })) as { value: { id: number }[] }).value;
    const rows = ((await invoke(app, "load_crawl", { crawlId: newest.id })) as { value: { url: string; outgoingUrls: string[] }[] }).value;
    // The home page's own address ends in "/"; the links to it may not.
    const linking = rows.filter((r) => r.outgoingUrls.some((u) => u.replace(/\/+$/, "") === site.origin)).map((r) => r.url);
    expect(linking.length).toBeGreaterThan(20);
    await table().getByRole("searchbox").fill("Home of the test site");
    await expect.poll(() => cells(1)).toEqual([`${site.origin}/`]);
    await table().locator("tbody tr").first().click();
    const inspector = page.getByRole("dialog");
    const section = inspector.getByRole("region", { name: `Incoming links (${linking.length})` });
    await section.waitFor();
    await expect.poll(async () => (await section.locator("dd").allTextContents()).sort()).toEqual([...linking].sort());
    await section.scrollIntoViewIfNeeded();
    await screenshot(page, "inspector incoming links of the home page");
    expect(invoked.filter((c) => c.startsWith("load_incoming_links ") && c.includes(`"url":"${site.origin}/"`))).toEqual([
      `load_incoming_links ${JSON.stringify({ crawlId: newest.id, url: `${site.origin}/`, offset: 0, limit: 50 })}`,
    ]);
    await page.keyboard.press("Escape");
    await inspector.waitFor({ state: "detached" });
  });

  it("compares with the earlier crawl", async () => {
    await choose("Select baseline", /URLs/);
    const counts = page.getByRole("group", { name: "Compare with an earlier crawl" }).getByRole("status");
    await expect.poll(async () => (await counts.textContent())!.replace(/\s+/g, " ")).toMatch(/^1 Added1 Removed[1-9]\d* Changed$/);
    await screenshot(page, "comparison counts");
  });

  it("writes a CSV export of the current table into the project's export folder", async () => {
    await search("blog/post-1");
    await choose("Bulk export report", "Current table");
    await page.getByRole("button", { name: "Bulk export" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    await wait_for_text(page, /Export completed successfully/);
    await screenshot(page, "csv export written");
    const [file] = readdirSync(exportDir, { recursive: true })
      .map(String)
      .filter((f) => f.endsWith(".csv"));
    expect(path.basename(file)).toMatch(/orvantis-seo-crawl-internal\.csv$/);
    const lines = readFileSync(path.join(exportDir, file), "utf8").split("\n");
    expect(lines[0]).toMatch(/^"URL","Status","Content Type","Title",/);
    expect(lines.slice(1).every((l) => l.includes("/blog/post-1"))).toBe(true);
  });

  it("exports every page of the crawl, read a page at a time", async () => {
    const [newest] = ((await invoke(app, "list_crawl_views", { projectId })) as { value: { urlCount: number }[] }).value;
    await choose("Bulk export report", "All page evidence");
    await page.getByRole("button", { name: "Bulk export" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    const written = () =>
      readdirSync(exportDir, { recursive: true })
        .map(String)
        .filter((f) => f.endsWith("crawl-all-pages.csv"));
    await expect.poll(written, { timeout: 30_000 }).toHaveLength(1);
    await wait_for_text(page, /Export completed successfully/);
    const lines = readFileSync(path.join(exportDir, written()[0]), "utf8").split("\n");
    expect(lines).toHaveLength(newest.urlCount + 1);
    expect(lines[0]).toMatch(/^"URL","Status",/);
    // The whole crawl was never asked for; the export and the comparison read it in pages of 250.
    expect(invoked.filter((c) => c.startsWith("load_crawl "))).toEqual([]);
    expect(invoked.filter((c) => c.startsWith("load_crawl_page ") && c.includes('"limit":250')).length).toBeGreaterThanOrEqual(3);
  });

  it("says when an export kind has no evidence", async () => {
    await choose("Bulk export report", "Custom extractions");
    await choose("Bulk export report", "Image inventory");
    await page.getByRole("button", { name: "Bulk export" }).click();
    await page.getByRole("menuitem", { name: "JSON" }).click();
    await wait_for_text(page, "No evidence is available for the selected images export.");
    await page.getByText("No evidence is available for the selected images export.").scrollIntoViewIfNeeded();
    await screenshot(page, "no evidence for images");
  });

  it("asks before deleting a crawl, and a deleted crawl stays gone when the view is opened again", async () => {
    const history = page.getByRole("combobox", { name: "Crawl history" });
    const headline = () => page.getByRole("group", { name: "Crawl summary" }).locator(".figure").first().textContent();
    const reopen = async () => {
      await page.getByRole("button", { name: "Overview" }).first().click();
      await page.getByRole("region", { name: "Site Crawl" }).waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Site Crawl" }).first().click();
      await wait_for_text(page, "URLs crawled");
    };

    await page.getByRole("button", { name: "Delete selected crawl" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete this crawl?" });
    await dialog.getByText("This cannot be undone.", { exact: false }).waitFor();
    await screenshot(page, "delete crawl confirmation");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => page.getByRole("group", { name: "Compare with an earlier crawl" }).count()).toBe(1);

    await page.getByRole("button", { name: "Delete selected crawl" }).click();
    await dialog.getByRole("button", { name: "Delete crawl" }).click();
    await page.getByRole("group", { name: "Compare with an earlier crawl" }).waitFor({ state: "detached" });
    await search("blog/post-20");
    await expect.poll(() => cells(1)).toEqual([`${site.origin}/blog/post-20`]);
    await screenshot(page, "after deleting the newest crawl");

    // Leaving the view and coming back shows the remaining crawl, not the
    // deleted one its last finished job still names.
    await reopen();
    await expect.poll(async () => (await history.textContent()) ?? "").toMatch(/^\d+ URLs · /);
    const [, count] = /^(\d+) URLs/.exec((await history.textContent())!)!;
    await expect.poll(headline).toBe(count);
    await page.waitForFunction(() => document.querySelectorAll("[aria-label='Crawl results'] tbody tr").length === 10);
    await screenshot(page, "remaining crawl after reopening");

    await page.getByRole("button", { name: "Delete selected crawl" }).click();
    await dialog.getByRole("button", { name: "Delete crawl" }).click();
    await wait_for_text(page, "No saved crawl for this project.");
    await reopen();
    await wait_for_text(page, "No saved crawl for this project.");
    await expect.poll(() => history.count()).toBe(0);
    await expect.poll(headline).toBe("0");
    await screenshot(page, "no crawl left after reopening");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
  });
});
