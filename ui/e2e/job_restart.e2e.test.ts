// A crawl job that used a session cookie, cut by a restart of a real
// `pellark --headless` on a machine without a system keychain: while it runs
// the Site Crawl view says it cannot go on after a restart; the restored job
// does not crawl on without the cookie; it ends with the reason, and the
// Site Crawl view shows it.
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  command_value,
  finish_onboarding,
  gateway_api,
  gateway_login,
  launch_browser,
  new_context,
  open_signed_in,
  screenshot,
  start_app,
  start_gateway,
  STATE_TIMEOUT,
  wait_for_text,
} from "./harness";

const GATEWAY_HOST = "127.0.73.21";
const SITE_HOST = "127.0.73.22";
const NOT_KEPT =
  "The system keychain did not keep this crawl's login, cookies, custom headers or proxies, so the crawl cannot go on after a restart: if the program closes before the crawl ends, start it again.";
const LOST =
  "This crawl used a login, cookies, custom headers or proxies, which could not be read back from the system keychain after the restart; start it again.";

// Home links forty pages that each take a while, so a crawl at one request
// at a time is still running when the program stops. Records the cookies.
async function slow_site() {
  const cookies: string[] = [];
  const server = http.createServer((req, res) => {
    cookies.push(req.headers.cookie ?? "");
    const page = (body: string) => `<!doctype html><html lang="en"><head><title>Page</title></head><body>${body}</body></html>`;
    if (req.url === "/") res.writeHead(200, { "Content-Type": "text/html" }).end(page(Array.from({ length: 40 }, (_, i) => `<a href="/p${i}">p</a>`).join("")));
    else setTimeout(() => res.writeHead(200, { "Content-Type": "text/html" }).end(page("text")), 600);
  });
  await new Promise<void>((resolve) => server.listen(0, SITE_HOST, resolve));
  return {
    origin: `http://${SITE_HOST}:${(server.address() as AddressInfo).port}`,
    cookies,
    close: () => new Promise<void>((resolve) => (server.closeAllConnections(), server.close(() => resolve()))),
  };
}

let dir: string;
let app_data: string;
let gateway: Gateway;
let site: Awaited<ReturnType<typeof slow_site>>;
let app: App;
let browser: Browser;

// No session bus: the program finds no Secret Service.
const env = () => ({ ALLOW_PRIVATE_OUTBOUND: "true", PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca });

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "job-restart-gw-"));
  app_data = mkdtempSync(path.join(tmpdir(), "job-restart-app-"));
  [gateway, site, browser] = await Promise.all([start_gateway(dir, GATEWAY_HOST), slow_site(), launch_browser()]);
  app = await start_app(env(), { data_dir: app_data });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  gateway?.stop();
  await app?.stop();
  rmSync(dir, { recursive: true, force: true });
  rmSync(app_data, { recursive: true, force: true });
});

describe("a crawl job with a cookie across a restart without a keychain", () => {
  it("ends with the reason instead of crawling on without the cookie, and the Site Crawl view says so", async () => {
    const token = await gateway_login(gateway);
    const project = await gateway_api<{ id: number }>(gateway, token, "POST", "/projects", { name: "Members site", domain: site.origin });
    const projectId = String(project.id);
    await finish_onboarding(app, gateway, token, projectId);
    const options = { concurrency: 1, cookies: "member=k33p-secret" };
    await command_value(app, "start_crawl_job", { projectId, startUrl: `${site.origin}/`, limit: 0, options });
    await expect
      .poll(async () => (await command_value<{ urlCount: number }>(app, "get_crawl_job", { projectId })).urlCount, { timeout: STATE_TIMEOUT })
      .toBeGreaterThan(2);
    expect(site.cookies.every((c) => c === "member=k33p-secret")).toBe(true);
    expect((await command_value<{ error: string | null }>(app, "get_crawl_job", { projectId })).error).toBe(NOT_KEPT);
    {
      const context = await new_context(browser);
      const page = await open_signed_in(context, app, token);
      await page.getByRole("button", { name: "Site Crawl" }).first().click();
      await wait_for_text(page, NOT_KEPT);
      await page.getByRole("button", { name: "Pause" }).waitFor();
      await screenshot(page, "running job whose cookie the keychain did not keep");
      await context.close();
    }
    expect((await command_value<{ state: string }>(app, "get_crawl_job", { projectId })).state).toBe("running");

    // Stopped mid-crawl, the job stays running for the next start.
    await app.stop();
    const fetched = site.cookies.length;
    app = await start_app(env(), { data_dir: app_data });
    await expect
      .poll(async () => (await command_value<{ state: string }>(app, "get_crawl_job", { projectId })).state, { timeout: STATE_TIMEOUT })
      .toBe("failed");
    expect((await command_value<{ error: string }>(app, "get_crawl_job", { projectId })).error).toBe(LOST);
    expect(site.cookies.length).toBe(fetched);

    const context = await new_context(browser);
    const page = await open_signed_in(context, app, token);
    await page.getByRole("button", { name: "Site Crawl" }).first().click();
    await wait_for_text(page, LOST);
    await page.getByRole("button", { name: "Start crawl" }).waitFor();
    await screenshot(page, "restored job without its cookie");
    await context.close();
  });
});
