// Keyword Research, Content, Content Grade and Experiments in real Chromium,
// served by a real `pellark --headless`, against the gateway stand-in. The
// search results point at competing pages served here on loopback (one of
// them unreachable), which the core fetches for the page.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  type Site,
  command_value,
  gateway_api as harness_gateway_api,
  new_context,
  open_signed_in,
  screenshot,
  serve_site,
  wait_for_text,
  watch_console,
  start_stack,
  type Stack,
} from "./harness";

let stack: Stack<Site>;
let gateway: Gateway;
let competitors: Site;
let own: Site;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;
let exportDir: string;

const words = (stem: string, n: number) => Array.from({ length: n }, (_, i) => `${stem}${i}`).join(" ");

function competitor(title: string, body: string, schema = false): string {
  return `<!doctype html><html><head><title>${title}</title>${schema ? '<script type="application/ld+json">{"@context":"https://schema.org"}</script>' : ""}</head>
<body><h1>${title}</h1><h2>Crawl budget basics</h2><h3>Sitemaps</h3><p>${body}</p><a href="/a">A</a> <a href="/b">B</a>
<script>document.write("scripted words never count")</script></body></html>`;
}

const COMPETITOR_PAGES = {
  "/a": competitor("Crawl budget guide", `crawl budget sitemaps canonical canonical ${words("a", 40)}`, true),
  "/b": competitor("Crawl budget explained", `crawl budget sitemaps robots ${words("b", 60)}`),
  "/shop": competitor("Crawl budget pricing", `crawl budget sitemaps robots ${words("c", 20)}`),
  "/tools/checker": competitor("Crawl budget checker", `crawl budget canonical ${words("d", 30)}`),
};

function serp_reply() {
  const links = [
    `${competitors.origin}/a`,
    `${competitors.origin}/b`,
    // Nothing listens there: the page is left out of the analysis.
    "http://127.0.45.4:9/unreachable",
    `${competitors.origin}/shop`,
    `${own.origin}/guide`,
    `${competitors.origin}/tools/checker`,
  ];
  const organic = links.map((link, i) => ({ position: i + 1, link, title: `Result ${i + 1} <b>bold</b>`, snippet: `Snippet ${i + 1}` }));
  return {
    organic,
    organicCount: organic.length,
    peopleAlsoAsk: [{ question: "What is crawl budget?", snippet: "How many pages a crawler fetches." }],
    providerRequests: 1,
  };
}

function gateway_api<T>(method: string, route: string, body?: unknown): Promise<T> {
  return harness_gateway_api<T>(gateway, token, method, route, body);
}

beforeAll(async () => {
  competitors = await serve_site("127.0.45.2", COMPETITOR_PAGES);
  stack = await start_stack("research", {
    gateway_host: "127.0.45.1",
    site: () => serve_site("127.0.45.3", { "/": "<title>Own</title><h1>Own</h1>", "/guide": competitor("Own guide", `crawl ${words("o", 10)}`) }),
    project: { name: "Research site" },
  });
  ({ gateway, site: own, app, browser, token, projectId } = stack);
  exportDir = path.join(stack.dir, "exports");
  await gateway.control("/google", { email: "demo@pellark.test", gsc: true, ga4: true });
  const settings = await gateway_api<Record<string, unknown>>("GET", "/settings");
  await gateway_api("PUT", "/settings", { ...settings, gscProperty: "sc-domain:WWW.Research-Site.test", ga4Property: "properties/4545" });
  await command_value(app, "save_project_google_properties", { projectId, gscProperty: "sc-domain:WWW.Research-Site.test", ga4Property: "properties/4545" });
  await command_value(app, "save_project_export_settings", { projectId, saveToDirectory: true, directory: exportDir });
  await gateway.control("/inject", { method: "GET", path: "/pellark/api/serp/search", status: 200, body: serp_reply() });
});

afterAll(async () => {
  await competitors?.close();
  expect(await stack?.stop()).toBe(0);
});

let context: BrowserContext;
let log: string[] = [];
async function open_view(name: string): Promise<Page> {
  context = await new_context(browser);
  // Content, Content Grade and Experiments are not in the sidebar: the page opens on the stored view.
  await context.addInitScript((view) => localStorage.setItem("pellark-active-view", view), name);
  const page = await open_signed_in(context, app, token);
  log = watch_console(page);
  return page;
}

afterEach(async () => {
  expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
  await context?.close();
});

const figure = (page: Page, label: string) => page.locator(".research-stats > div").filter({ hasText: label }).locator(".figure-small");

describe("Keyword Research", () => {
  it("analyzes the TOP 20 over the competing pages, leaving out the one that fails", async () => {
    const page = await open_view("SEO Opportunities");
    await wait_for_text(page, "SEARCH OPPORTUNITY RESEARCH");
    await wait_for_text(page, "Google data connected");
    await page.getByLabel("Keyword").fill("crawl budget");
    await page.getByLabel("Target URL or domain").fill(`${own.origin}/guide`);
    await page.getByRole("button", { name: "Analyze SERP" }).click();
    await expect.poll(() => figure(page, "Pages inspected").textContent()).toBe("5");
    await expect.poll(() => figure(page, "Selected domain").textContent()).toBe("#5");
    await expect.poll(() => figure(page, "Dominant type").textContent()).toBe("Editorial");
    await expect.poll(() => figure(page, "Schema coverage").textContent()).toBe("1/5");
    // On at least 2 of the 5 pages and not on the target, whose headings share crawl, budget, basics and sitemaps.
    const topics = () => page.getByRole("region", { name: "Competitor gap" }).locator(".pill").allTextContents();
    await expect.poll(topics).toEqual(["canonical", "robots"]);
    await screenshot(page, "keyword research, SERP analysed");

    await page.getByRole("tab", { name: /^SERP/ }).click();
    await wait_for_text(page, "Page not inspected");
    // Outside text stays text.
    await expect.poll(() => page.getByText("Result 1 <b>bold</b>").count()).toBe(1);
    await screenshot(page, "keyword research, organic results");

    // A bare domain as target cannot be inspected: the analysis ends with that error and no history entry.
    await page.getByLabel("Target URL or domain").fill("research-site.test");
    await page.getByRole("button", { name: "Analyze SERP" }).click();
    await wait_for_text(page, "Invalid URL");
    expect(await page.locator(".research-history-list li").count()).toBe(1);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("orvantis-serp-history") ?? "[]"));
    expect(stored.map((e: { query: string; trackedDomain: string }) => [e.query, e.trackedDomain])).toEqual([["crawl budget", "127.0.45.3"]]);
    await screenshot(page, "keyword research, target failed");
  });

  it("drills into a segment, shows its chip, clears it and exports the rows", async () => {
    const page = await open_view("SEO Opportunities");
    await wait_for_text(page, "Google data connected");
    const card = page.getByRole("group", { name: "Opportunity segments" }).getByRole("button", { name: /^Positions 11–20/ });
    await card.click();
    const chips = page.getByLabel("Active filters");
    await expect.poll(() => chips.locator(".research-chip").allTextContents()).toEqual(["Positions 11–20"]);
    await expect.poll(() => page.getByRole("combobox", { name: "Position range" }).textContent()).toContain("Positions 11–20");
    const positions = async () => (await page.locator(".data-table tbody tr td:nth-child(6)").allTextContents()).map(Number);
    await expect.poll(async () => (await positions()).length).toBeGreaterThan(0);
    await expect.poll(async () => (await positions()).every((p) => p >= 11 && p <= 20)).toBe(true);
    expect(await page.evaluate(() => sessionStorage.getItem("research-drilldown-filters"))).toContain("Positions 11–20");
    await screenshot(page, "keyword research, segment drill-down");

    await page.getByRole("button", { name: "Clear all" }).click();
    await expect.poll(() => chips.count()).toBe(0);
    expect(await page.evaluate(() => sessionStorage.getItem("research-drilldown-filters"))).toBeNull();
    await expect.poll(async () => (await positions()).every((p) => p >= 4 && p <= 30)).toBe(true);
    const shown = Number((await page.locator(".data-table .data-table-bar .caption").textContent())!.split(" ")[0]);

    await page.getByRole("button", { name: "Export" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    await wait_for_text(page, /Export completed successfully/);
    const file = readdirSync(exportDir, { recursive: true })
      .map(String)
      .find((f) => f.endsWith("gsc-keyword-opportunities.csv"));
    expect(file).toBeDefined();
    const lines = readFileSync(path.join(exportDir, file!), "utf8").split("\n");
    expect(lines[0]).toBe('"Query","Page","Clicks","Impressions","CTR","Position","Intent"');
    // Every filtered row, not only the page shown.
    expect(lines.length - 1).toBe(shown);
    await screenshot(page, "keyword research, export written");
  });

  it("generates content opportunities, lists cannibalisation and groups pasted keywords", async () => {
    const page = await open_view("SEO Opportunities");
    await wait_for_text(page, "Google data connected");
    const tabs = page.getByRole("tablist", { name: "Research results" });
    await tabs.getByRole("tab", { name: /^Content gaps/ }).click();
    await page.getByLabel("Seed topic").fill("crawl budget");
    await page.getByRole("button", { name: "Generate opportunities" }).click();
    const cards = page.locator(".research-ideas article");
    await expect.poll(() => cards.count()).toBeGreaterThan(0);
    const total = await cards.count();
    const all = page.getByRole("tablist", { name: "Opportunity actions" }).getByRole("tab", { name: /^All/ });
    await expect.poll(() => all.textContent()).toBe(`All ${total}`);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("research-content-opportunities")))!).length).toBe(total);
    await screenshot(page, "keyword research, content opportunities");

    await tabs.getByRole("tab", { name: /^Cannibalization/ }).click();
    await wait_for_text(page, /^\d+ quer(?:y|ies) with more than one observed landing page$/);
    await screenshot(page, "keyword research, cannibalization");

    await tabs.getByRole("tab", { name: /^Questions/ }).click();
    await page.getByLabel(/^Keywords \(one per line/).fill("crawl budget guide\ncrawl budget; sitemap index, sitemap index file");
    const groups = page.locator(".research-groups li strong");
    await expect.poll(() => groups.allTextContents()).toEqual(["crawl budget guide (2)", "sitemap index (2)"]);
    await screenshot(page, "keyword research, keyword grouping");
  });
});

const PASSING_DRAFT = [
  "# Crawl budget for large shops",
  "",
  `Crawl budget decides how many pages a crawler fetches. ${words("detail", 240)}`,
  "",
  "## FAQ",
  "What is crawl budget? The pages a crawler will fetch.",
  "",
  '<script type="application/ld+json">{"@context": "https://schema.org"}</script>',
].join("\n");

describe("Content", () => {
  it("generates a brief, blocks publishing until every gate passes, then sends the CMS draft", async () => {
    const page = await open_view("Content");
    await wait_for_text(page, "AI Content Optimizer");
    await page.getByLabel("Topic").fill("Crawl budget");
    await page.getByRole("button", { name: "Brief", exact: true }).click();
    await wait_for_text(page, "brief generated from supplied evidence.");
    await expect.poll(() => page.getByRole("textbox", { name: "Draft", exact: true }).inputValue()).toContain("# Brief: Crawl budget");
    await expect.poll(() => page.getByTestId("gate-badge").textContent()).toBe("Blocked");
    await screenshot(page, "content, brief generated");

    await page.getByRole("button", { name: "Save version" }).click();
    await wait_for_text(page, "Version saved");
    await page.getByRole("button", { name: "CMS draft Crawl budget v1" }).click();
    await wait_for_text(page, "Publishing blocked: resolve every quality gate first.");
    await screenshot(page, "content, publishing blocked");

    await page.getByRole("button", { name: "Fix failed gates with AI" }).click();
    await wait_for_text(page, "repair the draft and return the complete improved document generated from supplied evidence.");

    await page.getByRole("textbox", { name: "Draft", exact: true }).fill(PASSING_DRAFT);
    await page.getByLabel("Primary source URLs (one per line)").fill("https://developers.test/crawl-budget");
    await page.getByLabel("Unique first-party value").fill("Crawl logs of our 40 shops, compared month by month.");
    await wait_for_text(page, "8/8 passed");
    await expect.poll(() => page.getByTestId("gate-badge").textContent()).toBe("Ready");
    await page.getByRole("button", { name: "Save version" }).click();
    await wait_for_text(page, "Crawl budget · v2");
    await page.getByRole("button", { name: "CMS draft Crawl budget v2" }).click();
    await wait_for_text(page, "Draft sent to CMS");
    await wait_for_text(page, "· CMS draft");
    const docs = await gateway_api<{ version: number; status: string }[]>("GET", "/content");
    expect(docs.map((d) => [d.version, d.status]).sort()).toEqual([
      [1, "draft"],
      [2, "cms-draft"],
    ]);
    await screenshot(page, "content, CMS draft sent");
  });
});

describe("Content Grade", () => {
  it("saves the brand profile and grades a draft against the competitor benchmark", async () => {
    const page = await open_view("Content Grade");
    await wait_for_text(page, "Content Grade & Brand Voice");
    await expect.poll(() => page.getByLabel("Tone").inputValue()).toBe("Clear, evidence-first and technically precise");
    await page.getByLabel("Required terms").fill("crawl budget; sitemaps");
    await page.getByLabel("Approved examples").fill("We measure crawl budget with server logs. Sitemaps list the pages that matter.");
    await page.getByRole("button", { name: "Save brand profile" }).click();
    await wait_for_text(page, "Brand voice profile saved in the local gateway stand-in's SQLite file.");
    const stored = await gateway_api<{ requiredTerms: string }>("GET", `/brand-voice?projectId=${projectId}`);
    expect(stored.requiredTerms).toBe("crawl budget; sitemaps");

    await page.getByLabel("Target query").fill("crawl budget");
    await page.getByRole("button", { name: "Load competitor benchmark" }).click();
    await wait_for_text(page, /Benchmark: 5 pages/);
    await page
      .getByRole("textbox", { name: "Draft", exact: true })
      .fill(`Crawl budget is the number of pages we check with server logs. ${words("w", 20)}\n\n# Sitemaps\n## Logs\nSee https://a.test`);
    await wait_for_text(page, "% voice match");
    // The grade shown is the share of the nine checks shown as passed.
    const grade = async () => {
      const failing = await page
        .locator(".grade-checks li")
        .filter({ has: page.getByLabel("Failed") })
        .count();
      return { shown: await page.getByTestId("content-grade").textContent(), of_checks: String(Math.round(((9 - failing) / 9) * 100)) };
    };
    await expect.poll(grade).toSatisfy(({ shown, of_checks }) => shown === of_checks);
    await screenshot(page, "content grade with benchmark");
  });
});

describe("Experiments", () => {
  it("starts an experiment with its baseline and measures it", async () => {
    const page = await open_view("Experiments");
    await wait_for_text(page, "Content Refresh Experiments");
    await wait_for_text(page, "GSC property: sc-domain:WWW.Research-Site.test.");
    await page.getByLabel("Refreshed page URL").fill(`${own.origin}/guide`);
    await page.getByLabel("Note").fill("Rewrote the introduction");
    await page.getByRole("button", { name: "Start experiment" }).click();
    const card = page.getByRole("article", { name: `Experiment ${own.origin}/guide` });
    await card.getByRole("button", { name: "Measure post-release" }).click();
    await card.getByRole("button", { name: "Refresh measurement" }).waitFor();
    const [experiment] = await gateway_api<{ baseline: { clicks: number }; latest: { clicks: number } }[]>("GET", `/experiments?projectId=${projectId}`);
    const { clicks: before } = experiment.baseline;
    const { clicks: after } = experiment.latest;
    const change = before === 0 ? (after === 0 ? 0 : 100) : ((after - before) / before) * 100;
    const clicks = card.getByRole("row").filter({ hasText: "Clicks" });
    await expect
      .poll(() => clicks.locator("td").allTextContents())
      .toEqual(["Clicks", String(before), String(after), `${change > 0 ? "+" : ""}${change.toFixed(1)}%`]);
    await screenshot(page, "experiment measured");
  });
});
