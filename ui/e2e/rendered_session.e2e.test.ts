// A rendered crawl of a members-only site from the Site Crawl view, with a
// session captured by the browser login tool: the real renderer service and
// a real `pellark --headless`. The site's pages show their members' text
// only to a signed-in browser (a script asks for it); they load an image and
// a script from another host, which must receive no cookie.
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
  type Renderer,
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
  start_renderer,
  STATE_TIMEOUT,
  wait_for_text,
} from "./harness";

const GATEWAY_HOST = "127.0.82.1";
const SITE_HOST = "127.0.82.2";
const OTHER_HOST = "127.0.82.3";
const SESSION = "members-session=e2e-signed-in";

interface Served {
  origin: string;
  seen: { path: string; cookie: string }[];
  close(): Promise<void>;
}

async function serve(host: string, answer: (req: http.IncomingMessage, res: http.ServerResponse) => void): Promise<Served> {
  const seen: Served["seen"] = [];
  const server = http.createServer((req, res) => {
    seen.push({ path: req.url ?? "", cookie: req.headers.cookie ?? "" });
    answer(req, res);
  });
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  return {
    origin: `http://${host}:${(server.address() as AddressInfo).port}`,
    seen,
    close: () => new Promise<void>((resolve) => (server.closeAllConnections(), server.close(() => resolve()))),
  };
}

// The members' site: a sign-in form (no script needed) that sets the
// session, and two pages whose heading and title come from /api/me.
async function members_site(other: string): Promise<Served> {
  const html = (title: string, body: string) => `<!doctype html><html lang="en"><head><title>${title}</title></head><body>${body}</body></html>`;
  const member_page = html(
    "Loading",
    `<h1>Loading</h1><img src="${other}/pixel.png" alt=""><script src="${other}/tracker.js"></script><a href="/members/report">Report</a>
<script>fetch('/api/me').then((r) => r.text()).then((text) => { document.title = text; document.querySelector('h1').textContent = text; });</script>`,
  );
  return serve(SITE_HOST, (req, res) => {
    const signed_in = (req.headers.cookie ?? "").split(/;\s*/).includes(SESSION);
    const url = req.url ?? "/";
    if (url === "/login") {
      res
        .writeHead(200, { "Content-Type": "text/html" })
        .end(html("Sign in", `<form method="post" action="/session"><input id="user" name="user"><button id="go">Sign in</button></form>`));
    } else if (url === "/session") {
      res.writeHead(302, { Location: "/members", "Set-Cookie": `${SESSION}; Path=/; HttpOnly` }).end();
    } else if (url === "/api/me") {
      res.writeHead(200, { "Content-Type": "text/plain" }).end(signed_in ? "Members area" : "Please sign in");
    } else if (url === "/members" || url === "/members/report") {
      res.writeHead(200, { "Content-Type": "text/html" }).end(member_page);
    } else {
      res.writeHead(404).end();
    }
  });
}

let dir: string;
let gateway: Gateway;
let renderer: Renderer;
let other: Served;
let site: Served;
let app: App;
let browser: Browser;
let token: string;

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "rendered-session-e2e-"));
  other = await serve(OTHER_HOST, (req, res) => {
    const script = req.url === "/tracker.js";
    res.writeHead(200, { "Content-Type": script ? "text/javascript" : "image/png" }).end(script ? "window.tracked = 1;" : "");
  });
  [gateway, site, renderer, browser] = await Promise.all([start_gateway(dir, GATEWAY_HOST), members_site(other.origin), start_renderer(), launch_browser()]);
  app = await start_app({
    PELLARK_GATEWAY_URL: gateway.origin,
    PELLARK_GATEWAY_CA_FILE: gateway.ca,
    ALLOW_PRIVATE_OUTBOUND: "true",
    ...renderer.env,
  });
  token = await gateway_login(gateway);
  const project = (await gateway_api(gateway, token, "POST", "/projects", { name: "Members", domain: site.origin })) as { id: number };
  await finish_onboarding(app, gateway, token, String(project.id));
});

afterAll(async () => {
  await browser?.close();
  expect(await app?.stop()).toBe(0);
  await renderer?.stop();
  gateway?.stop();
  await site?.close();
  await other?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("Site Crawl in JavaScript mode", () => {
  it("crawls the members' pages with a captured session, and sends the session to no other host", async () => {
    const context = await new_context(browser);
    const page = await open_signed_in(context, app, token);
    await page.getByRole("button", { name: "Site Crawl" }).first().click();
    await wait_for_text(page, "Results are stored in the local project database.");
    await expect.poll(() => page.getByLabel("Start URL").inputValue()).toBe(site.origin);
    await page.getByLabel("Start URL").fill(`${site.origin}/members`);
    await page.getByRole("combobox", { name: "Render mode" }).click();
    await page.getByRole("option", { name: /JavaScript/ }).click();

    // The browser login tool signs in and puts the session into the form.
    await page.getByRole("button", { name: "Advanced crawl configuration" }).click();
    await page.getByLabel("Login URL").fill(`${site.origin}/login`);
    await page.getByLabel("Multi-step browser login actions").fill("fill | #user | ann\nclick | #go");
    await page.getByRole("button", { name: "Run browser login & capture cookies" }).click();
    await wait_for_text(page, `1 cookie captured · ${site.origin}/members`);
    await expect.poll(() => page.getByLabel("Cookie header").inputValue()).toBe(SESSION);
    await page.getByRole("region", { name: "Authentication" }).scrollIntoViewIfNeeded();
    await screenshot(page, "captured session");
    await page.getByRole("region", { name: "Proxies" }).scrollIntoViewIfNeeded();
    await screenshot(page, "proxies for rendered crawls");

    const projectId = String(await command_value(app, "load_selected_project", {}));
    const before = (await command_value<unknown[]>(app, "list_crawl_views", { projectId })).length;
    const other_before = other.seen.length;
    await page.getByRole("button", { name: "Start crawl" }).click();
    await expect.poll(async () => (await command_value<unknown[]>(app, "list_crawl_views", { projectId })).length, { timeout: STATE_TIMEOUT }).toBe(before + 1);
    const job = await command_value<{ state: string; crawlId: number; error: string | null }>(app, "get_crawl_job", { projectId });
    expect(job.state, job.error ?? "").toBe("completed");
    const rows = await command_value<{ url: string; title: string }[]>(app, "load_crawl", { crawlId: job.crawlId });
    expect(rows.map((r) => `${r.url.slice(site.origin.length)} ${r.title}`)).toEqual(["/members Members area", "/members/report Members area"]);
    await page.locator(".site-crawl").getByText("Members area").first().scrollIntoViewIfNeeded();
    await screenshot(page, "members' pages rendered");

    // Both pages loaded the other host's image and script, with no cookie.
    const loads = other.seen.slice(other_before);
    expect(loads.map((l) => l.path).sort()).toEqual(["/pixel.png", "/pixel.png", "/tracker.js", "/tracker.js"]);
    expect(loads.every((l) => l.cookie === "")).toBe(true);
    await context.close();
  });
});
