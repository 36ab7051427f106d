// The page in real Chromium, served by a real `pellark --headless`.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  accept_dialogs,
  contrast_violations,
  html_page,
  launch_browser,
  new_context,
  screenshot,
  serve_site,
  start_app,
  wait_for_text,
  watch_console,
} from "./harness";

declare global {
  interface Window {
    pellark: {
      invoke_command<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
      listen_event(name: string, handler: (payload: unknown) => void): () => void;
    };
  }
}

let app: App;
let browser: Browser;

beforeAll(async () => {
  [app, browser] = await Promise.all([start_app({ ALLOW_PRIVATE_OUTBOUND: "true" }), launch_browser()]);
});

afterAll(async () => {
  await browser?.close();
  expect(await app?.stop()).toBe(0);
});

async function open_page(address: string, viewport?: { width: number; height: number }) {
  const context = await new_context(browser, viewport);
  const page = await context.newPage();
  const log = watch_console(page);
  const requested: string[] = [];
  page.on("request", (r) => requested.push(r.url()));
  await page.goto(address);
  return { page, log, requested, close: () => context.close() };
}

describe("the page through the headless host", () => {
  it("loads the shell, takes the token out of the address and shows placeholder views", async () => {
    const { page, log, requested, close } = await open_page(app.page);
    await wait_for_text(page, "SITE OVERVIEW");
    expect(page.url()).toBe(`${app.url}/`);
    expect(await page.evaluate(() => window.PELLARK_CONFIG)).toEqual({ gatewayOrigin: app.gateway });
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toContain("Manrope");
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "overview without a project");
    expect(await contrast_violations(page)).toEqual([]);

    await page.getByRole("button", { name: "Site Crawl" }).click();
    await wait_for_text(page, "Site Crawl is not available yet");
    await screenshot(page, "site crawl placeholder");

    // A reload keeps the tab's token and the open view.
    await page.reload();
    await wait_for_text(page, "Site Crawl is not available yet");

    for (const url of requested) expect(url).not.toContain(app.token);
    // No gateway runs in this file: the Overview's request for the project list is refused.
    const refused = (l: string) => l.includes("net::ERR_CONNECTION_REFUSED");
    expect(log.filter((l) => (l.startsWith("error") && !refused(l)) || l.startsWith("pageerror"))).toEqual([]);
    await close();
  });

  it("stays usable at the minimum window size", async () => {
    const { page, close } = await open_page(app.page, { width: 1240, height: 900 });
    await wait_for_text(page, "SITE OVERVIEW");
    await page.getByRole("button", { name: "Reports" }).click();
    await wait_for_text(page, "Reports is not available yet");
    await screenshot(page, "reports at the minimum size");
    await close();
  });

  it("round-trips a command and the pushed crawl-job-finished event", async () => {
    const site = await serve_site("127.0.2.1", {
      "/": html_page("Home", ["/a", "/b"]),
      "/a": html_page("A", ["/"]),
      "/b": html_page("B", ["/a"]),
    });
    const { page, close } = await open_page(app.page);
    await wait_for_text(page, "SITE OVERVIEW");

    const result = await page.evaluate(async (startUrl) => {
      const finished = new Promise((resolve) => {
        const stop = window.pellark.listen_event("crawl-job-finished", (payload) => {
          stop();
          resolve(payload);
        });
      });
      const jobId = await window.pellark.invoke_command("start_crawl_job", {
        projectId: "e2e",
        startUrl,
        limit: 10,
        options: { concurrency: 1 },
      });
      const event = await finished;
      const crawls = await window.pellark.invoke_command<{ id: number }[]>("list_crawls", { projectId: "e2e" });
      const refused = await window.pellark.invoke_command("no_such_command").then(
        () => "resolved",
        (e: Error) => e.message,
      );
      return { jobId, event, crawls, refused };
    }, `${site.origin}/`);

    expect(result.event).toMatchObject({ jobId: result.jobId, projectId: "e2e", success: true, urlCount: 3 });
    expect(result.crawls.map((c) => c.id)).toContain((result.event as { crawlId: number }).crawlId);
    expect(result.refused).toMatch(/no_such_command/);
    expect(site.requests).toEqual(expect.arrayContaining(["/", "/a", "/b"]));
    await screenshot(page, "after the crawl");
    await close();
    await site.close();
  });

  it("shows a clear page error for a wrong or missing token", async () => {
    for (const address of [`${app.url}/#token=wrong-token`, `${app.url}/`]) {
      const { page, close } = await open_page(address);
      await wait_for_text(page, "This page is not connected to Pellark");
      expect(page.url()).toBe(`${app.url}/`);
      await screenshot(page, address.includes("#") ? "wrong token" : "no token");
      await close();
    }
  });

  it("enforces the content security policy on injected scripts and foreign connections", async () => {
    const { page, close } = await open_page(app.page);
    await wait_for_text(page, "SITE OVERVIEW");
    const dialogs = accept_dialogs(page, "typed");
    expect(await page.evaluate(() => [window.confirm("Delete it?"), window.prompt("Name?")])).toEqual([true, "typed"]);
    expect(dialogs).toEqual(["Delete it?", "Name?"]);
    const outcome = await page.evaluate(async () => {
      const violations: string[] = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
      const script = document.createElement("script");
      script.textContent = "window.injected = true";
      document.body.append(script);
      const holder = document.createElement("div");
      holder.innerHTML = '<img src="data:," onerror="window.injectedHandler = true">';
      document.body.append(holder);
      // Not the gateway and not this origin: refused before anything is sent.
      const fetched = await fetch("http://127.0.2.9:9/", { cache: "no-store" }).then(
        () => "sent",
        () => "refused",
      );
      await new Promise((r) => setTimeout(r, 200));
      const w = window as unknown as { injected?: boolean; injectedHandler?: boolean };
      return { injected: w.injected ?? false, handler: w.injectedHandler ?? false, fetched, violations };
    });
    expect(outcome).toMatchObject({ injected: false, handler: false, fetched: "refused" });
    expect(outcome.violations).toEqual(expect.arrayContaining(["script-src-elem", "connect-src"]));
    await screenshot(page, "after the injection");
    await close();
  });
});
