// The research views in real Chromium against a real `pellark --headless`,
// the gateway stand-in and the defect test site, each on its own loopback
// address: Expired Domains, Algorithm Monitor, Cluster Lab, Site Strategy and
// AI Visibility.
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  STATE_TIMEOUT,
  command_value,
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

const GATEWAY_HOST = "127.0.46.1";
const SITE_HOST = "127.0.46.2";

let stack: Stack<TestSite>;
let dir: string;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;

const api = <T>(method: string, route: string, body?: unknown) => gateway_api<T>(gateway, token, method, route, body);
const command = <T>(name: string, args: Record<string, unknown> = {}) => command_value<T>(app, name, args);

async function crawl_test_site(): Promise<void> {
  await crawl_and_wait(app, projectId, `${site.origin}/`, 100, { concurrency: 2 });
}

beforeAll(async () => {
  stack = await start_stack("strategy", { gateway_host: GATEWAY_HOST, site: () => serve_test_site(SITE_HOST) });
  ({ dir, gateway, site, app, browser, token, projectId } = stack);
});

afterAll(async () => {
  await stack?.stop();
});

// One browser profile for the whole file, so local storage carries over
// between views as it does in the app.
let shared: Page | null = null;
async function the_page(): Promise<Page> {
  if (shared) return shared;
  const context = await new_context(browser);
  await context.addInitScript((t) => {
    if (window === window.top && !localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", t);
  }, token);
  shared = await context.newPage();
  watch_console(shared);
  await shared.goto(app.page);
  return shared;
}

async function open_view(page: Page, name: string): Promise<void> {
  await page.locator(".sidebar").getByRole("button", { name, exact: true }).click();
}

describe("research views", () => {
  it("Expired Domains syncs the public list on first open and scores a pasted export", async () => {
    const page = await the_page();
    await open_view(page, "Expired Domains");
    await wait_for_text(page, "DOMAIN OPPORTUNITY MONITOR");
    // No earlier sync: the view syncs by itself.
    await wait_for_text(page, /\d+ pages? scanned · \d+ domains? · stopped: /);
    await screenshot(page, "synced list");

    await page.getByRole("button", { name: "Import export" }).click();
    const tsv = [
      "Domain\tDP\tBL\tABY\tACR",
      "https://www.Fiberspeedlab.com/\t1.2K\t9K\t2004\t220",
      "fibernest.org\t40\t300\t2016\t12",
      "casinowifi.net\t500\t4000\t2001\t300",
      "not-a-domain\t5\t5\t2001\t0",
      "fibernest.org\t45\t310\t2015\t14",
    ].join("\n");
    await page.getByLabel("Pasted export").fill(tsv);
    await page.getByRole("button", { name: "Analyze domains" }).click();
    const table = page.locator(".data-table").filter({ hasText: "Ranked candidates" });
    await table.getByText("fiberspeedlab.com", { exact: true }).waitFor();
    const row = (domain: string) => table.locator("tbody tr").filter({ has: page.getByText(domain, { exact: true }) });
    await expect.poll(() => row("casinowifi.net").textContent()).toContain("Hard reject");
    // The later line of a repeated domain wins: DP 45.
    await expect.poll(() => row("fibernest.org").textContent()).toContain("45");
    expect(await table.getByText("not-a-domain").count()).toBe(0);
    const tracked = page.getByRole("region", { name: "Tracked domains" });
    await expect.poll(async () => Number(await tracked.locator(".figure").textContent())).toBeGreaterThanOrEqual(3);
    // The choice is stored at once.
    expect(
      await page.evaluate(() => JSON.parse(localStorage.getItem("expired-candidates") ?? "[]").some((c: { domain: string }) => c.domain === "fibernest.org")),
    ).toBe(true);
    await screenshot(page, "imported export");

    await page.getByRole("combobox", { name: "Decision" }).click();
    await page.getByRole("option", { name: /^Hard reject/ }).click();
    await expect.poll(() => table.locator("tbody tr").first().textContent()).toContain("Hard reject");
    await screenshot(page, "hard rejects");
  });

  it("Algorithm Monitor lists the official timeline and analyses one update", async () => {
    const page = await the_page();
    await open_view(page, "Algorithm Monitor");
    await wait_for_text(page, "4 verified Search Status events");
    await page.getByRole("button", { name: "Analyze impact" }).click();
    await wait_for_text(page, "Select and save a Search Console property in Settings first.");
    await screenshot(page, "timeline without property");

    await gateway.control("/google", { email: "demo@pellark.test", gsc: true, ga4: false });
    await command("save_project_google_properties", { projectId, gscProperty: `${site.origin}/`, ga4Property: "" });
    await open_view(page, "Overview");
    await open_view(page, "Algorithm Monitor");
    await wait_for_text(page, `Search Console property: ${site.origin}/`);
    await page.getByRole("button", { name: "Analyze impact" }).click();
    await wait_for_text(page, "equal before/during periods");
    await wait_for_text(page, /URLs compared across equal evidence windows/);
    await screenshot(page, "impact");
  });

  it("Cluster Lab analyses three keywords and regroups on the threshold without new requests", async () => {
    const page = await the_page();
    await open_view(page, "Cluster Lab");
    await wait_for_text(page, "SERP-overlap Cluster Lab");
    const lookups: string[] = [];
    page.on("request", (r) => {
      if (r.url().includes("/serp/search")) lookups.push(r.url());
    });
    await page.getByRole("textbox", { name: "Keywords" }).fill("running shoes\nrunning tips, tide tables");
    await page.getByRole("button", { name: "Analyze live SERPs" }).click();
    await wait_for_text(page, "3 keywords in");
    await page.getByRole("button", { name: "Analyze live SERPs" }).waitFor();
    expect(lookups).toHaveLength(3);
    // The two "running" keywords share their first results; the third stands alone.
    await wait_for_text(page, "3 keywords in 2 clusters");
    await screenshot(page, "clusters at 3");

    await page.getByLabel("Minimum shared TOP 10 URLs").fill("10");
    await wait_for_text(page, "3 keywords in 3 clusters");
    // Every result list holds the account's own sites, so at 1 all join.
    await page.getByLabel("Minimum shared TOP 10 URLs").fill("1");
    await wait_for_text(page, "3 keywords in 1 cluster");
    expect(lookups).toHaveLength(3);
    await screenshot(page, "clusters at 1");
  });

  it("Site Strategy builds a snapshot from the crawl and reuses it on the next open", async () => {
    await crawl_test_site();
    const page = await the_page();
    await open_view(page, "Site Strategy");
    await wait_for_text(page, "built from the latest crawl");
    const line = page.getByTestId("snapshot-line");
    const first = (await line.textContent())!.split(" · ")[0];
    await wait_for_text(page, "Cannibalization candidates");
    await page.locator(".data-table").filter({ hasText: "Topical map" }).getByText("blog", { exact: true }).waitFor();
    await expect.poll(async () => Number(await page.getByRole("region", { name: "potential conflicts" }).locator(".figure").textContent())).toBeGreaterThan(0);
    await screenshot(page, "strategy built");

    await open_view(page, "Overview");
    await open_view(page, "Site Strategy");
    await wait_for_text(page, "reused: the latest crawl is unchanged");
    await expect.poll(async () => (await line.textContent())!.split(" · ")[0]).toBe(first);
    // The saved Cluster Lab keywords feed topic ownership.
    await page.locator(".data-table").filter({ hasText: "Topic ownership and gaps" }).getByText("running shoes").first().waitFor();
    await screenshot(page, "strategy reused");

    // Search Console evidence needs the account's property.
    await page.getByRole("button", { name: "Load GSC evidence" }).click();
    await wait_for_text(page, "Select a Search Console property in Settings first.");
    const settings = await api<Record<string, unknown>>("GET", "/settings");
    await api("PUT", "/settings", { ...settings, gscProperty: `${site.origin}/` });
    await open_view(page, "Overview");
    await open_view(page, "Site Strategy");
    await wait_for_text(page, "reused: the latest crawl is unchanged");
    await page.getByRole("button", { name: "Load GSC evidence" }).click();
    await wait_for_text(page, "built with Search Console evidence");
    await screenshot(page, "strategy with search console");

    // The export writes every sheet to the project's export folder.
    const exports = path.join(dir, "exports");
    mkdirSync(exports, { recursive: true });
    await command("save_project_export_settings", { projectId, saveToDirectory: true, directory: exports });
    await page.getByRole("button", { name: "Export strategy" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    // The file is written under a hidden temporary name and renamed when
    // whole: wait for its own name.
    const named = () => readdirSync(exports).filter((name) => /site-strategy-\d{4}-\d{2}-\d{2}\.csv$/.test(name));
    await expect.poll(() => named().length, { timeout: STATE_TIMEOUT }).toBe(1);
    expect(readdirSync(exports)).toEqual(named());
    const [file] = named();
    const csv = readFileSync(path.join(exports, file), "utf8");
    expect(csv.startsWith('\uFEFF"Summary"\r\n"Metric","Value"\r\n"Indexable HTML pages","31"\r\n')).toBe(true);
    expect(csv).toContain('"GSC anchor opportunities"\r\n"Suggested anchor",');
  });

  it("AI Visibility tracks a prompt, runs it and reloads both lists", async () => {
    const page = await the_page();
    await open_view(page, "AI Visibility");
    await wait_for_text(page, "Add a real buyer question to establish an observed baseline.");
    await wait_for_text(page, "No answers archived yet.");
    // An empty prompt is refused by the service, and the refusal is shown.
    await page.getByRole("button", { name: "Track prompt" }).click();
    await page.getByRole("alert").filter({ hasText: "prompt is required" }).waitFor();
    await page.getByLabel("Prompt", { exact: true }).fill("Which crawler is best for agencies?");
    await page.getByLabel("Competitors").fill("Rival, Other ,");
    await page.getByRole("checkbox", { name: "Copilot" }).check();
    await page.getByRole("button", { name: "Track prompt" }).click();
    await wait_for_text(page, "AI Assistant · Perplexity · Copilot · competitors: Rival, Other");
    await expect.poll(() => page.getByLabel("Prompt", { exact: true }).inputValue()).toBe("");
    await screenshot(page, "prompt tracked");

    await page.getByRole("button", { name: "Run now" }).click();
    await wait_for_text(page, "Configuration/error");
    const archive = page.getByRole("region", { name: "Latest provider responses" });
    await expect.poll(() => archive.locator("details").count()).toBe(3);
    // The failed Copilot run counts in no rate.
    await expect.poll(() => page.getByRole("region", { name: "successful observed runs" }).locator(".figure").textContent()).toBe("2");
    await archive.locator("details").first().locator("summary").click();
    await screenshot(page, "prompt run");
  });
});
