// "Run analysis" and the Overview's comparison on a small manual-like site
// whose redirects and 404s answer with HTML notices, as web servers send
// them: the rule findings name pages only, and two crawls of the unchanged
// site compare as unchanged whichever of them was analysed. In real
// Chromium, over a real `pellark --headless` and the gateway stand-in.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CrawlSummary, StoredIssueGroup } from "../src/records";
import {
  crawl_and_wait,
  new_context,
  open_signed_in,
  screenshot,
  serve_site,
  start_stack,
  STATE_TIMEOUT,
  wait_for_text,
  watch_console,
  type Site,
  type Stack,
} from "./harness";

const GUIDES = Array.from({ length: 6 }, (_, i) => `/guide/${i + 1}`);
const MOVED = ["/old/1", "/old/2", "/old/3"];
const GONE = ["/gone/1", "/gone/2"];

function manual_page(title: string, links: string[]): string {
  const anchors = links.map((href) => `<a href="${href}">${href}</a>`).join("\n");
  const words = "Configure the server with care and read each directive before use. ".repeat(4);
  return `<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title} of the manual"></head><body><h1>${title}</h1><p>${words}</p>${anchors}</body></html>`;
}

function serve_manual(host: string): Promise<Site> {
  const pages: Record<string, string> = { "/": manual_page("Server manual", [...GUIDES, ...MOVED, ...GONE]) };
  for (const path of GUIDES) pages[path] = manual_page(`Guide ${path.slice(-1)}`, ["/"]);
  const redirects = Object.fromEntries(MOVED.map((path, i) => [path, GUIDES[i]]));
  return serve_site(host, pages, 0, redirects, "html");
}

let stack: Stack<Site>;
let context: BrowserContext;

beforeAll(async () => {
  stack = await start_stack("analysis-comparison", { gateway_host: "127.0.53.1", site: () => serve_manual("127.0.53.2"), project: { name: "Server manual" } });
});

afterAll(async () => {
  expect(await stack?.stop()).toBe(0);
});

const crawl = () => crawl_and_wait(stack.app, stack.projectId, `${stack.site.origin}/`);

async function open_overview(): Promise<{ page: Page; log: string[] }> {
  context = await new_context(stack.browser);
  const page = await open_signed_in(context, stack.app, stack.token);
  const log = watch_console(page);
  await wait_for_text(page, "SITE OVERVIEW");
  await wait_for_text(page, "Server manual");
  return { page, log };
}

const critical_line = (page: Page) => page.getByRole("region", { name: "Critical issues" }).locator(".caption").nth(1);
const ONE_SIDED = /^0 new · 0 URL findings no longer observed \(\d+ findings? of analyses run on one crawl only not compared: .*Audit Rules · API/;

describe("Run analysis on a site with redirects and 404s", () => {
  it("files page findings on pages only, and compares two unchanged crawls as unchanged around it", async () => {
    await crawl();
    await crawl();
    const { page, log } = await open_overview();
    await expect.poll(() => critical_line(page).textContent()).toBe("0 new · 0 URL findings no longer observed");
    await wait_for_text(page, "0.0 points vs previous");
    await screenshot(page, "manual, two unchanged crawls");

    await page.getByRole("button", { name: "Run analysis" }).click();
    // A real Lighthouse audit runs inside: allow it the time of a slow machine.
    await page.getByText(/^(AI|Standard) analysis complete/).waitFor({ timeout: 4 * STATE_TIMEOUT });

    // The rule groups name pages only; the error-status rule, which judges
    // every response, names the two 404s.
    const [newest] = await stack.command<CrawlSummary[]>("list_crawls", { projectId: stack.projectId });
    const url = (path: string) => `${stack.site.origin}${path}`;
    const pages = new Set(["/", ...GUIDES].map(url));
    const rules = newest.issueGroups.filter((g: StoredIssueGroup) => g.issueClass === "Audit Rules · API");
    console.log(`rule groups after Run analysis: ${JSON.stringify(rules.map((g) => [g.title, g.impact, g.priority, g.count]))}`);
    const errors = rules.find((g) => g.title === "URL answers with an error status");
    expect(errors?.urls.sort()).toEqual(GONE.map(url));
    for (const group of rules.filter((g) => g !== errors))
      expect(
        group.urls.filter((u) => !pages.has(u)),
        group.title,
      ).toEqual([]);
    expect(rules.find((g) => g.title === "Thin content")?.count).toBe(pages.size);
    expect(rules.map((g) => g.title)).not.toContain("Page title is missing");

    // The analysed crawl against the one before it: the analysis classes
    // were never checked there, so they are not compared.
    await expect.poll(() => critical_line(page).textContent()).toMatch(ONE_SIDED);
    await wait_for_text(page, "0.0 points vs previous, leaving out analyses run on one crawl only");
    console.log(`Overview after Run analysis: ${await critical_line(page).textContent()}`);
    await screenshot(page, "manual, the analysed crawl against the one before");
    await context.close();

    // A third crawl of the unchanged site, not analysed, against the analysed one.
    await crawl();
    const reopened = await open_overview();
    await expect.poll(() => critical_line(reopened.page).textContent()).toMatch(ONE_SIDED);
    await wait_for_text(reopened.page, "0.0 points vs previous, leaving out analyses run on one crawl only");
    console.log(`Overview after the next crawl: ${await critical_line(reopened.page).textContent()}`);
    await screenshot(reopened.page, "manual, a new crawl against the analysed one");
    expect([...log, ...reopened.log].filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });
});
