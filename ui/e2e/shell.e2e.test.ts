// The page shell in real Chromium, served by a real `pellark --headless` and
// talking to the gateway stand-in: sign-in, the forced password change, an
// ended session, navigation, the project selector, the connection badge and
// the error boundary.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  type App,
  DEMO_ACCOUNT,
  type Gateway,
  NEW_ACCOUNT,
  type Site,
  VIEWPORT,
  accept_dialogs,
  contrast_violations,
  finish_onboarding,
  gateway_api,
  gateway_fetch,
  gateway_login,
  html_page,
  invoke,
  launch_browser,
  screenshot,
  serve_site,
  start_app,
  start_gateway,
  wait_for_text,
  watch_console,
  new_context,
} from "./harness";

declare global {
  interface Window {
    pellark: {
      invoke_command<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
      listen_event(name: string, handler: (payload: unknown) => void): () => void;
    };
  }
}

const HOST = "127.0.20.1";
const SITE_HOST = "127.0.20.2";
const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

let dir: string;
let home: Site;
let gateway: Gateway;
let app: App;
let browser: Browser;

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-shell-e2e-"));
  // The demo project's site: the views that check it (Requirements) read
  // this one, never a public one.
  home = await serve_site(SITE_HOST, { "/": html_page("Example Site") });
  gateway = await start_gateway(dir, HOST, home.origin);
  [app, browser] = await Promise.all([
    start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca, ALLOW_PRIVATE_OUTBOUND: "true" }),
    launch_browser(),
  ]);
});

afterAll(async () => {
  await browser?.close();
  expect(await app?.stop()).toBe(0);
  gateway?.stop();
  await home?.close();
  rmSync(dir, { recursive: true, force: true });
});

// Every test starts from the seeded accounts, with no injections and the
// stand-in up.
// The demo account's project has been through onboarding, so the workspace
// is not behind the gate.
beforeEach(async () => {
  await gateway.control("/reset", {});
  await finish_onboarding(app, gateway, await gateway_login(gateway));
});

interface Opened {
  page: Page;
  context: BrowserContext;
  log: string[];
  requested: string[];
  close: () => Promise<void>;
}

// A fresh stock profile: it does not know the stand-in's own CA, and needs
// not, as the page reaches the gateway through the host. With a token the
// page opens signed in.
async function open_page(options: { token?: string; view?: string; viewport?: { width: number; height: number }; target?: App } = {}): Promise<Opened> {
  const context = await new_context(browser, { viewport: options.viewport ?? VIEWPORT });
  if (options.token || options.view) {
    await context.addInitScript(
      ([token, view]) => {
        if (token && !localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", token);
        if (view && !localStorage.getItem("pellark-active-view")) localStorage.setItem("pellark-active-view", view);
      },
      [options.token ?? "", options.view ?? ""],
    );
  }
  const page = await context.newPage();
  const log = watch_console(page);
  const requested: string[] = [];
  page.on("request", (r) => requested.push(r.url()));
  await page.goto((options.target ?? app).page);
  return { page, context, log, requested, close: () => context.close() };
}

// The workspace is shown once the project selector has its first answer.
async function wait_for_workspace(page: Page, view: string) {
  await page.getByRole("main", { name: view }).waitFor({ state: "visible" });
  await page.locator(".view-loader").waitFor({ state: "detached" });
}

const badge = (page: Page) => page.getByTitle("Pellark API status");

async function fill_sign_in(page: Page, email: string, password: string) {
  await page.getByLabel("Email address").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

describe("signing in", () => {
  // A stock browser profile: it does not trust the stand-in's own CA, and
  // needs not, since the page reaches the gateway through the host.
  it("shows the server's text for a wrong password, then opens the workspace", async () => {
    const { page, log, requested, close } = await open_page();
    await wait_for_text(page, "Welcome back.");
    expect(page.url()).toBe(`${app.url}/`);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("type"))).toBe("email");
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "sign in");
    expect(await contrast_violations(page)).toEqual([]);

    await gateway.control("/inject", { method: "POST", path: "/pellark/api/auth/login", delayMs: 1500, times: 1 });
    await fill_sign_in(page, DEMO_ACCOUNT.email, "Not-The-Password-1");
    await wait_for_text(page, "Signing in…");
    await screenshot(page, "signing in");
    await wait_for_text(page, "Invalid email or password");
    await screenshot(page, "wrong password");

    await fill_sign_in(page, DEMO_ACCOUNT.email, DEMO_ACCOUNT.password);
    await wait_for_workspace(page, "Overview");
    await expect.poll(() => badge(page).textContent()).toContain("Online");
    expect(await page.evaluate(() => localStorage.getItem("pellark-password-change-required"))).toBe("false");
    await screenshot(page, "workspace after sign in");
    expect(await contrast_violations(page)).toEqual([]);

    for (const url of requested) expect(url).not.toContain(app.token);
    // Every request went to the host that served the page, the gateway's
    // through its forwarding route; none to the stand-in itself.
    expect(requested.filter((url) => !url.startsWith(`${app.url}/`))).toEqual([]);
    expect(requested).toContain(`${app.url}/gateway/pellark/api/auth/login`);
    // The wrong password's 401 is the only failed request the console shows.
    expect(log.filter((l) => (l.startsWith("error") && !l.includes("401")) || l.startsWith("pageerror"))).toEqual([]);
    await close();
  });

  it("sends a reset link from the forgot-password mode", async () => {
    const { page, close } = await open_page();
    await page.getByRole("button", { name: "Forgot password?" }).click();
    await wait_for_text(page, "Reset your password.");
    await page.getByLabel("Email address").fill("nobody@pellark.test");
    await screenshot(page, "forgot password");
    await page.getByRole("button", { name: "Send reset link" }).click();
    await wait_for_text(page, "If the account exists, a password reset email has been sent.");
    await wait_for_text(page, "Welcome back.");
    await screenshot(page, "reset link sent");
    await close();
  });

  it("forces the temporary password to be changed before the workspace opens", async () => {
    const { page, close } = await open_page();
    await fill_sign_in(page, NEW_ACCOUNT.email, NEW_ACCOUNT.password);
    await wait_for_text(page, "Change the temporary password.");
    await screenshot(page, "password change");

    await page.getByLabel("Current password").fill(NEW_ACCOUNT.password);
    await page.getByLabel("New password", { exact: true }).fill("Brand-New-Secret-42");
    await page.getByLabel("Confirm new password").fill("Brand-New-Secret-43");
    await page.getByRole("button", { name: "Secure account" }).click();
    await wait_for_text(page, "Passwords do not match");
    await screenshot(page, "passwords do not match");

    // The stand-in's own policy speaks through the form.
    await page.getByLabel("New password", { exact: true }).fill("short");
    await page.getByLabel("Confirm new password").fill("short");
    await page.getByRole("button", { name: "Secure account" }).click();
    await page.locator(".auth-error").filter({ hasText: /12/ }).waitFor();

    // A restart in between keeps the demand.
    await page.reload();
    await wait_for_text(page, "Change the temporary password.");
    await page.getByLabel("Current password").fill(NEW_ACCOUNT.password);
    await page.getByLabel("New password", { exact: true }).fill("Brand-New-Secret-42");
    await page.getByLabel("Confirm new password").fill("Brand-New-Secret-42");
    await page.getByRole("button", { name: "Secure account" }).click();
    // The new account has no project yet: the workspace opens behind the
    // onboarding gate.
    await page.getByRole("dialog", { name: "Project setup" }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("pellark-password-change-required"))).toBeNull();
    await screenshot(page, "onboarding after the change");
    await close();
  });

  it("says the session ended when the gateway revokes the token", async () => {
    const { page, close } = await open_page({ token: await gateway_login(gateway) });
    await wait_for_workspace(page, "Overview");
    await gateway.control("/revoke", { email: DEMO_ACCOUNT.email });
    // The next request with the revoked token ends the session (a reload
    // reads the project list again).
    await page.reload();
    await wait_for_text(page, "You were signed out");
    await wait_for_text(page, "Your session has expired or access was revoked. Please sign in again.");
    expect(await page.evaluate(() => localStorage.getItem("pellark-token"))).toBeNull();
    await screenshot(page, "signed out by the gateway");
    await close();
  });
});

describe("the workspace", () => {
  it("switches views, keeps the open view over a reload and signs out from the account menu", async () => {
    const token = await gateway_login(gateway);
    const { page, close } = await open_page({ token });
    await wait_for_workspace(page, "Overview");
    await page.getByRole("button", { name: "Requirements" }).click();
    await wait_for_workspace(page, "Requirements");
    await expect.poll(() => page.getByRole("button", { name: "Requirements" }).getAttribute("aria-current")).toBe("page");
    const crumbs = page.getByRole("navigation", { name: "Breadcrumbs" });
    await expect.poll(() => crumbs.textContent()).toBe("WorkspaceRequirements");
    // The header under the breadcrumbs has its own kicker, not "Workspace" again.
    await page.getByRole("heading", { name: "Requirements", level: 1 }).waitFor();
    await expect.poll(() => page.locator(".view-header .kicker").allTextContents()).toEqual(["SEARCH ELIGIBILITY & QUALITY"]);
    await screenshot(page, "requirements");

    await page.reload();
    await wait_for_workspace(page, "Requirements");

    await page.getByRole("button", { name: "Open account menu" }).click();
    await screenshot(page, "account menu");
    await page.getByRole("menuitem", { name: "Profile" }).click();
    await wait_for_workspace(page, "Profile");
    await expect.poll(() => crumbs.textContent()).toBe("AccountProfile");
    await page.getByRole("button", { name: "Help" }).click();
    await wait_for_workspace(page, "Help");

    await page.getByRole("button", { name: "Open account menu" }).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await wait_for_text(page, "Welcome back.");
    expect(await page.evaluate(() => localStorage.getItem("pellark-token"))).toBeNull();
    // The gateway ended the session too.
    const me_status = () => gateway_fetch(gateway, token, "GET", "/auth/me").then((r) => r.status);
    await expect.poll(me_status).toBe(401);
    await close();
  });

  it("chooses a project: stored in the core, its Google properties copied into the settings, the view remounted", async () => {
    const account = { email: "projects@pellark.test", password: "Projects-Pass-123" };
    await gateway.control("/fixture", {
      accounts: [
        {
          ...account,
          name: "Two Projects",
          projects: [
            { name: "Alpha Shop", domain: "https://alpha.test" },
            { name: "Beta Blog", domain: "beta.test" },
          ],
        },
      ],
    });
    const token = await gateway_login(gateway, account);
    await finish_onboarding(app, gateway, token);
    const { page, close } = await open_page({ token });
    await wait_for_workspace(page, "Overview");
    const api = (route: string) => gateway_api(gateway, token, "GET", route);
    const [, beta] = (await api("/projects")) as { id: number; name: string }[];
    await invoke(app, "save_project_google_properties", { projectId: String(beta.id), gscProperty: "sc-domain:beta.test", ga4Property: "properties/4242" });

    const selector = page.getByRole("combobox", { name: "Current project" });
    await expect.poll(() => selector.textContent()).not.toContain("Loading projects…");
    expect(await selector.textContent()).not.toContain("Beta Blog");
    await selector.click();
    await screenshot(page, "project list");
    await page.getByRole("option", { name: /Beta Blog/ }).click();
    await expect.poll(() => selector.textContent()).toContain("Beta Blog");
    await page.locator(".project-mark", { hasText: "BE" }).waitFor();
    expect(await invoke(app, "load_selected_project")).toEqual({ ok: true, value: String(beta.id) });
    expect(await api("/settings")).toMatchObject({ gscProperty: "sc-domain:beta.test", ga4Property: "properties/4242" });
    await screenshot(page, "project chosen");

    // A reload finds the same selection.
    await page.reload();
    await wait_for_workspace(page, "Overview");
    await expect.poll(() => selector.textContent()).toContain("Beta Blog");
    await close();
  });

  it("reads the connection from the gateway: Offline while it is down, Online again when it is back", async () => {
    const { page, context, close } = await open_page({ token: await gateway_login(gateway) });
    await wait_for_workspace(page, "Overview");
    await expect.poll(() => badge(page).textContent()).toBe("Online");

    await gateway.control("/offline", { offline: true });
    await expect.poll(() => badge(page).textContent(), { interval: 250 }).toBe("Offline");
    await screenshot(page, "gateway down");
    await gateway.control("/offline", { offline: false });

    // The browser's own offline and online events act at once: offline
    // without a probe, online with one, which finds the stand-in back.
    await context.setOffline(true);
    await expect.poll(() => badge(page).textContent()).toBe("Offline");
    await context.setOffline(false);
    await expect.poll(() => badge(page).textContent()).toBe("Online");
    await screenshot(page, "online again");
    await close();
  });

  it("slides the navigation in over a scrim on a narrow window", async () => {
    const { page, close } = await open_page({ token: await gateway_login(gateway), viewport: { width: 820, height: 760 } });
    await wait_for_workspace(page, "Overview");
    const reports = page.locator(".sidebar").getByRole("button", { name: "Reports", exact: true });
    expect(await reports.isVisible()).toBe(false);
    await screenshot(page, "narrow workspace");
    await page.getByRole("button", { name: "Open navigation" }).click();
    await reports.click();
    await wait_for_workspace(page, "Reports");
    // Choosing a view closes the navigation again.
    await expect.poll(() => page.locator(".shell.nav-open").count()).toBe(0);
    await page.getByRole("button", { name: "Open navigation" }).click();
    // The slide-in ends.
    await page.locator(".sidebar").evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
    await screenshot(page, "narrow navigation");
    await page.locator(".scrim").click({ position: { x: 700, y: 300 } });
    await expect.poll(() => page.locator(".shell.nav-open").count()).toBe(0);
    await page.getByRole("button", { name: "Open navigation" }).click();
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".shell.nav-open").count()).toBe(0);
    await close();
  });

  it("stays usable at the minimum window size", async () => {
    const { page, close } = await open_page({ token: await gateway_login(gateway), viewport: { width: 1240, height: 900 } });
    await wait_for_workspace(page, "Overview");
    await page.locator(".sidebar").getByRole("button", { name: "Reports", exact: true }).click();
    await wait_for_workspace(page, "Reports");
    await screenshot(page, "reports at the minimum size");
    await close();
  });
});

describe("the error boundary", () => {
  it("replaces a failing view with the reload screen, and a reload restores the workspace", async () => {
    // The throwing view exists only in a page built for this test.
    const test_page = path.join(dir, "page-with-test-views");
    execFileSync(process.execPath, [path.join(UI, "node_modules/vite/bin/vite.js"), "build", "--outDir", test_page, "--emptyOutDir", "--logLevel", "error"], {
      cwd: UI,
      env: { ...process.env, VITE_E2E_TEST_VIEWS: "1" },
    });
    const test_app = await start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca, PELLARK_PAGE_DIR: test_page });
    try {
      const token = await gateway_login(gateway);
      await finish_onboarding(test_app, gateway, token);
      const { page, close } = await open_page({ token, view: "E2E Fault", target: test_app });
      await wait_for_text(page, "This view could not be displayed");
      await wait_for_text(page, "APPLICATION ERROR");
      await page.getByText("Technical details").click();
      await wait_for_text(page, "Deliberate rendering failure for the end-to-end test");
      await screenshot(page, "application error");

      await page.evaluate(() => localStorage.setItem("pellark-active-view", "Site Crawl"));
      await page.getByRole("button", { name: "Reload application" }).click();
      await wait_for_workspace(page, "Site Crawl");
      await screenshot(page, "restored after reload");
      await close();
    } finally {
      await test_app.stop();
    }

    // The shipped page has no such view: the id is only a placeholder there.
    const { page, close } = await open_page({ token: await gateway_login(gateway), view: "E2E Fault" });
    await wait_for_text(page, "E2E Fault is not available yet");
    await close();
  });
});

describe("the page through the headless host", () => {
  it("round-trips a command and the pushed crawl-job-finished event", async () => {
    const site = await serve_site(SITE_HOST, {
      "/": html_page("Home", ["/a", "/b"]),
      "/a": html_page("A", ["/"]),
      "/b": html_page("B", ["/a"]),
    });
    const { page, close } = await open_page({ token: await gateway_login(gateway) });
    await wait_for_workspace(page, "Overview");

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
    await close();
    await site.close();
  });

  it("fetches a view's code when the view first opens, and says so when the fetch fails", async () => {
    const { page, requested, close } = await open_page({ token: await gateway_login(gateway), view: "Overview" });
    const chunks: { url: string; type: string }[] = [];
    page.on("response", (r) => {
      if (/\/assets\/.*\.js$/.test(r.url())) chunks.push({ url: r.url(), type: r.headers()["content-type"] ?? "" });
    });
    await wait_for_workspace(page, "Overview");
    await page.locator(".view h1").first().waitFor();
    const reports = /\/assets\/ReportsView-[^/]*\.js$/;
    const requirements = /\/assets\/RequirementsView-[^/]*\.js$/;
    expect(requested.some((url) => reports.test(url) || requirements.test(url))).toBe(false);

    await page.getByRole("button", { name: "Reports", exact: true }).click();
    await wait_for_workspace(page, "Reports");
    await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
    expect(chunks.filter((c) => reports.test(c.url)).map((c) => c.type)).toEqual(["text/javascript; charset=utf-8"]);

    // The host went away with a newer page: the view's code cannot be had.
    await page.route(requirements, (route) => route.abort());
    await page.getByRole("button", { name: "Requirements" }).click();
    await page.getByRole("heading", { name: "Requirements could not be loaded" }).waitFor();
    await screenshot(page, "view code not loaded");
    // The rest of the workspace keeps working, and a reload fetches it again.
    await page.getByRole("button", { name: "Reports", exact: true }).click();
    await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Requirements" }).click();
    await page.getByRole("heading", { name: "Requirements could not be loaded" }).waitFor();
    await page.unroute(requirements);
    await page.getByRole("button", { name: "Reload" }).click();
    await wait_for_workspace(page, "Requirements");
    await page.getByRole("heading", { name: "Requirements", level: 1 }).waitFor();
    await close();
  });

  it("shows a clear page error for a wrong or missing token", async () => {
    for (const address of [`${app.url}/#token=wrong-token`, `${app.url}/`]) {
      const context = await new_context(browser);
      const page = await context.newPage();
      await page.goto(address);
      await wait_for_text(page, "This page is not connected to Pellark");
      expect(page.url()).toBe(`${app.url}/`);
      await screenshot(page, address.includes("#") ? "wrong token" : "no token");
      await context.close();
    }
  });

  it("enforces the content security policy on injected scripts and foreign connections", async () => {
    const { page, close } = await open_page();
    await wait_for_text(page, "Welcome back.");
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
      const fetched = await fetch("http://127.0.20.9:9/", { cache: "no-store" }).then(
        () => "sent",
        () => "refused",
      );
      // Violation reports arrive as events of their own.
      for (const until = Date.now() + 30_000; Date.now() < until && !(violations.includes("script-src-elem") && violations.includes("connect-src"));)
        await new Promise((r) => setTimeout(r, 50));
      const w = window as unknown as { injected?: boolean; injectedHandler?: boolean };
      return { injected: w.injected ?? false, handler: w.injectedHandler ?? false, fetched, violations };
    });
    expect(outcome).toMatchObject({ injected: false, handler: false, fetched: "refused" });
    expect(outcome.violations).toEqual(expect.arrayContaining(["script-src-elem", "connect-src"]));
    await close();
  });
});
