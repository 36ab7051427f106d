// AI Analysis while a crawl runs, in real Chromium against a real
// `pellark --headless`: the banner of the live snapshot follows the job, and
// the finished crawl replaces it without reopening the view.
import http from "node:http";
import { mkdtempSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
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
import { serve_test_site, type TestSite } from "./test_site";

let gateway: Gateway;
let site: TestSite;
let front: { origin: string; close: () => void };
let app: App;
let browser: Browser;
let token: string;
let projectId: string;

const invoke = <T>(command: string, args: Record<string, unknown> = {}) => command_value<T>(app, command, args);

// In front of the test site: every answer waits, so the crawl can be caught
// running and paused.
async function slow_front(origin: string, host: string, delay_ms: number) {
  const server = http.createServer((req, res) => {
    setTimeout(() => {
      const upstream = http.request(`${origin}${req.url}`, { method: req.method, headers: req.headers }, (answer) => {
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      });
      upstream.on("error", () => res.writeHead(502).end());
      req.pipe(upstream);
    }, delay_ms);
  });
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  return { origin: `http://${host}:${(server.address() as AddressInfo).port}`, close: () => (server.closeAllConnections(), server.close()) };
}

async function job_until(done: (job: { state: string; urlCount: number }) => boolean) {
  for (const deadline = Date.now() + STATE_TIMEOUT; Date.now() < deadline;) {
    const job = await invoke<{ state: string; urlCount: number }>("get_crawl_job", { projectId });
    if (done(job)) return job;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the crawl never reached the state waited for");
}

beforeAll(async () => {
  gateway = await start_gateway(mkdtempSync(path.join(tmpdir(), "analysis-live-gw-")), "127.0.38.1");
  site = await serve_test_site("127.0.38.2");
  front = await slow_front(site.origin, "127.0.38.3", 250);
  [app, browser] = await Promise.all([
    start_app({ ALLOW_PRIVATE_OUTBOUND: "true", PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca }),
    launch_browser(),
  ]);
  token = await gateway_login(gateway);
  const project = await gateway_api<{ id: number }>(gateway, token, "POST", "/projects", { name: "Live site", domain: front.origin });
  projectId = String(project.id);
  await finish_onboarding(app, gateway, token, projectId);
});

afterAll(async () => {
  await browser?.close();
  front?.close();
  await site?.close();
  gateway?.stop();
  expect(await app?.stop()).toBe(0);
});

it("follows a crawl under way: its snapshot while paused, then its stored crawl once it finished", async () => {
  await invoke("start_crawl_job", { projectId, startUrl: `${front.origin}/`, limit: 100, options: null });
  await job_until((job) => job.state === "running" && job.urlCount >= 2);
  await invoke("control_crawl_job", { projectId, action: "pause" });
  await job_until((job) => job.state === "paused");

  const page: Page = await open_signed_in(await new_context(browser), app, token);
  await page.getByRole("complementary", { name: "Navigation" }).getByRole("button", { name: "AI Analysis" }).click();
  const banner = page.getByRole("status").filter({ hasText: "Analyzing the current crawl snapshot" });
  await expect.poll(() => banner.textContent(), { timeout: STATE_TIMEOUT }).toMatch(/(\d+) collected URLs · crawl paused\./);
  const shown = Number(/(\d+) collected URLs/.exec((await banner.textContent()) ?? "")?.[1]);
  expect(shown).toBeGreaterThan(0);
  await screenshot(page, "live crawl paused");

  // Resumed and finished: the view reads the stored crawl by itself.
  await invoke("control_crawl_job", { projectId, action: "resume" });
  await job_until((job) => job.state === "completed");
  const [stored] = await invoke<{ urlCount: number }[]>("list_crawls", { projectId });
  await banner.waitFor({ state: "detached", timeout: STATE_TIMEOUT });
  await wait_for_text(page, `Generated from ${stored.urlCount} URLs`);
  await screenshot(page, "finished crawl replaces the snapshot");
});
