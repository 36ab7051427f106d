// Toolbench and Agent Readiness in real Chromium, against a real
// `pellark --headless`, the gateway stand-in and a small local site, each on
// its own loopback address.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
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
  screenshot,
  serve_site,
  STATE_TIMEOUT,
  wait_for_text,
  watch_console,
  crawl_and_wait,
  start_stack,
  type Stack,
} from "./harness";

const GATEWAY_HOST = "127.0.44.1";
const SITE_HOST = "127.0.44.2";

// The picker's page: its own script would change the title and mark the
// app's window if it ever ran.
const PICKER_PAGE = `<!doctype html><html lang="en"><head><title>Picker Page</title>
<link rel="canonical" href="/picker">
<script>document.title = "SCRIPT RAN"; try { parent.__pwned = 1 } catch (e) {}</script></head>
<body onload="document.title='ONLOAD RAN'"><main><h1>Catalogue</h1>
<p class="price special extra">19.99</p><p class="price">29.99</p><a href="/products">Products</a></main></body></html>`;

const PAGES: Record<string, string> = {
  "/": html_page("Tool Home", ["/products", "/blog/post", "/picker"]),
  "/products": html_page("Products", ["/", "/blog/post"]),
  "/blog/post": html_page("Blog & Post", ["/"]),
  "/picker": PICKER_PAGE,
  // Two of the four agent-readable files.
  "/llms.txt": "# Tool Site\n\n> A site for testing agent-readable files.\n",
  "/pricing.md": "# Pricing\n\nEverything is free while it is a test site.\n",
  // 31 characters that make `(a+)+$` backtrack for about a minute.
  "/catastrophic": `${"a".repeat(30)}!`,
};

let stack: Stack<Site>;
let dir: string;
let gateway: Gateway;
let site: Site;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;
const exportDir = () => path.join(dir, "exports");

const command = <T>(name: string, args: Record<string, unknown> = {}) => command_value<T>(app, name, args);
const api = <T>(method: string, route: string, body?: unknown) => gateway_api<T>(gateway, token, method, route, body);

async function crawl_site(): Promise<void> {
  await crawl_and_wait(app, projectId, `${site.origin}/`, 50, { concurrency: 2 });
}

beforeAll(async () => {
  stack = await start_stack("toolbench", {
    gateway_host: GATEWAY_HOST,
    site: () => serve_site(SITE_HOST, PAGES),
    project: { name: "Tool Site", language: "English", market: "UK" },
  });
  ({ dir, gateway, site, app, browser, token, projectId } = stack);
  await command("save_project_export_settings", { projectId, saveToDirectory: true, directory: exportDir() });
  await crawl_site();
});

afterAll(async () => {
  await stack?.stop();
});

// Opens the page on a view: from the sidebar, or (for a view the sidebar
// does not list) as the stored active view.
// `before` runs on the page before it loads.
async function open_view(name: string, from_sidebar = true, before?: (page: Page) => Promise<unknown>): Promise<{ page: Page; log: string[] }> {
  const context = await new_context(browser);
  await context.addInitScript(
    ([t, view]) => {
      if (window !== window.top) return;
      if (!localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", t!);
      if (view && !sessionStorage.getItem("opened")) {
        localStorage.setItem("pellark-active-view", view);
        sessionStorage.setItem("opened", "1");
      }
    },
    [token, from_sidebar ? "" : name],
  );
  const page = await context.newPage();
  const log = watch_console(page);
  await before?.(page);
  await page.goto(app.page);
  if (from_sidebar) await page.locator(".sidebar").getByRole("button", { name, exact: true }).click();
  return { page, log };
}

// The one exported file whose name ends with `suffix`, once written (an
// earlier export's notice may still be on show, so the folder is watched).
async function exported(suffix: string): Promise<string> {
  const find = () => (existsSync(exportDir()) ? readdirSync(exportDir()).find((name) => name.endsWith(suffix)) : undefined);
  await expect.poll(find, { timeout: STATE_TIMEOUT }).toBeDefined();
  return readFileSync(path.join(exportDir(), find()!), "utf8");
}

const tab = (page: Page, name: string) => page.getByRole("tab", { name, exact: true }).click();

describe("Toolbench", () => {
  it("inspects URLs, picks a selector in an inert preview, keeps schemas and writes the sitemap and the graph", async () => {
    const { page, log } = await open_view("Toolbench", false);
    await wait_for_text(page, "SEO Toolbench");

    // List Mode: each URL in turn; a bad one becomes a line with status 0.
    const urls = page.getByRole("textbox", { name: "URLs (one per line, up to 1,000)" });
    await urls.fill(`${site.origin}/\n\n  ${site.origin}/picker  \nnot a url`);
    await page.getByRole("button", { name: "Inspect URLs" }).click();
    const table = page.locator(".data-table");
    await expect.poll(() => table.locator("tbody tr").count(), { timeout: STATE_TIMEOUT }).toBe(3);
    const rows = () => table.locator("tbody").innerText();
    await expect.poll(rows).toContain("Invalid URL");
    await expect.poll(rows).toContain("Tool Home");
    await expect.poll(rows).toContain("Picker Page");
    await expect.poll(rows).toContain("/picker"); // the canonical as written
    await screenshot(page, "toolbench list mode");

    // Extraction: the picker's frame shows the page without running it.
    await tab(page, "Extraction");
    await urls.fill(`${site.origin}/picker`);
    await page.getByRole("button", { name: "Open visual CSS picker" }).click();
    const frame = page.locator("iframe[title='Rendered preview']");
    await frame.waitFor({ timeout: STATE_TIMEOUT });
    expect(await frame.getAttribute("sandbox")).toBe("allow-same-origin");
    await expect
      .poll(() => frame.evaluate((f: HTMLIFrameElement) => f.contentDocument?.querySelector("p.price") !== null), { timeout: STATE_TIMEOUT })
      .toBe(true);
    const inside = await frame.evaluate((f: HTMLIFrameElement) => ({
      title: f.contentDocument!.title,
      scripts: f.contentDocument!.querySelectorAll("script").length,
      pwned: (window as unknown as { __pwned?: number }).__pwned ?? 0,
    }));
    expect(inside).toEqual({ title: "Picker Page", scripts: 0, pwned: 0 });

    // A click inside the frame, where a user would click.
    await frame.scrollIntoViewIfNeeded();
    const box = (await frame.boundingBox())!;
    const target = await frame.evaluate((f: HTMLIFrameElement) => {
      const r = f.contentDocument!.querySelector("p.price")!.getBoundingClientRect();
      return { x: r.left + 10, y: r.top + r.height / 2 };
    });
    await page.mouse.move(box.x + target.x, box.y + target.y);
    await expect
      .poll(() => frame.evaluate((f: HTMLIFrameElement) => f.contentDocument!.querySelector("p.price")!.classList.contains("pellark-picker-highlight")))
      .toBe(true);
    await page.mouse.click(box.x + target.x, box.y + target.y);
    const expression = page.getByRole("textbox", { name: "Expression" });
    await expect.poll(() => expression.inputValue(), { timeout: STATE_TIMEOUT }).toBe("main > p.price.special");
    await expect.poll(() => page.getByRole("combobox", { name: "Extraction type" }).innerText()).toContain("CSS selector");
    expect(await frame.evaluate((f: HTMLIFrameElement) => f.contentDocument!.title)).toBe("Picker Page");
    await screenshot(page, "toolbench visual picker");

    // The picked selector extracts the first price.
    await page.getByRole("button", { name: "Inspect URLs" }).click();
    await expect.poll(() => table.locator("tbody").innerText(), { timeout: STATE_TIMEOUT }).toContain("19.99");

    // A schema saved on the stand-in, then deleted.
    await page.getByRole("textbox", { name: "Schema name" }).fill("Prices");
    await page.getByRole("button", { name: "Save schema" }).click();
    await expect.poll(() => page.getByRole("combobox", { name: "Saved schemas" }).innerText(), { timeout: STATE_TIMEOUT }).toContain("Prices · CSS");
    const saved = await api<{ name: string; mode: string; expression: string }[]>("GET", `/extraction-schemas?projectId=${projectId}`);
    expect(saved.map((s) => [s.name, s.mode, s.expression])).toEqual([["Prices", "css", "main > p.price.special"]]);
    await screenshot(page, "toolbench extraction schema saved");
    await page.getByRole("button", { name: "Delete schema" }).click();
    await expect.poll(() => page.getByRole("textbox", { name: "Schema name" }).inputValue(), { timeout: STATE_TIMEOUT }).toBe("");
    expect(await api("GET", `/extraction-schemas?projectId=${projectId}`)).toEqual([]);

    // The sitemap of the crawl's indexable pages.
    await tab(page, "Sitemap");
    await wait_for_text(page, "eligible URLs");
    await screenshot(page, "toolbench sitemap");
    await page.getByRole("button", { name: "Download XML" }).click();
    const sitemap = await exported("sitemap.xml");
    await wait_for_text(page, /Export completed successfully — saved to .*sitemap\.xml/);
    expect(sitemap).toMatch(/^<\?xml version="1.0" encoding="UTF-8"\?>\n<urlset /);
    expect(sitemap).toContain(`  <url><loc>${site.origin}/products</loc></url>\n`);

    // The crawl graph and its GraphML.
    await tab(page, "Crawl Graph");
    await wait_for_text(page, "visible edges");
    await page.locator(".tb-node").first().click();
    await wait_for_text(page, /Status 200 · depth 0 · \d+ inlinks · \d+ outlinks/);
    await screenshot(page, "toolbench crawl graph");
    await page.getByRole("combobox", { name: "Layout" }).click();
    await page.getByRole("listbox", { name: "Layout" }).getByRole("option", { name: "Force-directed" }).click();
    await screenshot(page, "toolbench crawl graph force layout");
    await page.getByRole("button", { name: "Export full GraphML" }).click();
    const graph = await exported("crawl-graph.graphml");
    expect(graph).toContain('<graph id="crawl" edgedefault="directed">');
    expect(graph).toContain('<data key="title">Blog &amp; Post</data>');
    expect(graph).toMatch(/<edge id="e0" source="n\d+" target="n\d+"\/>/);

    // The migration map and the log analyser, as shown.
    await tab(page, "Migration");
    await page.getByRole("textbox", { name: "Old URLs (one per line)" }).fill("/old-1\n/old-2\n/old-3\n/old-4\n/old-5\n/old-6\n/old-7\n/old-8");
    await wait_for_text(page, "Unmapped");
    await screenshot(page, "toolbench migration");
    await tab(page, "Log Analyzer");
    await page
      .getByRole("textbox", { name: "Log lines" })
      .fill('1.1.1.1 - - [10/Oct/2026:13:55:36 +0000] "GET / HTTP/1.1" 404 0 "-" "Googlebot/2.1"\n2.2.2.2 - - [x] "GET /a HTTP/1.1" 200 9 "-" "curl"');
    await wait_for_text(page, "Googlebot hits");
    await screenshot(page, "toolbench log analyzer");
    expect(log.filter((line) => /^(error|pageerror)/.test(line) && !/Failed to load resource|Content Security Policy/i.test(line))).toEqual([]);
  });
});

describe("Toolbench under a hostile expression", () => {
  it("shows that it reads the crawl, and Cancel stops the reading and leaves the crawl tools empty", async () => {
    // The crawl's rows are held back until the reading was cancelled.
    const held: (() => void)[] = [];
    let reads = 0;
    const { page, log } = await open_view("Toolbench", false, (p) =>
      p.route("**/invoke/load_crawl_fields", (route) => {
        reads++;
        held.push(() => void route.continue().catch(() => undefined));
      }),
    );
    const line = page.getByRole("status", { name: "Crawl reading progress" });
    await line.waitFor({ timeout: STATE_TIMEOUT });
    await expect.poll(() => line.textContent()).toContain("Reading the latest crawl…");
    await screenshot(page, "toolbench reading the crawl");
    await line.getByRole("button", { name: "Cancel" }).click();
    await wait_for_text(page, "Reading stopped.");
    for (const release of held) release();
    await tab(page, "Sitemap");
    await expect.poll(() => page.locator(".toolbench").textContent()).toContain("0 eligible URLs");
    expect(reads).toBe(1);
    await screenshot(page, "toolbench reading stopped");
    expect(log.filter((line) => /^(error|pageerror)/.test(line) && !/Failed to load resource|Content Security Policy/i.test(line))).toEqual([]);
  });

  it("stops a catastrophic regular expression within its limit while the page answers clicks", async () => {
    // The page's clock is held, so the expression's time limit is reached
    // only when the test moves the clock on, however slow the machine.
    const { page, log } = await open_view("Toolbench", false, (p) => p.clock.install());
    await wait_for_text(page, "SEO Toolbench");
    await tab(page, "Extraction");
    await page.getByRole("textbox", { name: "URLs (one per line, up to 1,000)" }).fill(`${site.origin}/catastrophic`);
    await page.getByRole("combobox", { name: "Extraction type" }).click();
    await page.getByRole("option", { name: "Regular expression" }).click();
    await page.getByRole("textbox", { name: "Expression" }).fill("(a+)+$");

    await page.clock.pauseAt(Date.now() + 1_000);
    const regexWorker = page.waitForEvent("worker", { predicate: (w) => w.url().includes("regex"), timeout: STATE_TIMEOUT });
    await page.getByRole("button", { name: "Inspect URLs" }).click();
    await wait_for_text(page, "0 of 1 URL inspected");
    await regexWorker;
    // While the worker backtracks (about a minute unstopped) the page
    // answers: tabs switch, and the run is still going afterwards.
    for (const name of ["Log Analyzer", "Extraction", "Sitemap", "Extraction"]) {
      await tab(page, name);
      await page.getByRole("tab", { name, exact: true, selected: true }).waitFor({ timeout: STATE_TIMEOUT });
    }
    await wait_for_text(page, "0 of 1 URL inspected");
    await screenshot(page, "toolbench regex running");

    // The limit is 5 s of the page's time: not stopped just before it,
    // stopped once it is reached.
    await page.clock.runFor(4_900);
    await tab(page, "Sitemap");
    await tab(page, "Extraction");
    expect(await page.getByText("This expression took too long on this page and was stopped.").count()).toBe(0);
    await page.clock.runFor(100);
    await wait_for_text(page, "This expression took too long on this page and was stopped.");
    await page.clock.resume();
    await expect.poll(() => page.locator(".tb-failed").count()).toBe(1);
    await page.getByRole("button", { name: "Inspect URLs" }).waitFor();
    await screenshot(page, "toolbench regex stopped");

    // A harmless pattern on the same page runs in the fresh worker.
    await page.getByRole("textbox", { name: "Expression" }).fill("(a{3})a");
    await page.getByRole("button", { name: "Inspect URLs" }).click();
    await expect.poll(() => page.locator(".data-table tbody").innerText(), { timeout: STATE_TIMEOUT }).toContain("aaa | aaa");
    expect(log.filter((line) => /^(error|pageerror)/.test(line) && !/Failed to load resource|Content Security Policy/i.test(line))).toEqual([]);
  });
});

describe("Agent Readiness", () => {
  it("audits the live files, keeps the audit and writes the drafts", async () => {
    const { page } = await open_view("Agent Readiness");
    await wait_for_text(page, "Agent-readable Readiness");
    await wait_for_text(page, "Run the live audit. Absence is an opportunity, not a Google Search failure.");
    await wait_for_text(page, "Preview · llms.txt");
    await screenshot(page, "agent readiness before audit");

    await page.getByRole("button", { name: "Audit live files" }).click();
    await wait_for_text(page, "2/4 resources detected");
    await page.getByRole("button", { name: "Audit live files" }).waitFor({ timeout: STATE_TIMEOUT });
    await expect.poll(() => page.locator(".ar-audit").innerText()).toMatch(/50%[\s\S]*\/llms\.txt[\s\S]*HTTP 200[\s\S]*\/llms-full\.txt[\s\S]*HTTP 404/);
    // The two missing files reached the core as the class's findings.
    await expect
      .poll(async () => JSON.stringify(await command("list_recommendations", { projectId })), { timeout: STATE_TIMEOUT })
      .toContain("Production agent-readable file is missing: /okf/README.md");
    await page.getByRole("button", { name: "Preview /llms.txt" }).click();
    await wait_for_text(page, "Preview · /llms.txt · live");
    await wait_for_text(page, "A site for testing agent-readable files.");
    await screenshot(page, "agent readiness audited");

    // The audit is kept for the project and shown again when the view opens.
    await page.reload();
    await page.locator(".sidebar").getByRole("button", { name: "Agent Readiness", exact: true }).click();
    await wait_for_text(page, "2/4 resources detected");

    // A draft, byte for byte from the crawl.
    await page.getByRole("button", { name: "Download llms.txt" }).click();
    const draft = await exported("llms.txt");
    expect(draft.startsWith("# Tool Site\n\n> Tool Site serves the UK market in English.")).toBe(true);
    expect(draft).toContain(`- [Blog & Post](${site.origin}/blog/post): Blog & Post page\n`);
    expect(draft.endsWith("\n")).toBe(true);
  });
});
