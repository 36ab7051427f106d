// The Site Crawl view's upper half in real Chromium against a real
// `pellark --headless`: a crawl of the local test site started, paused,
// resumed and finished from the crawl bar; a start that fails; the URL-rule
// preview; a login profile through a private keyring; the tools that need the
// renderer service report the core's own text when it is not there.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { command_value, gateway_api, new_context, settled, STATE_TIMEOUT } from "./harness";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { createInterface } from "node:readline";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  finish_onboarding,
  gateway_login,
  launch_browser,
  open_signed_in,
  screenshot,
  start_app,
  start_gateway,
  wait_for_text,
  watch_console,
} from "./harness";
import { serve_test_site, type TestSite } from "./test_site";

interface RuleCase {
  name: string;
  url: string;
  options: {
    removeQuery?: boolean;
    stripParameters?: string[];
    preserveParameters?: string[];
    stripParameterRegex?: string;
    sortQueryParameters?: boolean;
    removeEmptyParameters?: boolean;
    rewritePattern?: string;
    rewriteReplacement?: string;
    rewriteRules?: string[];
  };
  result?: string;
  error?: string;
}
const RULE_CASES = JSON.parse(readFileSync(new URL("../../tests/data/url_rule_cases.json", import.meta.url), "utf8")) as RuleCase[];

const GATEWAY_HOST = "127.0.21.2";
const SITE_HOST = "127.0.21.3";
const SLOW_HOST = "127.0.21.4";
const DEAD_ORIGIN = `http://${SLOW_HOST}:9`; // the project's host; nothing listens on that port
const OTHER_ORIGIN = "http://127.0.21.5"; // another host than the project's

// A members' area on the project's site: the form at /members/login signs
// in with these fields and sets the session cookie; /members and the report
// it links to answer only a signed-in visitor.
const MEMBER_FIELDS = "user=ann\npassword=pa55-e2e-secret";
const MEMBER_COOKIE = "member=t0ken-e2e-secret";
function members_area(req: http.IncomingMessage, res: http.ServerResponse): boolean {
  if (!req.url?.startsWith("/members")) return false;
  if (req.url === "/members/login" && req.method === "POST") {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const fields = new URLSearchParams(body);
      if (fields.get("user") === "ann" && fields.get("password") === "pa55-e2e-secret")
        res.writeHead(302, { Location: "/members", "Set-Cookie": `${MEMBER_COOKIE}; Path=/` }).end();
      else res.writeHead(401).end();
    });
    return true;
  }
  const signed_in = (req.headers.cookie ?? "").split(/;\s*/).includes(MEMBER_COOKIE);
  const page = (title: string, body: string) => `<!doctype html><html lang="en"><head><title>${title}</title></head><body>${body}</body></html>`;
  res.setHeader("Content-Type", "text/html; charset=utf-8");
  if (!signed_in) res.writeHead(401).end(page("Sign in", "<h1>Sign in first</h1>"));
  else if (req.url === "/members") res.writeHead(200).end(page("Members only", `<h1>Members</h1><a href="/members/report">Report</a>`));
  else if (req.url === "/members/report") res.writeHead(200).end(page("Private member report", "<h1>Report</h1>"));
  else res.writeHead(404).end();
  return true;
}

// In front of the test site: every answer waits, so a crawl at one request at
// a time lasts long enough to be watched, paused and resumed.
async function slow_front(origin: string, host: string, delay_ms: number) {
  const server = http.createServer((req, res) => {
    if (members_area(req, res)) return;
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
  return {
    origin: `http://${host}:${(server.address() as AddressInfo).port}`,
    close: () => new Promise<void>((resolve) => (server.closeAllConnections(), server.close(() => resolve()))),
  };
}

// A private D-Bus session with a keyring of its own for the program.
async function private_keyring(dir: string) {
  mkdirSync(dir, { recursive: true });
  const bus: ChildProcess = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise<string>((resolve) => createInterface({ input: bus.stdout! }).once("line", resolve));
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_DATA_HOME: dir, HOME: dir };
  const keyring: ChildProcess = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  keyring.stdin!.end("pellark-test");
  // Ready once the keyring owns the Secret Service's name on the bus.
  const owned = () =>
    execFileSync(
      "dbus-send",
      [
        "--session",
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        "string:org.freedesktop.secrets",
      ],
      {
        env,
        encoding: "utf8",
      },
    ).includes("boolean true");
  for (const deadline = Date.now() + STATE_TIMEOUT; !owned();) {
    if (Date.now() > deadline) throw new Error("the keyring did not start");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { address, stop: () => (keyring.kill("SIGTERM"), bus.kill("SIGTERM")) };
}

function gateway_call(gateway: Gateway, token: string, method: string, route: string, body?: unknown): Promise<unknown> {
  return gateway_api(gateway, token, method, route, body);
}

let dir: string;
let gateway: Gateway;
let site: TestSite;
let front: Awaited<ReturnType<typeof slow_front>>;
let keyring: Awaited<ReturnType<typeof private_keyring>>;
let app: App;
let browser: Browser;
let token: string;

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "site-crawl-e2e-"));
  [gateway, site, browser] = await Promise.all([start_gateway(dir, GATEWAY_HOST), serve_test_site(SITE_HOST), launch_browser()]);
  front = await slow_front(site.origin, SLOW_HOST, 120);
  keyring = await private_keyring(path.join(dir, "keyring"));
  app = await start_app({
    PELLARK_GATEWAY_URL: gateway.origin,
    PELLARK_GATEWAY_CA_FILE: gateway.ca,
    ALLOW_PRIVATE_OUTBOUND: "true",
    DBUS_SESSION_BUS_ADDRESS: keyring.address,
  });
  token = await gateway_login(gateway);
  // The project of the test site, selected as the shell does; one request
  // at a time so that the crawl can be watched.
  const project = (await gateway_call(gateway, token, "POST", "/projects", { name: "Test site", domain: front.origin })) as { id: number };
  await gateway_call(gateway, token, "PUT", "/settings", { concurrency: 1 });
  await finish_onboarding(app, gateway, token, String(project.id));
});

afterAll(async () => {
  await browser?.close();
  expect(await app?.stop()).toBe(0);
  keyring?.stop();
  gateway?.stop();
  await front?.close();
  await site?.close();
  rmSync(dir, { recursive: true, force: true });
});

// A fresh profile that accepts the stand-in's own certificate authority.
const gateway_context = () => new_context(browser);

async function open_view(context: BrowserContext): Promise<{ page: Page; log: string[] }> {
  const page = await open_signed_in(context, app, token);
  const log = watch_console(page);
  await page.getByRole("button", { name: "Site Crawl" }).first().click();
  try {
    await wait_for_text(page, "Results are stored in the local project database.");
  } catch (e) {
    await screenshot(page, "debug open");
    console.log(log.join("\n"));
    throw e;
  }
  await expect.poll(() => page.getByLabel("Start URL").inputValue()).toBe(front.origin);
  return { page, log };
}

async function choose(page: Page, select: string, option: string) {
  await page.getByRole("combobox", { name: select }).click();
  await page.getByRole("option", { name: new RegExp(option) }).click();
}

describe("Site Crawl", () => {
  it("crawls the site from the crawl bar: progress, live rows, pause, resume and the finished crawl", async () => {
    const context = await gateway_context();
    const { page, log } = await open_view(context);
    // The crawl size is "Unlimited crawl" once the project and settings are in.
    await expect.poll(() => page.getByRole("combobox", { name: "Crawl size" }).textContent()).toContain("Unlimited crawl");
    await screenshot(page, "idle");

    await choose(page, "Crawl size", "Quick crawl");
    await page.getByRole("button", { name: "Start crawl" }).click();
    await wait_for_text(page, "Crawling…");
    await expect.poll(() => page.getByLabel("Start URL").isDisabled()).toBe(true);
    await wait_for_text(page, /^[1-9]\d* complete · \d+ queued · \d+%$/);
    await wait_for_text(page, /^\d+ discovered$/);
    await wait_for_text(page, /URLs\/s$/);
    await wait_for_text(page, "Results appear below as each URL is processed. The crawl continues in the background.");
    await screenshot(page, "running");

    // Live rows reach the view's state while the job runs.
    await expect.poll(async () => Number(await page.locator(".site-crawl").getAttribute("data-rows"))).toBeGreaterThan(0);
    const live = await core<{ total: number }>("get_live_crawl_page", { projectId: await project_id(), offset: 0, limit: 10 });
    expect(live.total).toBeGreaterThan(0);

    await page.getByRole("button", { name: "Pause" }).click();
    await wait_for_text(page, "Crawl paused");
    await page.getByRole("button", { name: "Resume" }).waitFor();
    // The request under way ends; then the count stands still.
    const pausedAt = await settled(() => page.locator(".sc-strong").textContent(), 1500);
    await new Promise((r) => setTimeout(r, 1500));
    expect(await page.locator(".sc-strong").textContent()).toBe(pausedAt);
    await screenshot(page, "paused");

    await page.getByRole("button", { name: "Resume" }).click();
    await wait_for_text(page, /^Crawling$/);
    // Finishing selects the new crawl and leaves the bar ready again.
    await page.getByRole("button", { name: "Start crawl" }).waitFor();
    const crawls = await core<{ id: number; urlCount: number }[]>("list_crawl_views", { projectId: await project_id() });
    expect(crawls).toHaveLength(1);
    expect(crawls[0].urlCount).toBeGreaterThan(30);
    await expect.poll(() => page.locator(".site-crawl").getAttribute("data-selected-crawl")).toBe(String(crawls[0].id));
    expect(await page.getByText("Crawl paused").count()).toBe(0);
    await screenshot(page, "finished");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });

  it("shows the core's text when a crawl cannot start, and fails a crawl of a dead address", async () => {
    const context = await gateway_context();
    const { page } = await open_view(context);
    const before = await core<{ state: string } | null>("get_crawl_job", { projectId: await project_id() });
    if (before?.state === "running" || before?.state === "paused") await core("control_crawl_job", { projectId: await project_id(), action: "stop" });
    await page.getByRole("button", { name: "Start crawl" }).waitFor();
    await page.getByLabel("Start URL").fill("not a url");
    await page.getByRole("button", { name: "Start crawl" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    // The page sends what was typed; the core refuses it as off the site.
    await expect.poll(() => alert.textContent()).toBe(`The start URL must be on the project's site: ${front.origin}`);
    await expect.poll(() => page.getByRole("button", { name: "Start crawl" }).isEnabled()).toBe(true);
    await screenshot(page, "start refused");

    // A crawl of another host would be stored where the project's history
    // never lists it: the start is refused and no job begins.
    const jobBefore = await core<{ jobId: string } | null>("get_crawl_job", { projectId: await project_id() });
    await page.getByLabel("Start URL").fill(`${OTHER_ORIGIN}/`);
    await page.getByRole("button", { name: "Start crawl" }).click();
    await wait_for_text(page, `The start URL must be on the project's site: ${front.origin}`);
    expect((await core<{ jobId: string } | null>("get_crawl_job", { projectId: await project_id() }))?.jobId).toBe(jobBefore?.jobId);
    await screenshot(page, "start on another host refused");

    await page.getByLabel("Start URL").fill(`${DEAD_ORIGIN}/`);
    await page.getByRole("button", { name: "Start crawl" }).click();
    // Nothing answers there: the job fails with the reason and stores no
    // crawl; the crawl on show stays.
    const shown = await page.locator(".site-crawl").getAttribute("data-selected-crawl");
    const reason = `Could not reach ${DEAD_ORIGIN}/: the connection was refused (is the site running?)`;
    await wait_for_text(page, reason);
    await page.getByRole("button", { name: "Start crawl" }).waitFor();
    const job = await core<{ state: string; crawlId: number | null; error: string }>("get_crawl_job", { projectId: await project_id() });
    expect(job).toMatchObject({ state: "failed", crawlId: null, error: reason });
    expect(await page.locator(".site-crawl").getAttribute("data-selected-crawl")).toBe(shown);
    await screenshot(page, "dead address not reached");
    await context.close();
  });

  it("previews URL rules, keeps a login profile in the keyring and reports the renderer's absence", async () => {
    const context = await gateway_context();
    const { page } = await open_view(context);
    await page.getByRole("button", { name: "Advanced crawl configuration" }).click();
    await screenshot(page, "advanced settings");
    // The form's texts keep the design base's contrast.
    await page.evaluate(readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8"));
    const contrast = await page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run(o: unknown): Promise<{ violations: { nodes: { html: string }[] }[] }> } }).axe;
      return (await axe.run({ runOnly: ["color-contrast"] })).violations.flatMap((v) => v.nodes.map((n) => n.html));
    });
    expect(contrast).toEqual([]);
    // One table of cases, shared with the core's own test of the crawler's
    // rules: the preview gives exactly the crawler's URL or its refusal.
    const preview = page.getByLabel("Preview URL");
    const group = page.getByRole("group", { name: "URL rule preview" });
    for (const c of RULE_CASES) {
      const o = c.options;
      await page.getByLabel("Strip parameters", { exact: true }).fill((o.stripParameters ?? []).join(","));
      await page.getByLabel("Keep only parameters").fill((o.preserveParameters ?? []).join(","));
      await page.getByLabel("Strip parameters matching").fill(o.stripParameterRegex ?? "");
      await page.getByLabel("Rewrite pattern").fill(o.rewritePattern ?? "");
      await page.getByLabel("Rewrite replacement").fill(o.rewriteReplacement ?? "");
      await page.getByLabel("Rewrite rules").fill((o.rewriteRules ?? []).join("\n"));
      for (const [label, on] of [
        ["Remove the complete query string", o.removeQuery],
        ["Sort query parameters", o.sortQueryParameters],
        ["Remove empty parameters", o.removeEmptyParameters],
      ] as const) {
        const toggle = page.getByRole("switch", { name: label });
        if ((await toggle.getAttribute("aria-checked")) !== String(Boolean(on))) await toggle.click();
      }
      await preview.fill(c.url);
      const shown = () => group.locator(c.result === undefined ? ".sc-tool-error" : ".sc-code").textContent({ timeout: STATE_TIMEOUT });
      await expect.poll(shown, { timeout: STATE_TIMEOUT, message: c.name }).toBe(c.result ?? c.error);
    }
    await screenshot(page, "url rule preview refuses an unparsable address");

    await page.getByLabel("Strip parameters", { exact: true }).fill("utm_source");
    await page.getByLabel("Rewrite pattern").fill("/(index)\\.html");
    await page.getByLabel("Rewrite replacement").fill("/${1}.htm");
    await preview.fill(`${front.origin}/index.html?utm_source=news&q=a%20b`);
    await wait_for_text(page, `${front.origin}/index.htm?q=a%20b`);
    await wait_for_text(page, `Changed from ${front.origin}/index.html?utm_source=news&q=a%20b`);
    await page.getByLabel("Rewrite pattern").fill("");
    await page.getByLabel("Strip parameters", { exact: true }).fill("");
    await preview.fill(`${front.origin}/plain?q=a%20b`);
    await wait_for_text(page, "No rule changes this URL.");
    await group.scrollIntoViewIfNeeded();
    await screenshot(page, "url rule preview");

    // A configuration just archived is restored when chosen.
    const strip = page.getByLabel("Strip parameters", { exact: true });
    await strip.fill("archived_param");
    await page.getByLabel("Configuration name").fill("Archived rules");
    await page.getByRole("button", { name: "Archive current configuration" }).click();
    await expect.poll(() => page.getByLabel("Configuration name").inputValue()).toBe("");
    await strip.fill("changed_param");
    await choose(page, "Crawl configuration profiles", "Archived rules");
    await expect.poll(() => strip.inputValue()).toBe("archived_param");
    // Edited after being chosen, the same configuration chosen again restores it.
    await strip.fill("edited_param");
    await choose(page, "Crawl configuration profiles", "Archived rules");
    await expect.poll(() => strip.inputValue()).toBe("archived_param");
    await wait_for_text(page, "Use PAC or the manual proxy pool above. PAC execution is isolated and limited to 5 seconds.");

    // A login profile: saved to the keyring, cleared from the form, loaded back.
    await page.getByLabel("Login URL").fill(`${front.origin}/login`);
    await page.getByLabel("Cookie header").fill("session=abc123");
    await page.getByLabel("Login form fields").fill("user = ann\npassword=");
    await page.getByLabel("Profile name").fill("  Editor login ");
    await page.getByRole("button", { name: "Save securely" }).click();
    await expect.poll(() => page.getByRole("combobox", { name: "Saved authentication profile" }).textContent()).toContain("Editor login");
    await expect.poll(() => page.getByLabel("Profile name").inputValue()).toBe("");
    const profiles = await core<{ name: string }[]>("list_auth_profiles", { projectId: await project_id() });
    expect(profiles.map((p) => p.name)).toEqual(["Editor login"]);
    // Opened again, the form starts without login details until the profile is chosen.
    await page.reload();
    await wait_for_text(page, "Results are stored in the local project database.");
    await page.getByRole("button", { name: "Advanced crawl configuration" }).click();
    expect(await page.getByLabel("Cookie header").inputValue()).toBe("");
    await choose(page, "Saved authentication profile", "Editor login");
    await expect.poll(() => page.getByLabel("Cookie header").inputValue()).toBe("session=abc123");
    await expect.poll(() => page.getByLabel("Login URL").inputValue()).toBe(`${front.origin}/login`);
    await expect.poll(() => page.getByLabel("Login form fields").inputValue()).toBe("password=\nuser=ann"); // the core keeps the fields by name
    await page.getByRole("group", { name: "Login profiles" }).scrollIntoViewIfNeeded();
    await screenshot(page, "login profile");
    // A configuration profile keeps the settings, never the login details.
    await page.getByLabel("Configuration name").fill("Baseline");
    await page.getByRole("button", { name: "Archive current configuration" }).click();
    // Archived, listed, and left unchosen so that choosing it restores it.
    const projectId = await project_id();
    const configs = () => core<{ name: string; configJson: string }[]>("list_crawl_config_profiles", { projectId });
    await expect.poll(async () => (await configs()).map((c) => c.name)).toContain("Baseline");
    const archived = (await configs()).find((c) => c.name === "Baseline")!;
    expect(JSON.parse(archived.configJson)).not.toHaveProperty("cookies");
    expect(archived.configJson).not.toContain("abc123");

    await page.getByRole("button", { name: "Delete saved profile" }).click();
    await expect.poll(async () => (await core<unknown[]>("list_auth_profiles", { projectId: await project_id() })).length).toBe(0);

    // Without the renderer service the capture and the PAC check show the core's text.
    await page.getByLabel("Multi-step browser login actions").fill("fill | #user | ann\nhover | #menu");
    await page.getByRole("button", { name: "Run browser login & capture cookies" }).click();
    await wait_for_text(page, "Session action 2 uses unsupported type “hover”.");
    await page.getByLabel("Multi-step browser login actions").fill("fill | #user | ann\nclick | #go");
    await page.getByRole("button", { name: "Run browser login & capture cookies" }).click();
    const alert = page.getByRole("alert");
    await expect.poll(async () => (await alert.textContent()) ?? "").not.toContain("Session action");
    await page.getByRole("button", { name: "Run browser login & capture cookies" }).waitFor();
    await expect
      .poll(() => alert.textContent())
      .toBe("Browser session renderer is unavailable: no secret is shared with the renderer (set PELLARK_RENDERER_SECRET)");
    await page.getByLabel("PAC script").fill('function FindProxyForURL(url, host) { return "DIRECT"; }');
    await page.getByRole("button", { name: "Test PAC for crawl URL" }).click();
    await page.getByRole("button", { name: "Test PAC for crawl URL" }).waitFor();
    await page.getByRole("group", { name: "PAC check" }).scrollIntoViewIfNeeded();
    await screenshot(page, "renderer tools");
    // The core's own text without the renderer, the route with it.
    await expect
      .poll(async () => ((await alert.textContent()) ?? "").startsWith("PAC resolver") || (await page.getByText(/DIRECT fallback|No proxy/).count()) > 0)
      .toBe(true);

    // A saved segment appears in the list and goes again.
    await page.getByLabel("Segment name").fill("Success");
    await choose(page, "Segment field", "Status code");
    await choose(page, "Segment operator", "Numeric range");
    await page.getByLabel("Segment value").fill("200-299");
    await page.getByRole("button", { name: "Save segment" }).click();
    await wait_for_text(page, "status · range · 200-299");
    await page.getByRole("button", { name: "Delete segment Success" }).click();
    await expect.poll(() => page.getByText("status · range · 200-299").count()).toBe(0);
    await context.close();
  });

  it("crawls a members-only area with a form login or a captured session cookie, and keeps neither in the database", async () => {
    const context = await gateway_context();
    const { page } = await open_view(context);
    const projectId = await project_id();
    await page.getByRole("button", { name: "Start crawl" }).waitFor();
    await page.getByRole("button", { name: "Advanced crawl configuration" }).click();
    const db = path.join(app.data_dir, "com.orvantis.pellark", "pellark.sqlite3");
    const members = `${front.origin}/members`;

    // One crawl signs in through the form, one sends the session cookie a
    // browser capture puts into the cookie field, one has neither.
    const ways = [
      { name: "form login", loginUrl: `${members}/login`, fields: MEMBER_FIELDS, cookie: "", secret: "pa55-e2e-secret" },
      { name: "session cookie", loginUrl: "", fields: "", cookie: MEMBER_COOKIE, secret: "t0ken-e2e-secret" },
      { name: "no login", loginUrl: "", fields: "", cookie: "", secret: "" },
    ];
    for (const way of ways) {
      const before = (await core<unknown[]>("list_crawl_views", { projectId })).length;
      await page.getByLabel("Start URL").fill(members);
      await page.getByLabel("Login URL").fill(way.loginUrl);
      await page.getByLabel("Login form fields").fill(way.fields);
      await page.getByLabel("Cookie header").fill(way.cookie);
      await page.getByRole("region", { name: "Authentication" }).scrollIntoViewIfNeeded();
      await screenshot(page, `members area: ${way.name}`);
      await page.getByRole("button", { name: "Start crawl" }).click();
      await expect.poll(async () => (await core<unknown[]>("list_crawl_views", { projectId })).length, { timeout: STATE_TIMEOUT }).toBe(before + 1);
      await page.getByRole("button", { name: "Start crawl" }).waitFor();
      const job = await core<{ state: string; crawlId: number; jobId: string }>("get_crawl_job", { projectId });
      expect(job.state, way.name).toBe("completed");
      const rows = await core<{ url: string; status: number; title: string }[]>("load_crawl", { crawlId: job.crawlId });
      const crawled = rows.map((r) => `${r.status} ${r.title}`);
      if (!way.secret) {
        expect(crawled).toEqual(["401 Sign in"]);
        continue;
      }
      expect(crawled, way.name).toEqual(["200 Members only", "200 Private member report"]);
      await page.locator(".site-crawl").getByText("Private member report").first().scrollIntoViewIfNeeded();
      await screenshot(page, `members area crawled with ${way.name}`);

      // The job's record holds none of the login: options_json has null for
      // the six secret settings, and no byte of the file or its log has it.
      const stored = execFileSync("sqlite3", [db, `SELECT options_json FROM crawl_jobs WHERE job_id='${job.jobId}'`], { encoding: "utf8" });
      const options = JSON.parse(stored) as Record<string, unknown>;
      expect(options.userAgent).toBeTruthy();
      for (const key of ["cookies", "loginUrl", "loginFields", "customHeaders", "proxyUrl", "pacScript"]) expect(options[key], key).toBeNull();
      const bytes = [db, `${db}-wal`].map((f) => (existsSync(f) ? readFileSync(f).toString("latin1") : "")).join("");
      expect(bytes.includes(way.secret), way.secret).toBe(false);
    }
    await context.close();
  });

  it("says when a finished crawl stopped at its page limit", async () => {
    const projectId = await project_id();
    await core("start_crawl_job", { projectId, startUrl: `${front.origin}/`, limit: 5, options: null });
    await expect.poll(async () => (await core<{ state: string }>("get_crawl_job", { projectId })).state, { timeout: 30_000 }).toBe("completed");
    const job = await core<{ urlCount: number; error: string | null }>("get_crawl_job", { projectId });
    expect(job.urlCount).toBe(5);
    expect(job.error).toMatch(/^Crawl stopped at the page limit of 5 URLs; \d+ more URLs were queued/);
    const context = await gateway_context();
    const { page } = await open_view(context);
    await wait_for_text(page, job.error!);
    await screenshot(page, "stopped at the page limit");
    await context.close();
  });
});

// A core command's answer (the host wraps it in {ok, value}).
function core<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return command_value<T>(app, command, args);
}

const project_id = async () => String(await core("load_selected_project"));
