// The account page and onboarding against the gateway stand-in and a real
// core: the four-step wizard with a background crawl of the local test site,
// projects (add, duplicate, delete with local data), crawler defaults,
// system usage, and sessions revoked by handle.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import http from "node:http";
import { command_value, gateway_fetch, new_context } from "./harness";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  DEMO_ACCOUNT,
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
import { serve_test_site } from "./test_site";
import type { Site } from "./harness";

const GATEWAY_HOST = "127.0.24.1";
const SITE_HOST = "127.0.24.2";
const SLOW_HOST = "127.0.24.3";
// Each answer of the test site waits this long, so that the background crawl
// is seen running (and paused) before it completes.
const SLOW_MS = 300;

let dir: string;
let gateway: Gateway;
let site: Site;
let slow: { origin: string; close: () => void };
let app: App;
let browser: Browser;

// A call to the stand-in's API as a signed-in client of the test.
function api<T = unknown>(method: string, route: string, token: string, body?: unknown): Promise<{ status: number; body: T }> {
  return gateway_fetch<T>(gateway, token, method, route, body, { "User-Agent": "Second laptop" });
}

// The test site behind a forwarder that answers every request SLOW_MS late.
async function slow_forwarder(target: string): Promise<{ origin: string; close: () => void }> {
  const server = http.createServer((req, res) => {
    setTimeout(() => {
      http
        .get(`${target}${req.url ?? "/"}`, (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        })
        .on("error", () => res.writeHead(502).end());
    }, SLOW_MS);
  });
  await new Promise<void>((resolve) => server.listen(0, SLOW_HOST, resolve));
  return {
    origin: `http://${SLOW_HOST}:${(server.address() as AddressInfo).port}`,
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-account-e2e-"));
  gateway = await start_gateway(dir, GATEWAY_HOST);
  site = await serve_test_site(SITE_HOST);
  slow = await slow_forwarder(site.origin);
  app = await start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca, ALLOW_PRIVATE_OUTBOUND: "true" });
  browser = await launch_browser();
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  slow?.close();
  await site?.close();
  gateway?.stop();
  rmSync(dir, { recursive: true, force: true });
});

// A core command's value (the harness answers the whole envelope).
function core(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return command_value(app, command, args);
}

// What axe finds wrong inside `selector`: contrast, names and ARIA use.
async function axe_violations(page: Page, selector: string): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  await page.evaluate(axe); // through the debugging protocol: not subject to the page's CSP
  return page.evaluate(async (scope) => {
    type Axe = { run(context: unknown, options: unknown): Promise<{ violations: { id: string; nodes: { html: string }[] }[] }> };
    const result = await (window as unknown as { axe: Axe }).axe.run(scope, {
      runOnly: [
        "color-contrast",
        "label",
        "button-name",
        "aria-allowed-attr",
        "aria-required-attr",
        "aria-valid-attr-value",
        "aria-required-children",
        "aria-required-parent",
      ],
    });
    return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.html}`));
  }, selector);
}

async function choose(page: Page, label: string, option: string | RegExp): Promise<void> {
  await page.getByRole("combobox", { name: label }).click();
  await page.getByRole("listbox", { name: label }).getByRole("option", { name: option }).first().click();
}

describe("account page and onboarding", () => {
  it("onboards a project, manages projects, settings and sessions, and deletes a project with its local data", async () => {
    const token = await gateway_login(gateway);
    // The project of the local test site, selected in the core.
    const made = await api<{ id: number; domain: string }>("POST", "/projects", token, { name: "Local shop", domain: slow.origin });
    expect(made.status).toBe(201);
    const localId = String(made.body.id);
    await core("save_selected_project", { projectId: localId });

    // The page reaches the stand-in through the host; only the Google consent
    // page opens on the stand-in's own origin, whose CA this profile does not know.
    const context = await new_context(browser, { ignoreHTTPSErrors: true });
    const page = await open_signed_in(context, app, token);
    const log = watch_console(page);
    const gate = page.getByRole("dialog", { name: "Project setup" });

    // The gate starts on the Google step: a project is selected.
    await wait_for_text(page, "Connect Google data").catch(async (error) => {
      await screenshot(page, "gate did not show");
      throw new Error(`${error}\n${log.join("\n")}`);
    });
    await expect(gate.getByText("STEP 2 OF 4")).toBeTruthy();
    await wait_for_text(page, "1 of 4 completed");
    await screenshot(page, "onboarding google step");
    await gate.getByRole("button", { name: /Project/ }).click();
    await wait_for_text(page, "Create your project");
    await expect.poll(() => gate.getByLabel("Website domain").inputValue()).toBe(slow.origin);
    await screenshot(page, "onboarding project step");
    await gate.getByRole("button", { name: "Continue", exact: true }).click();

    // Google: the stand-in's consent page opens in a new window through the
    // host (this browser does not trust the stand-in's certificate); the
    // stand-in completes it and the polls pick it up.
    const popup = page.waitForEvent("popup");
    await gate.getByRole("button", { name: "Connect Google account" }).click();
    const consent = await popup;
    expect(consent.url().startsWith(`${app.url}/gateway/oauth/google/consent?state=`)).toBe(true);
    // Granted, or already completed by the stand-in's delay on a slow machine.
    await wait_for_text(consent, /Google access granted|Link expired/);
    await screenshot(consent, "google consent through the host");
    await consent.close();
    await wait_for_text(page, "Google account connected.");
    await choose(page, "Search Console property", `${slow.origin}/`);
    await choose(page, "GA4 property", /Local shop/);
    await screenshot(page, "onboarding google connected");
    expect(await axe_violations(page, ".onboarding")).toEqual([]);
    await gate.getByRole("button", { name: "Save & continue" }).click();

    // The background crawl of the local test site.
    await wait_for_text(page, "Run the first site crawl");
    await screenshot(page, "onboarding crawl step");
    await gate.getByRole("button", { name: "Run crawl in background" }).click();
    await wait_for_text(page, /^\d+ URLs? collected$/);
    await screenshot(page, "onboarding crawl running");
    await gate.getByRole("button", { name: "Pause crawl" }).click();
    await wait_for_text(page, /^\d+ URLs? collected · paused$/);
    await wait_for_text(page, "Paused");
    await screenshot(page, "onboarding crawl paused");
    await gate.getByRole("button", { name: "Resume crawl" }).click();
    await wait_for_text(page, "Collect live SERP evidence");
    await wait_for_text(page, /Site crawl for Local shop is complete · \d+ URLs? saved\./);
    expect(site.requests).toContain("/about");
    await screenshot(page, "onboarding serp step");

    // The search-result step finishes onboarding for good.
    await gate.getByRole("button", { name: "Analyze SERP" }).click();
    await wait_for_text(page, "Enter a representative keyword.");
    await gate.getByLabel("Representative keyword").fill("crawl small site");
    await gate.getByRole("button", { name: "Analyze SERP" }).click();
    await gate.waitFor({ state: "detached" });
    await screenshot(page, "onboarding finished");
    const settings = (await api<Record<string, unknown>>("GET", "/settings", token)).body;
    expect((settings.projectOnboarding as Record<string, unknown>)[localId]).toMatchObject({ serp: true, complete: true, domain: slow.origin });
    expect(settings).toMatchObject({ gscProperty: `${slow.origin}/`, timeout: 20 });
    expect(await page.evaluate((id) => localStorage.getItem(`seo-onboarding-status-v2-${id}`), localId)).toContain('"complete":true');
    expect(await page.evaluate(() => localStorage.getItem("seo-onboarding-draft-v1"))).toBeNull();
    expect(await core("load_project_google_properties", { projectId: localId })).toMatchObject({ gscProperty: `${slow.origin}/` });

    // Projects: the site rule, a bare host in capitals, a duplicate host.
    // The crawl's success notice goes by itself after a few seconds and the
    // view moves up with it: the clicks below wait until it has gone.
    await page.getByRole("alert").filter({ hasText: "Site crawl for Local shop is complete" }).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Projects", exact: true }).click();
    await wait_for_text(page, "Manage the websites available in your SEO workspace.");
    await wait_for_text(page, "Google configured");
    await screenshot(page, "projects tab");
    expect(await axe_violations(page, "main")).toEqual([]);
    await page.getByRole("button", { name: "Add project" }).click();
    const add = page.getByRole("dialog", { name: "Add a website" });
    await add.getByLabel("Project name").fill("Shop");
    await add.getByLabel("Website URL").fill("https://shop.test/blog");
    await wait_for_text(page, "Enter the website root without a path, query or fragment.");
    await expect.poll(() => add.getByRole("button", { name: "Create project" }).isDisabled()).toBe(true);
    await screenshot(page, "add project path refused");
    await add.getByLabel("Website URL").fill("SHOP.TEST");
    await expect.poll(() => add.getByLabel("Website URL").inputValue()).toBe("shop.test");
    await add.getByRole("button", { name: "Create project" }).click();
    await add.waitFor({ state: "detached" });
    await wait_for_text(page, "https://shop.test");
    await page.getByRole("button", { name: "Add project" }).click();
    await add.getByLabel("Project name").fill("Shop again");
    await add.getByLabel("Website URL").fill("http://shop.test");
    await add.getByRole("button", { name: "Create project" }).click();
    await wait_for_text(page, "A project with this website URL already exists in your account");
    await screenshot(page, "add project duplicate refused");
    // The stand-in says the same when the page's list is out of date.
    const again = await api<{ error: string }>("POST", "/projects", token, { name: "Shop again", domain: "http://shop.test" });
    expect([again.status, again.body.error]).toEqual([409, "A project with this website URL already exists in your account"]);
    await add.getByRole("button", { name: "Cancel" }).click();

    // The settings dialog of a project: export folder and Google properties.
    await page.getByRole("button", { name: "Configure Shop", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Shop settings" });
    await dialog.getByText("Google Search Console").first().waitFor();
    await dialog.getByRole("switch", { name: "Save exports directly to a folder" }).click();
    await screenshot(page, "project settings dialog");
    await dialog.getByRole("button", { name: "Cancel" }).click();

    // Settings: crawler defaults saved over the whole settings object.
    await page.getByRole("tab", { name: "Settings" }).click();
    await wait_for_text(page, "Crawler defaults");
    await wait_for_text(page, /Application process · \d+ logical cores?/);
    await page.getByLabel("Request timeout").fill("45");
    await page.getByRole("button", { name: "Save settings" }).click();
    await page.getByRole("button", { name: "Saved" }).waitFor();
    await screenshot(page, "settings saved");
    expect(await axe_violations(page, "main")).toEqual([]);
    const saved = (await api<Record<string, unknown>>("GET", "/settings", token)).body;
    expect(saved).toMatchObject({ timeout: 45, maxUrls: 500, respectRobots: true, gscProperty: `${slow.origin}/` });
    expect((saved.projectOnboarding as Record<string, unknown>)[localId]).toBeTruthy();
    await page.getByRole("button", { name: "Save settings" }).waitFor();

    // Sessions: another device signs in, and is revoked by its handle.
    const laptop = await gateway_login(gateway);
    await page.getByRole("tab", { name: "Profile" }).click();
    await wait_for_text(page, "Active sessions");
    await wait_for_text(page, "Demo User");
    const rows = page.locator(".data-table tbody tr");
    // This page's session (current) and the laptop's.
    await expect.poll(() => rows.count()).toBe(2);
    await wait_for_text(page, "Current");
    await rows.first().scrollIntoViewIfNeeded();
    await screenshot(page, "profile sessions");
    expect(await axe_violations(page, "main")).toEqual([]);
    const before = await rows.count();
    await page.getByRole("button", { name: "Delete session", exact: true }).first().click();
    const remove = page.getByRole("dialog", { name: "Delete session?" });
    await remove.getByText("This device will lose access to your account and must sign in again.").waitFor();
    await screenshot(page, "revoke session dialog");
    await remove.getByRole("button", { name: "Remove session" }).click();
    await remove.waitFor({ state: "detached" });
    await expect.poll(() => rows.count()).toBe(before - 1);
    const alive = await Promise.all([laptop, token].map(async (t) => (await api("GET", "/auth/me", t)).status));
    expect(alive).toEqual([401, 200]);

    // Deleting the onboarded project removes its crawls and local marks.
    await page.evaluate((id) => localStorage.setItem(`tracked-keywords:${id}`, "[]"), localId);
    await page.getByRole("tab", { name: "Projects" }).click();
    await page.getByRole("button", { name: "Delete Local shop" }).click();
    await page.getByRole("dialog", { name: "Delete project?" }).getByRole("button", { name: "Delete permanently" }).click();
    await page.getByRole("button", { name: "Delete Local shop" }).waitFor({ state: "detached" });
    await screenshot(page, "project deleted");
    expect(await core("load_latest_crawl", { projectId: localId })).toEqual([]);
    expect(await core("load_project_google_properties", { projectId: localId })).toEqual({ gscProperty: "", ga4Property: "" });
    const left = await page.evaluate(
      (id) => [`tracked-keywords:${id}`, `seo-onboarding-status-v2-${id}`, `seo-onboarding-google-connections-v1-${id}`].map((k) => localStorage.getItem(k)),
      localId,
    );
    expect(left).toEqual([null, null, null]);
    const remaining = (await api<{ id: number; name: string }[]>("GET", "/projects", token)).body;
    expect(remaining.map((p) => p.name)).toEqual(["Example Site", "Shop"]);
    expect(await core("load_selected_project")).toBe(String(remaining[0].id));
    expect(log.filter((line) => line.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });

  it("opens on the workspace for an onboarded project, and again on the wizard once its site changed host", async () => {
    const token = await gateway_login(gateway);
    const id = await finish_onboarding(app, gateway, token);
    const context = await new_context(browser);
    const checked = context.waitForEvent("response", (r) => r.url().endsWith("/pellark/api/settings"));
    const page = await open_signed_in(context, app, token);
    await wait_for_text(page, "SITE OVERVIEW");
    // The first check ran (the gate reads the settings), showed nothing and
    // left the workspace usable.
    await checked;
    await page.locator(".main:not([inert])").waitFor();
    expect(await page.getByRole("dialog", { name: "Project setup" }).count()).toBe(0);
    await screenshot(page, "onboarded project opens on the workspace");

    const moved = await api("PUT", `/projects/${id}`, token, { domain: "https://moved.test" });
    expect(moved.status).toBe(200);
    await page.reload();
    // Google is still connected, but the account's properties name the old
    // host: they are not lent to the moved site, which chooses its own.
    await page.getByRole("dialog", { name: "Project setup" }).waitFor();
    await wait_for_text(page, "Connect Google data");
    await screenshot(page, "moved site onboarded again");
    await context.close();
  });
  it("takes a local site as a project while private destinations are allowed, and refuses it otherwise", async () => {
    await gateway.control("/reset", {});
    const token = await gateway_login(gateway);
    const before = (await api<unknown[]>("GET", "/projects", token)).body.length;
    // No project chosen: the wizard opens on its first step.
    await core("save_selected_project", { projectId: "" });
    const context = await new_context(browser);
    const page = await open_signed_in(context, app, token);
    const gate = page.getByRole("dialog", { name: "Project setup" });
    await wait_for_text(page, "Create your project");
    const domain = gate.getByLabel("Website domain");
    // An intranet name without a dot passes, as does this machine's test
    // site by its address and port; each is kept as its origin.
    await domain.fill("intranet");
    await domain.blur();
    await expect.poll(() => domain.inputValue()).toBe("https://intranet");
    await gate.getByLabel("Project name").fill("Local site");
    await domain.fill(site.origin);
    await domain.blur();
    await expect.poll(() => domain.inputValue()).toBe(site.origin);
    expect(await gate.getByText("Enter a valid public domain, for example example.com.").count()).toBe(0);
    await screenshot(page, "local site accepted");
    await gate.getByRole("button", { name: "Create project" }).click();
    await wait_for_text(page, "Connect Google data");
    await screenshot(page, "local site project created");
    const projects = (await api<{ name: string; domain: string }[]>("GET", "/projects", token)).body;
    expect(projects).toContainEqual(expect.objectContaining({ name: "Local site", domain: site.origin }));
    await context.close();

    // A core that may not reach private destinations: the page refuses the
    // same site, and nothing is created.
    const strict = await start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca });
    try {
      const strict_context = await new_context(browser);
      const strict_page = await open_signed_in(strict_context, strict, token);
      const strict_gate = strict_page.getByRole("dialog", { name: "Project setup" });
      await wait_for_text(strict_page, "Create your project");
      await strict_gate.getByLabel("Project name").fill("Local site again");
      for (const refused of ["localhost:8080", site.origin]) {
        await strict_gate.getByLabel("Website domain").fill(refused);
        await strict_gate.getByLabel("Website domain").blur();
        // The refusal says which setting allows local sites.
        await wait_for_text(
          strict_page,
          "Enter a valid public domain, for example example.com. To add a local or intranet site, start Pellark with ALLOW_PRIVATE_OUTBOUND=true in its environment.",
        );
      }
      await strict_gate.getByRole("button", { name: "Create project" }).click();
      await screenshot(strict_page, "local site refused without private destinations");
      expect((await api<unknown[]>("GET", "/projects", token)).body).toHaveLength(before + 1);
      await strict_context.close();
    } finally {
      await strict.stop();
    }
  });

  it("a second account opens its own project from the wizard, which lends it no other site's properties; the project settings name their faults", async () => {
    const second = { email: "two@pellark.test", password: "Pellark-Two-2026" };
    const google = { gsc: true, ga4: true };
    await gateway.control("/fixture", {
      accounts: [
        {
          email: DEMO_ACCOUNT.email,
          password: DEMO_ACCOUNT.password,
          name: "Demo User",
          google,
          projects: [{ name: "Example Site", domain: "https://example.com" }],
        },
        {
          email: second.email,
          password: second.password,
          name: "Second User",
          google,
          projects: [{ name: "Second Site", domain: "https://second.test", language: "English", market: "Global" }],
          // The account's properties belong to another site it chose before.
          settings: { gscProperty: "sc-domain:example.com", ga4Property: "properties/1" },
        },
      ],
    });
    // The first account's project stays selected on this machine.
    await finish_onboarding(app, gateway, await gateway_login(gateway));
    const token = await gateway_login(gateway, second);
    const ownId = String((await api<{ id: number }[]>("GET", "/projects", token)).body[0].id);
    const context = await new_context(browser);
    const page = await open_signed_in(context, app, token);
    const gate = page.getByRole("dialog", { name: "Project setup" });
    await wait_for_text(page, "Create your project");
    await gate.getByRole("button", { name: "Open Second Site" }).waitFor();
    await screenshot(page, "wizard offers the account's own project");
    await gate.getByRole("button", { name: "Open Second Site" }).click();
    // Google is connected, but no property of this site is chosen yet.
    await wait_for_text(page, "Connect Google data");
    await screenshot(page, "own project on the Google step");
    expect(await core("load_selected_project")).toBe(ownId);
    expect(await core("load_project_google_properties", { projectId: ownId })).toEqual({ gscProperty: "", ga4Property: "" });

    // The project settings: the site's fault under the site, and the export
    // folder typed on the headless host, which has no folder dialog.
    await finish_onboarding(app, gateway, token, ownId);
    await page.reload();
    await page.locator(".main:not([inert])").waitFor();
    await page.getByRole("button", { name: "Projects", exact: true }).click();
    await page.getByRole("button", { name: "Configure Second Site", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Second Site settings" });
    await dialog.getByRole("switch", { name: "Save exports directly to a folder" }).click();
    // No folder dialog here: the folder is typed, and the core checks it.
    const folder = dialog.getByLabel("Export directory");
    await folder.waitFor();
    expect(await dialog.getByRole("button", { name: "Choose folder" }).count()).toBe(0);
    await folder.fill("/tmp/second-site-exports");
    await dialog.getByLabel("Website URL").fill("second.test/blog");
    await dialog.getByRole("button", { name: "Save project settings" }).click();
    const url = dialog.getByLabel("Website URL");
    await expect
      .poll(async () => page.locator(`#${await url.getAttribute("aria-describedby")}`).textContent())
      .toBe("Enter the website root without a path, query or fragment.");
    await screenshot(page, "project settings faults shown where they belong");
    await dialog.getByRole("button", { name: "Cancel" }).click();

    // "Save profile" renames the account in the sidebar, initials included;
    // a name typed before the account arrives is the one saved.
    let arrive: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (arrive = resolve));
    await page.route("**/auth/me", async (route) => {
      await held;
      await route.continue();
    });
    await page.getByRole("tab", { name: "Profile" }).click();
    await page.getByLabel("Display name").fill("Riley Quinn");
    arrive();
    await page.getByRole("region", { name: "Account" }).getByText("Second User").waitFor();
    await page.unroute("**/auth/me");
    await page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(() => page.locator(".account-name").textContent()).toBe("Riley Quinn");
    await expect.poll(() => page.getByRole("button", { name: "Open account menu" }).locator(".account-avatar").textContent()).toBe("RQ");
    await screenshot(page, "sidebar follows the saved profile");

    // The Autopilot card of a saved schedule says it is scheduled.
    await api("POST", "/schedules", token, { projectId: Number(ownId), name: "SEO Autopilot full audit", cadence: "weekly", action: "seo-autopilot" });
    await page.getByRole("button", { name: "Overview", exact: true }).click();
    const card = page.getByRole("region", { name: "AI Autopilot" });
    await card.getByText("Scheduled", { exact: true }).waitFor();
    await card.getByText("Scheduled analysis collects evidence and prepares recommendations. Changes to your site require review.").waitFor();
    await screenshot(page, "autopilot card tells the truth");
    await context.close();
  });
});
