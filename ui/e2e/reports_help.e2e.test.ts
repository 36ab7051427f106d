// Reports, Help and the notifications panel in real Chromium, against a real
// `pellark --headless`, the gateway stand-in and the defect test site, each
// on its own loopback address.
import { readFileSync, readdirSync } from "node:fs";
import { command_value, gateway_api, new_context, crawl_and_wait, start_stack, type Stack } from "./harness";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type App, type Gateway, contrast_violations, screenshot, wait_for_text, watch_console } from "./harness";
import { HOSTILE_TITLE, serve_test_site, type TestSite } from "./test_site";

const GATEWAY_HOST = "127.0.25.1";
const SITE_HOST = "127.0.25.2";
const SCRIPTED_REPORT = `<!doctype html><html><body><p id="mark">Stored document</p><script>document.getElementById("mark").textContent = "SCRIPT RAN"; parent.document.title = "SCRIPT RAN";</script></body></html>`;

let stack: Stack<TestSite>;
let dir: string;
let gateway: Gateway;
let site: TestSite;
let app: App;
let browser: Browser;
let token: string;
let projectId: string;
const exportDir = () => path.join(dir, "exports");

// A call to the stand-in's API as the demo account.
function api<T>(method: string, route: string, body?: unknown): Promise<T> {
  return gateway_api<T>(gateway, token, method, route, body);
}

function command<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return command_value<T>(app, name, args);
}

async function crawl_test_site(): Promise<void> {
  await crawl_and_wait(app, projectId, `${site.origin}/`, 100, { concurrency: 2 });
}

beforeAll(async () => {
  stack = await start_stack("reports", { gateway_host: GATEWAY_HOST, site: () => serve_test_site(SITE_HOST) });
  ({ dir, gateway, site, app, browser, token, projectId } = stack);
  await command("save_project_export_settings", { projectId, saveToDirectory: true, directory: exportDir() });
});

afterAll(async () => {
  await stack?.stop();
});

async function open_page(languages?: string): Promise<{ page: Page; log: string[]; context: BrowserContext }> {
  // The stand-in signs with its own CA, which this browser profile does not know.
  const context = await new_context(browser, { locale: languages });
  await context.addInitScript((t) => {
    // Not in frames: a sandboxed report preview has no storage at all.
    if (window === window.top && !localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", t);
  }, token);
  const page = await context.newPage();
  const log = watch_console(page);
  await page.goto(app.page);
  return { page, log, context };
}

async function open_view(page: Page, name: string): Promise<void> {
  await page.locator(".sidebar").getByRole("button", { name, exact: true }).click();
}

describe("Reports", () => {
  it("generates, opens, downloads and deletes the evidence report", async () => {
    await api("POST", "/reports", { projectId: Number(projectId), name: "Scripted upload", content: SCRIPTED_REPORT });
    await api("POST", "/reports", { projectId: Number(projectId), name: "Legacy summary" });
    const { page, log, context } = await open_page();
    await open_view(page, "Reports");
    await wait_for_text(page, "Reports generated for the currently selected project.");
    await wait_for_text(page, "2 reports");
    await screenshot(page, "reports list");

    // No crawl yet.
    await page.getByRole("button", { name: "Generate report" }).click();
    await wait_for_text(page, "Run a crawl first.");
    await screenshot(page, "no crawl");
    expect(await api<unknown[]>("GET", `/reports?projectId=${projectId}`)).toHaveLength(2);

    await crawl_test_site();
    await page.getByRole("button", { name: "Generate report" }).click();
    await wait_for_text(page, "Evidence report generated. You can now open or download it.");
    await wait_for_text(page, "3 reports");
    const stored = await api<{ id: number; name: string; content: string }[]>("GET", `/reports?projectId=${projectId}`);
    const evidence = stored.find((r) => r.name.startsWith("SEO Evidence Report — "))!;
    // The site's known defects: /no-title, /no-h1, and /old-page (301), /missing and /logo.png (404).
    for (const section of ["Missing titles (1)", "Missing H1 (1)", "Non-success responses (3)", "<strong>35</strong>resources crawled"])
      expect(evidence.content).toContain(section);
    expect(evidence.content).not.toContain(HOSTILE_TITLE);
    // Newest first.
    const firstRow = page.getByRole("table").locator("tbody tr").first();
    await expect.poll(() => firstRow.textContent()).toContain("SEO Evidence Report — ");
    await screenshot(page, "report generated");
    expect(await contrast_violations(page)).toEqual([]);

    // Open: the document in a frame that can run nothing.
    await page.getByRole("button", { name: `Open ${evidence.name}` }).click();
    const preview = page.getByRole("dialog", { name: evidence.name });
    await preview.waitFor();
    const frame = preview.locator("iframe");
    expect(await frame.getAttribute("sandbox")).toBe("");
    await page.frameLocator(".report-frame").getByText("URLs with issues").waitFor();
    await page.frameLocator(".report-frame").getByText(`${site.origin}/missing`).first().waitFor();
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    await screenshot(page, "evidence report preview");

    // Download from the preview.
    await preview.getByRole("button", { name: "Download" }).click();
    await wait_for_text(page, /Export completed successfully — saved to /);
    const files = readdirSync(exportDir());
    const file = files.find((f) => f.endsWith(`orvantis-seo-report-${evidence.id}.html`));
    expect(file, files.join(", ")).toBeTruthy();
    expect(readFileSync(path.join(exportDir(), file!), "utf8")).toBe(evidence.content);
    await page.getByRole("button", { name: "Close report" }).click();
    await preview.waitFor({ state: "detached" });

    // A stored document holding a script shows, and its script does not run.
    const title = await page.title();
    await page.getByRole("button", { name: "Open Scripted upload" }).click();
    await page.frameLocator(".report-frame").getByText("Stored document").waitFor();
    // Once the document has loaded, a script in it would have run.
    const scripted = await (await page.locator(".report-frame").elementHandle())!.contentFrame();
    await scripted!.waitForLoadState("load");
    expect(await page.frameLocator(".report-frame").getByText("SCRIPT RAN").count()).toBe(0);
    expect(await page.title()).toBe(title);
    await screenshot(page, "scripted report inert");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });

    // A legacy report has no document to open or download.
    await page.getByRole("button", { name: "Download Legacy summary" }).click();
    await wait_for_text(page, "This legacy report has no stored document. Generate it again.");
    await screenshot(page, "legacy report");

    // Delete with its confirmation.
    await page.getByRole("button", { name: "Delete Scripted upload" }).click();
    await wait_for_text(page, "Delete “Scripted upload”?");
    await screenshot(page, "delete confirmation");
    await page.getByRole("dialog").getByRole("button", { name: "Delete", exact: true }).click();
    await wait_for_text(page, "2 reports");
    expect((await api<{ name: string }[]>("GET", `/reports?projectId=${projectId}`)).map((r) => r.name)).not.toContain("Scripted upload");
    await screenshot(page, "after delete");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });
});

describe("Help", () => {
  it("shows topics with search, an article and the support form", async () => {
    // Nothing cached yet and the gateway failing once: the failure, then a retry.
    await gateway.control("/inject", { method: "GET", path: "/pellark/api/help-center", status: 503, body: { error: "Help is resting" }, times: 1 });
    const { page, context } = await open_page();
    await page.locator(".topbar").getByRole("button", { name: "Help", exact: true }).click();
    await wait_for_text(page, "Help Center is unavailable");
    await wait_for_text(page, "Help is resting");
    await screenshot(page, "help unavailable");
    await page.getByRole("button", { name: "Try again" }).click();
    await wait_for_text(page, "How can we help?");
    await screenshot(page, "help home");
    expect(await contrast_violations(page)).toEqual([]);
    const cached = await command<{ isFresh: boolean; content: { version: string } } | null>("load_help_center_cache", { cacheKey: "help-center:v1" });
    expect(cached).toMatchObject({ isFresh: true });

    await page.getByRole("searchbox").fill("renderer");
    await page.getByRole("button", { name: "Crawl settings" }).waitFor();
    await expect.poll(() => page.locator(".help-topic").count()).toBe(1);
    await screenshot(page, "help search");
    await page.getByRole("searchbox").fill("zzz-nothing");
    await wait_for_text(page, "No articles match your search.");
    await page.getByRole("button", { name: "Clear search" }).click();

    await page.locator(".help-topic", { hasText: "Crawl settings" }).click();
    await wait_for_text(page, "Back to Help Center");
    await wait_for_text(page, "What should I know about Crawl settings?");
    await screenshot(page, "help article");
    await page.getByRole("button", { name: "Back to Help Center" }).click();

    await page.getByRole("button", { name: "Contact support" }).click();
    const dialog = page.getByRole("dialog", { name: "Contact support" });
    await dialog.waitFor();
    await dialog.getByPlaceholder("What do you need help with?").fill("ab");
    await dialog.getByPlaceholder("Describe the issue, what you expected, and what happened.").fill("The crawl stops after the first page.");
    await dialog.getByRole("button", { name: "Send message" }).click();
    await wait_for_text(page, "Subject must have at least 3 characters.");
    await screenshot(page, "contact refused");
    await dialog.getByPlaceholder("What do you need help with?").fill("Crawl stops early");
    await dialog.getByRole("button", { name: "Send message" }).click();
    await wait_for_text(page, "Message sent. Support will reply by email.");
    await expect.poll(() => dialog.getByPlaceholder("What do you need help with?").inputValue()).toBe("");
    await screenshot(page, "contact sent");
    await dialog.getByRole("button", { name: "Close support form" }).click();
    await dialog.waitFor({ state: "detached" });
    await context.close();
  });
});

describe("Notifications", () => {
  it("lists the seeded feed from the core with security first, promotions only on request", async () => {
    const { page, context } = await open_page();
    const bell = page.getByRole("button", { name: "Notifications" });
    await bell.click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await panel.waitFor();
    await panel.getByText("Review your active sessions").first().waitFor();
    await wait_for_text(page, /Last checked: \d\d:\d\d/);
    const items = panel.locator(".notices-item-title");
    await expect.poll(() => items.first().textContent()).toBe("Review your active sessions");
    await expect.poll(() => items.allTextContents()).toEqual(expect.arrayContaining(["Local workspace ready", "Tip: compare two crawls", "Pellark 0.1.0"]));
    // Read once the feed is drawn: the promotions are left out, not late.
    const titles = await items.allTextContents();
    for (const absent of ["Webinar: crawl budgets", "Coming soon: scheduled exports", "Annual plan discount"]) expect(titles).not.toContain(absent);
    // Focus moves into the panel once its list is drawn: wait for it to land
    // on the panel's first button.
    await page.waitForFunction(() => {
      const active = document.activeElement;
      const dialog = active?.closest('[role="dialog"]');
      return !!dialog && dialog.querySelector("button") === active;
    });
    await screenshot(page, "notifications panel");
    expect(await contrast_violations(page)).toEqual([]);

    // The tip renders its markdown: bold, a list and the allowed link.
    await panel.locator(".notices-item", { hasText: "Tip: compare two crawls" }).click();
    await panel.getByRole("link", { name: "Read the crawl guide" }).waitFor();
    await expect.poll(() => panel.locator(".notices-detail strong").first().textContent()).toBe("new");
    await screenshot(page, "notification with markdown");

    await panel.getByRole("switch", { name: "Marketing notifications" }).click();
    await panel.getByText("Annual plan discount").first().waitFor();
    expect(await page.evaluate(() => localStorage.getItem("pellark.notifications.marketing"))).toBe("true");
    await screenshot(page, "marketing notifications on");

    await panel.getByRole("button", { name: "Important" }).click();
    await expect.poll(() => items.allTextContents()).toEqual(["Review your active sessions"]);
    await panel.getByRole("button", { name: "Mark all as read" }).click();
    await screenshot(page, "important filter all read");

    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    await page.waitForFunction((b) => b === document.activeElement, await bell.elementHandle());
    await expect.poll(() => bell.locator(".notices-bell-dot").count()).toBe(0);
    await screenshot(page, "panel closed");
    await context.close();
  });

  it("speaks the browser's language", async () => {
    const { page, context } = await open_page("de-DE");
    await page.getByRole("button", { name: "Benachrichtigungen" }).click();
    const panel = page.getByRole("dialog", { name: "Benachrichtigungen" });
    await panel.getByText("Marketingbenachrichtigungen").waitFor();
    await panel.getByText("Review your active sessions").first().waitFor();
    await screenshot(page, "notifications in german");
    await context.close();
  });
});
