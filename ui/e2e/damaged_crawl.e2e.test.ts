// A stored crawl whose database file was damaged on disk, in real Chromium
// against a real `pellark --headless`: one page in the middle of the crawl's
// stored rows is overwritten while the program is stopped. The results
// review still opens on the rows before the damage, the page tells that the
// file is damaged, and a bulk export of every row fails with SQLite's text
// instead of writing a file cut short at the damaged page. AI Analysis names
// the damage where its evidence would be.
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, readdirSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  command_value,
  finish_onboarding,
  gateway_api,
  gateway_login,
  invoke,
  launch_browser,
  new_context,
  open_signed_in,
  screenshot,
  start_app,
  start_gateway,
  wait_for_text,
} from "./harness";

const GATEWAY_HOST = "127.0.91.1";
const SITE = "http://127.0.91.2";
const ROWS = 600;
const MALFORMED = "database disk image is malformed";

let dir: string;
let dataDir: string;
let exportDir: string;
let gateway: Gateway;
let app: App;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let crawlId: number;

const env = () => ({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca, ALLOW_PRIVATE_OUTBOUND: "true" });

// A plain page row of the site; the core classifies it when it is saved.
function row(i: number) {
  return {
    url: `${SITE}/p${i}`,
    status: 200,
    contentType: "text/html",
    title: `Page ${i}`,
    description: "d".repeat(300),
    h1: `Heading ${i}`,
    canonical: `${SITE}/p${i}`,
    wordCount: 400,
    depth: 1,
    internalLinks: 2,
    externalLinks: 0,
    indexability: "Indexable",
  };
}

// The database file with everything in it (no write-ahead log left), then
// one leaf page in the middle of the stored rows' tree overwritten.
function damage_stored_rows(db: string): void {
  const sqlite = (sql: string) => execFileSync("sqlite3", [db, sql], { encoding: "utf8" }).trim();
  sqlite("PRAGMA wal_checkpoint(TRUNCATE)");
  const size = Number(sqlite("PRAGMA page_size"));
  const leaves = sqlite("SELECT pageno FROM dbstat WHERE name='crawl_rows' AND pagetype='leaf' ORDER BY path").split("\n").map(Number);
  expect(leaves.length).toBeGreaterThan(10);
  const fd = openSync(db, "r+");
  writeSync(fd, Buffer.alloc(size, 0xa5), 0, size, (leaves[Math.floor(leaves.length / 2)] - 1) * size);
  closeSync(fd);
}

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-damaged-e2e-"));
  dataDir = path.join(dir, "data");
  exportDir = path.join(dir, "exports");
  gateway = await start_gateway(dir, GATEWAY_HOST);
  [app, browser] = await Promise.all([start_app(env(), { data_dir: dataDir }), launch_browser()]);
  const token = await gateway_login(gateway);
  const [project] = await gateway_api<{ id: number }[]>(gateway, token, "GET", "/projects");
  const projectId = String(project.id);
  await gateway_api(gateway, token, "PUT", `/projects/${projectId}`, { domain: SITE });
  await finish_onboarding(app, gateway, token, projectId);
  await invoke(app, "save_project_export_settings", { projectId, saveToDirectory: true, directory: exportDir });
  crawlId = await command_value<number>(app, "save_crawl", { projectId, startUrl: `${SITE}/`, rows: Array.from({ length: ROWS }, (_, i) => row(i)) });
  expect(await app.stop()).toBe(0);

  damage_stored_rows(path.join(dataDir, "com.orvantis.pellark", "pellark.sqlite3"));
  app = await start_app(env(), { data_dir: dataDir });
  context = await new_context(browser);
  await context.addInitScript(() => localStorage.setItem("pellark-active-view", "Site Crawl"));
  page = await open_signed_in(context, app, token);
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await app?.stop();
  gateway?.stop();
  rmSync(dir, { recursive: true, force: true });
});

describe("a crawl damaged on disk", () => {
  it("is never read whole as a shorter crawl: the core answers the damage", async () => {
    const whole = (await invoke(app, "load_crawl", { crawlId })) as { ok: boolean; error?: string };
    expect(whole).toMatchObject({ ok: false, error: MALFORMED });
  });

  it("opens the review on the rows before the damage and tells that the file is damaged", async () => {
    await wait_for_text(page, "URLs crawled");
    await page.waitForFunction(() => document.querySelectorAll("[aria-label='Crawl results'] tbody tr").length === 10);
    await wait_for_text(page, /is damaged/);
    await screenshot(page, "damaged crawl review");
  });

  it("names the damage in AI Analysis instead of asking for a crawl", async () => {
    await page.getByRole("complementary", { name: "Navigation" }).getByRole("button", { name: "AI Analysis" }).click();
    await wait_for_text(page, "Crawl evidence could not be read");
    await wait_for_text(page, MALFORMED);
    expect(await page.getByText("No crawl evidence").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Start site crawl" }).count()).toBe(0);
    await screenshot(page, "damaged crawl in AI Analysis");
    await page.getByRole("complementary", { name: "Navigation" }).getByRole("button", { name: "Site Crawl" }).click();
    await wait_for_text(page, "URLs crawled");
  });

  it("fails a bulk export of every row with the damage, writing no file", async () => {
    await page.getByRole("combobox", { name: "Bulk export report" }).click();
    await page.getByRole("option", { name: "All page evidence" }).click();
    await page.getByRole("button", { name: "Bulk export" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    await wait_for_text(page, MALFORMED);
    await page.getByText(MALFORMED).first().scrollIntoViewIfNeeded();
    await screenshot(page, "export failed on damage");
    const written = existsSync(exportDir) ? readdirSync(exportDir, { recursive: true }).map(String) : [];
    expect(written.filter((f) => f.endsWith(".csv"))).toEqual([]);
    await expect.poll(() => page.getByText("Export completed successfully").count()).toBe(0);
  });
});
