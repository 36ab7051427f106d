// A saved segment whose regular expression backtracks catastrophically over
// hostile page titles, chosen while a crawl runs, in real Chromium against a
// real `pellark --headless`: the expression runs in the regex worker, so the
// page keeps answering clicks, and at the worker's limit the segment is
// stopped with a message and the table shows every row again; the message
// stays until the user acts. A saved segment filters only the page of a
// stored crawl the page received, and the table's foot says so.
import http from "node:http";
import type { AddressInfo } from "node:net";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  crawl_and_wait,
  html_page,
  new_context,
  screenshot,
  start_stack,
  STATE_TIMEOUT,
  wait_for_text,
  watch_console,
  type CrawlJob,
  type Served,
  type Stack,
} from "./harness";

const GATEWAY_HOST = "127.0.48.1";
const SITE_HOST = "127.0.48.2";

// Ten titles of word characters ended by one that is not: `(\w+\s?)+$`
// tries every way of splitting each of them before it gives up.
const HOSTILE = Array.from({ length: 10 }, (_, i) => `/t${i}`);
const title = (i: number) => `${"a".repeat(30 + i)}!`;
const SEGMENT = { name: "Word runs", field: "title", operator: "regex", value: "(\\w+\\s?)+$" };
const STOPPED = `The segment "${SEGMENT.name}" was stopped: its regular expression took too long on these URLs.`;

// The site: the hostile pages, and /held, whose answer waits until the site
// closes, so that the crawl is still running while the test looks.
async function serve_held_site(): Promise<Served> {
  const held: http.ServerResponse[] = [];
  const pages: Record<string, string> = { "/": html_page("Home", [...HOSTILE, "/held"]) };
  HOSTILE.forEach((p, i) => (pages[p] = html_page(title(i))));
  const server = http.createServer((req, res) => {
    if (req.url === "/held") return void held.push(res);
    const body = pages[req.url ?? ""];
    if (!body) return void res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, SITE_HOST, resolve));
  return {
    origin: `http://${SITE_HOST}:${(server.address() as AddressInfo).port}`,
    close: () =>
      new Promise<void>((resolve) => {
        for (const res of held) res.writeHead(200, { "Content-Type": "text/html" }).end(html_page("Held"));
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

let stack: Stack<Served>;

beforeAll(async () => {
  stack = await start_stack("segments", { gateway_host: GATEWAY_HOST, site: serve_held_site });
  const { projectId, site } = stack;
  await stack.command("save_crawl_segment", { projectId, ...SEGMENT });
  await stack.command("start_crawl_job", { projectId, startUrl: `${site.origin}/`, limit: 0, options: { concurrency: 2 } });
});

afterAll(async () => {
  await stack?.command("control_crawl_job", { projectId: stack.projectId, action: "stop" }).catch(() => undefined);
  await stack?.stop();
});

async function open_site_crawl(clock = true): Promise<{ page: Page; log: string[] }> {
  const context = await new_context(stack.browser);
  await context.addInitScript((token) => {
    if (!localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", token);
    localStorage.setItem("pellark-active-view", "Site Crawl");
  }, stack.token);
  const page = await context.newPage();
  const log = watch_console(page);
  // The page's clock is held once the rows are in, so the expression's time
  // limit is reached only when the test moves it on, however slow the machine.
  if (clock) await page.clock.install();
  await page.goto(stack.app.page);
  return { page, log };
}

describe("a saved segment's regular expression", () => {
  it("runs off the page's thread during a live crawl and is stopped at its limit with a message", async () => {
    // Every page but /held is in.
    await expect
      .poll(async () => (await stack.command<{ total: number }>("get_live_crawl_page", { projectId: stack.projectId, offset: 0, limit: 50 })).total, {
        timeout: STATE_TIMEOUT,
      })
      .toBeGreaterThanOrEqual(1 + HOSTILE.length);
    const { page, log } = await open_site_crawl();
    const rows = page.locator("[aria-label='Crawl results'] tbody tr");
    await expect.poll(() => rows.count(), { timeout: STATE_TIMEOUT }).toBeGreaterThan(0);

    await page.clock.pauseAt(Date.now() + 1_000);
    const worker = page.waitForEvent("worker", { predicate: (w) => w.url().includes("regex"), timeout: STATE_TIMEOUT });
    await page.getByRole("combobox", { name: "Crawl segment" }).click();
    await page.getByRole("option", { name: new RegExp(`^${SEGMENT.name}`) }).click();
    await worker;
    await screenshot(page, "segment expression running");

    // The worker backtracks; the page still answers: tabs switch.
    for (const name of [/^Page Titles/, /^Internal/]) {
      const tab = page.getByRole("tab", { name });
      await tab.click();
      await expect.poll(() => tab.getAttribute("aria-selected")).toBe("true");
    }
    await page.clock.runFor(4_900);
    expect(await page.getByText(STOPPED).count()).toBe(0);
    await page.clock.runFor(100);
    await wait_for_text(page, STOPPED);
    // Stopped: the segment gives way to every row.
    await expect.poll(() => page.getByRole("combobox", { name: "Crawl segment" }).textContent()).toContain("All resources");
    await expect.poll(() => rows.count()).toBeGreaterThan(0);
    await screenshot(page, "segment expression stopped");
    expect(log.filter((line) => line.startsWith("pageerror"))).toEqual([]);
    await page.context().close();
  });
});

describe("a saved segment over a stored crawl", () => {
  it("is counted in the table's foot as the rows of the page received that it keeps", async () => {
    // The running crawl gives way to a whole one without /held: the home page
    // and the ten others, eleven rows, two pages of ten.
    await stack.command("control_crawl_job", { projectId: stack.projectId, action: "stop" });
    await expect
      .poll(async () => (await stack.command<CrawlJob | null>("get_crawl_job", { projectId: stack.projectId }))?.state, { timeout: STATE_TIMEOUT })
      .not.toMatch(/^(running|paused)$/);
    await crawl_and_wait(stack.app, stack.projectId, `${stack.site.origin}/`, 0, { excludeRegex: "/held$", concurrency: 2 });
    await stack.command("save_crawl_segment", { projectId: stack.projectId, name: "First four", field: "url", operator: "regex", value: "/t[0-3]$" });

    const { page, log } = await open_site_crawl(false);
    const foot = page.locator("[aria-label='Crawl results'] .data-table-foot > .caption").first();
    const rows = page.locator("[aria-label='Crawl results'] tbody tr");
    await expect.poll(() => foot.textContent(), { timeout: STATE_TIMEOUT }).toBe("1–10 of 11");

    await page.getByRole("combobox", { name: "Crawl segment" }).click();
    await page.getByRole("option", { name: /^First four/ }).click();
    // Each page tells how many of its own rows the segment kept, and which
    // rows of the crawl the page holds; between them the two pages hold the
    // four pages the segment keeps.
    const said = (range: string, received: number) =>
      new RegExp(`^(\\d+) of the ${received} rows? of this page match(?:es)? the segment \\(${range} of 11\\)$`);
    const kept: number[] = [];
    for (const [range, received] of [
      ["rows 1–10", 10],
      ["row 11", 1],
    ] as const) {
      await expect.poll(() => foot.textContent(), { timeout: STATE_TIMEOUT }).toMatch(said(range, received));
      const shown = Number(said(range, received).exec((await foot.textContent())!)![1]);
      await expect.poll(() => rows.count()).toBe(shown);
      kept.push(shown);
      await foot.scrollIntoViewIfNeeded();
      await screenshot(page, `saved segment page ${range}`);
      if (received > 1) await page.getByRole("button", { name: "Next page" }).click();
    }
    expect(kept[0] + kept[1]).toBe(4);
    expect(log.filter((line) => line.startsWith("pageerror"))).toEqual([]);
    await page.context().close();
  });

  it("is stopped at its limit with a reason that stays until the user pages on", async () => {
    const { page, log } = await open_site_crawl(false);
    const foot = page.locator("[aria-label='Crawl results'] .data-table-foot > .caption").first();
    await expect.poll(() => foot.textContent(), { timeout: STATE_TIMEOUT }).toBe("1–10 of 11");
    // The page of every row asked for again once the segment is stopped.
    const every_row = page.waitForResponse((r) => r.url().endsWith("/invoke/load_crawl_page") && /"segment":"all"/.test(r.request().postData() ?? ""), {
      timeout: STATE_TIMEOUT,
    });
    await page.getByRole("combobox", { name: "Crawl segment" }).click();
    await page.getByRole("option", { name: new RegExp(`^${SEGMENT.name}`) }).click();
    await wait_for_text(page, STOPPED);
    await every_row;
    // Two frames: the answer is on screen, and the reason with it.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await expect.poll(() => foot.textContent(), { timeout: STATE_TIMEOUT }).toBe("1–10 of 11");
    expect(await page.getByText(STOPPED).count()).toBe(1);
    expect(await page.getByRole("combobox", { name: "Crawl segment" }).textContent()).toContain("All resources");
    await screenshot(page, "segment stopped on a stored crawl");

    await page.getByRole("button", { name: "Next page" }).click();
    await expect.poll(() => foot.textContent(), { timeout: STATE_TIMEOUT }).toBe("11–11 of 11");
    expect(await page.getByText(STOPPED).count()).toBe(0);
    expect(log.filter((line) => line.startsWith("pageerror"))).toEqual([]);
    await page.context().close();
  });
});
