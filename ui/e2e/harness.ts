// End-to-end harness: a real `pellark --headless` with a data folder of its
// own, Debian's Chromium driven by playwright-core, screenshots of every
// screen a test reaches, and small local sites to crawl. Everything stays on
// the loopback interface.
//
// Settings (environment):
//   PELLARK_BINARY            the program (default: ../build/pellark)
//   PELLARK_E2E_SCREENSHOTS   where screenshots go (default: next to the binary,
//                             in e2e-screenshots/)
//   PELLARK_GATEWAY_URL       the service gateway's origin handed to the page
//                             (default: the local stand-in, https://127.0.0.1:18443)
//   PELLARK_PAGE_DIR          a built page folder the program serves in place of
//                             its embedded page (page work without a rebuild)
//   CHROMIUM                  the browser (default: Chromium's headless shell
//                             when installed, else /usr/bin/chromium)
import { execFileSync, spawn, type ChildProcess, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { createRequire } from "node:module";
import http from "node:http";
import https from "node:https";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Dialog, type Page } from "playwright-core";
import { expect } from "vitest";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const BINARY = process.env.PELLARK_BINARY ?? path.resolve(HERE, "../../build/pellark");
export const SCREENSHOTS = process.env.PELLARK_E2E_SCREENSHOTS ?? path.join(path.dirname(BINARY), "e2e-screenshots");
export const GATEWAY_ORIGIN = process.env.PELLARK_GATEWAY_URL ?? "https://127.0.0.1:18443";
export const VIEWPORT = { width: 1440, height: 920 };
// How long a test waits for a state (text shown, a job finished, a program
// listening): generous, since a first run shares the machine with installs
// and builds; a state that arrives ends the wait at once.
export const STATE_TIMEOUT = 90_000;

// ---------------------------------------------------------------------------
// The program.

export interface AppStart {
  url: string; // http://127.0.0.1:PORT
  token: string;
  page: string; // the page address with the token in its fragment
  gateway: string;
}

export interface App extends AppStart {
  data_dir: string;
  stderr(): string;
  stop(): Promise<number | null>;
}

// Starts `pellark --headless` and waits for the line it prints once it
// listens: on any free port with a fresh data folder (removed by stop()), or
// on `port` with the data folder `data_dir` (kept), as a restart would.
export async function start_app(env: Record<string, string> = {}, at: { data_dir?: string; port?: number } = {}): Promise<App> {
  const data_dir = at.data_dir ?? mkdtempSync(path.join(tmpdir(), "pellark-e2e-"));
  const child: ChildProcessWithoutNullStreams = spawn(BINARY, ["--headless", "--port", String(at.port ?? 0)], {
    env: {
      PATH: process.env.PATH ?? "/usr/bin:/bin",
      HOME: data_dir,
      XDG_DATA_HOME: data_dir,
      PELLARK_GATEWAY_URL: GATEWAY_ORIGIN,
      ...(process.env.PELLARK_PAGE_DIR ? { PELLARK_PAGE_DIR: process.env.PELLARK_PAGE_DIR } : {}),
      ...env,
    },
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));

  const first_line = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`pellark printed nothing in ${STATE_TIMEOUT / 1000} s: ${stderr}`)), STATE_TIMEOUT);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`pellark ended (${code}) before listening: ${stderr}`));
    });
  });
  const start = JSON.parse(first_line) as AppStart;
  return {
    ...start,
    data_dir,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      const code = await exited;
      if (!at.data_dir) rmSync(data_dir, { recursive: true, force: true });
      return code;
    },
  };
}

// ---------------------------------------------------------------------------
// The browser.

// The headless shell draws the same pages as the full browser without its
// windowing layer: about a fifth less CPU a test file.
const HEADLESS_SHELL = "/usr/bin/chromium-headless-shell";

export async function launch_browser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? (existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : "/usr/bin/chromium"),
    headless: true,
    // The sandbox cannot start as root; it stays on for anyone else.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-features=Translate,MediaRouter,OptimizationHints",
      // The browser's own services (account and update checks) look up
      // public names even with background networking off: every name but
      // the loopback ones is answered "not found" inside the browser, so no
      // lookup leaves the machine.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.*",
    ],
  });
}

// A fresh profile (a new context), at the window's size unless told, that
// waits up to STATE_TIMEOUT for what its pages are asked to wait for. It
// trusts nothing a stock browser does not: the page reaches the gateway
// through the host that served it.
export async function new_context(browser: Browser, options: BrowserContextOptions = {}): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport: VIEWPORT, ...options });
  context.setDefaultTimeout(STATE_TIMEOUT);
  return context;
}

// Reads `read` until two readings `quiet_ms` apart agree; answers that value.
export async function settled<T>(read: () => Promise<T>, quiet_ms: number): Promise<T> {
  const deadline = Date.now() + STATE_TIMEOUT;
  let last = await read();
  for (;;) {
    await new Promise((r) => setTimeout(r, quiet_ms));
    const now = await read();
    if (now === last) return now;
    if (Date.now() > deadline) throw new Error(`still changing after ${STATE_TIMEOUT / 1000} s: ${String(now)}`);
    last = now;
  }
}

// Collects what the page logs and fails on, for assertions and for the
// message of a failing test.
export function watch_console(page: Page): string[] {
  const lines: string[] = [];
  page.on("console", (m) => lines.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => lines.push(`pageerror: ${e.message}`));
  return lines;
}

// ---------------------------------------------------------------------------
// Screenshots: one per screen reached, named after the test.

function slug(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60)
    .replace(/-+$/, "");
}

const shot_counts = new Map<string, number>();

// Saves a full-window screenshot as {test}--{nn}-{screen}.png and answers
// its path.
export async function screenshot(page: Page, screen: string): Promise<string> {
  const test = slug((expect.getState().currentTestName ?? "unnamed").split(" > ").pop()!);
  const n = (shot_counts.get(test) ?? 0) + 1;
  shot_counts.set(test, n);
  mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, `${test}--${String(n).padStart(2, "0")}-${slug(screen)}.png`);
  await page.screenshot({ path: file, fullPage: false });
  return file;
}

// ---------------------------------------------------------------------------
// Page helpers.

// Accepts every window.confirm/alert and answers every window.prompt with
// `answer`; the dialogs' messages are collected in the returned list.
export function accept_dialogs(page: Page, answer = ""): string[] {
  const seen: string[] = [];
  page.on("dialog", (dialog: Dialog) => {
    seen.push(dialog.message());
    void (dialog.type() === "prompt" ? dialog.accept(answer) : dialog.accept());
  });
  return seen;
}

// Waits until `text` is visible on the page.
export async function wait_for_text(page: Page, text: string | RegExp, timeout = STATE_TIMEOUT): Promise<void> {
  await page.getByText(text).first().waitFor({ state: "visible", timeout });
}

// ---------------------------------------------------------------------------
// A small site to crawl, on a loopback address of its own.

export interface Site {
  origin: string;
  requests: string[];
  close(): Promise<void>;
}

// The notice a web server sends with a redirect or an error, as HTML.
const html_notice = (status: string, text: string) =>
  `<!DOCTYPE HTML><html><head><title>${status}</title></head><body><h1>${status.slice(4)}</h1><p>${text}</p><hr><address>Server at site</address></body></html>`;

// Serves `pages` (path -> HTML) on host:port (port 0: any); paths in
// `redirects` answer 301 to their target; other paths answer 404, with a
// short text, or with `notices` "html" an HTML notice as web servers send.
// robots.txt allows everything unless given. Both maps are read on every
// request, so a test may change the site between crawls.
export async function serve_site(
  host: string,
  pages: Record<string, string>,
  port = 0,
  redirects: Record<string, string> = {},
  notices: "text" | "html" = "text",
): Promise<Site> {
  const requests: string[] = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://site");
    requests.push(url.pathname);
    const html = notices === "html";
    const notice_type = html ? "text/html; charset=iso-8859-1" : "text/plain";
    const target = redirects[url.pathname];
    if (target !== undefined) {
      res.writeHead(301, { Location: target, "Content-Type": notice_type });
      res.end(html ? html_notice("301 Moved Permanently", `The document has moved <a href="${target}">here</a>.`) : "moved");
      return;
    }
    const body = pages[url.pathname];
    if (body === undefined) {
      const robots = url.pathname === "/robots.txt";
      res.writeHead(robots ? 200 : 404, { "Content-Type": robots ? "text/plain" : notice_type });
      if (robots) res.end("User-agent: *\nAllow: /\n");
      else res.end(html ? html_notice("404 Not Found", "The requested URL was not found on this server.") : "not found");
      return;
    }
    const type = url.pathname.endsWith(".txt") ? "text/plain" : "text/html; charset=utf-8";
    res.writeHead(200, { "Content-Type": type });
    res.end(body);
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve());
  });
  const address = server.address() as AddressInfo;
  return {
    origin: `http://${host}:${address.port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

// A page of a small site: a title, a heading and links.
export function html_page(title: string, links: string[] = []): string {
  const anchors = links.map((href) => `<a href="${href}">${href}</a>`).join("\n");
  return `<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title} page"></head><body><h1>${title}</h1>${anchors}</body></html>`;
}

// ---------------------------------------------------------------------------
// The gateway stand-in.

const GATEWAY_DIR = path.resolve(HERE, "../../services/gateway");
const RENDERER_DIR = path.resolve(HERE, "../../services/renderer");

export interface Gateway {
  origin: string;
  ca: string;
  control(route: string, body: unknown): Promise<unknown>;
  stop(): void;
  // Ends it with SIGKILL (or `signal`) and waits until it is gone.
  kill(signal?: NodeJS.Signals): Promise<void>;
}

// The stand-in's seed with the demo account's project on `site`: the shipped
// seed names a public domain, which a view would look up and fetch (the
// indexer-access check, for one). Written into `dir`; answers its path.
function loopback_seed(dir: string, site: string): string {
  const seed = JSON.parse(readFileSync(path.join(GATEWAY_DIR, "seed.json"), "utf8")) as {
    accounts: { email: string; projects: { domain: string }[] }[];
  };
  for (const account of seed.accounts) for (const project of account.projects) project.domain = site;
  const file = path.join(dir, "seed.json");
  writeFileSync(file, JSON.stringify(seed));
  return file;
}

// Starts the gateway stand-in on `host` (any free port, or `port`) with its
// own TLS material and its stored state under `dir` and its test-control
// routes; it ends with this process. Started again on the same `dir` and
// port, it is the same gateway after a restart. The seeded projects' site is
// `site`: by default the stand-in's own loopback address on the plain HTTP
// port, where nothing answers, so that nothing a test does reaches a public
// address; a test that looks at the site's findings passes a site it serves.
export async function start_gateway(dir: string, host: string, site = `http://${host}`, port = 0): Promise<Gateway> {
  const tls = path.join(dir, "tls");
  if (!existsSync(path.join(tls, "ca.pem"))) execFileSync(path.join(GATEWAY_DIR, "make-tls.sh"), [tls, host]);
  const seed = loopback_seed(dir, site);
  const child: ChildProcess = spawn(
    process.execPath,
    [
      path.join(GATEWAY_DIR, "server.js"),
      "--cert",
      path.join(tls, "server.pem"),
      "--key",
      path.join(tls, "server.key"),
      "--host",
      host,
      "--port",
      String(port),
      "--data-dir",
      path.join(dir, "state"),
      "--control",
      "--seed",
      seed,
      "--parent-pid",
      String(process.pid),
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let stderr = "";
  child.stderr!.on("data", (c) => (stderr += c));
  const line = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout! }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`gateway ended (${code}): ${stderr}`)));
  });
  const origin = (JSON.parse(line) as { url: string }).url.replace(/\/+$/, "");
  const ca = readFileSync(path.join(tls, "ca.pem"));
  return {
    origin,
    ca: path.join(tls, "ca.pem"),
    control: (route, body) =>
      new Promise((resolve, reject) => {
        const request = https.request(`${origin}/__control${route}`, { method: "POST", ca, headers: { "Content-Type": "application/json" } }, (res) => {
          let text = "";
          res.on("data", (c) => (text += c));
          res.on("end", () =>
            res.statusCode! >= 200 && res.statusCode! < 300 ? resolve(text ? JSON.parse(text) : null) : reject(new Error(`${res.statusCode} ${text}`)),
          );
        });
        request.on("error", reject);
        request.end(JSON.stringify(body));
      }),
    stop: () => child.kill("SIGTERM"),
    kill: async (signal = "SIGKILL") => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((resolve) => child.once("exit", resolve));
      child.kill(signal);
      await gone;
    },
  };
}

// The local renderer service (services/renderer, Debian's Chromium) on
// 127.0.0.1, where the program looks for it, on a free port, with a fresh
// secret; `env` is what the program needs to use it. Loopback sites are
// allowed to its browser. It ends with this process (its standard input).
export interface Renderer {
  env: Record<string, string>;
  stop(): Promise<void>;
}

export async function start_renderer(): Promise<Renderer> {
  const secret = randomBytes(32).toString("hex");
  const child: ChildProcessWithoutNullStreams = spawn(process.execPath, [path.join(RENDERER_DIR, "server.js"), "--host", "127.0.0.1", "--port", "0"], {
    env: { ...process.env, PELLARK_RENDERER_SECRET: secret, ALLOW_PRIVATE_OUTBOUND: "true", PELLARK_RENDERER_EXIT_WITH_STDIN: "1" },
  });
  let stderr = "";
  child.stderr.on("data", (c) => (stderr += c));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const line = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`renderer ended (${code}): ${stderr}`)));
  });
  const port = /^listening on http:\/\/127\.0\.0\.1:(\d+)$/.exec(line)?.[1];
  if (!port) throw new Error(`renderer: ${line}`);
  return {
    env: { PELLARK_RENDERER_PORT: port, PELLARK_RENDERER_SECRET: secret },
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

// The seeded accounts of the stand-in.
export const DEMO_ACCOUNT = { email: "demo@pellark.test", password: "Pellark-Demo-2026" };
export const NEW_ACCOUNT = { email: "new@pellark.test", password: "Temporary-Pass-1" };

// One request to the stand-in's API (`token` "" for none): the status and
// the parsed body, whatever the status.
export function gateway_fetch<T = unknown>(
  gateway: Gateway,
  token: string,
  method: string,
  route: string,
  body?: unknown,
  headers: Record<string, string> = {},
): Promise<{ status: number; body: T }> {
  const ca = readFileSync(gateway.ca);
  const auth: Record<string, string> = token ? { Authorization: `Bearer ${token}` } : {};
  return new Promise((resolve, reject) => {
    const request = https.request(
      `${gateway.origin}/pellark/api${route}`,
      { method, ca, headers: { "Content-Type": "application/json", ...auth, ...headers } },
      (res) => {
        let text = "";
        res.on("data", (c) => (text += c));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body: (text ? JSON.parse(text) : null) as T }));
      },
    );
    request.on("error", reject);
    request.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

// The same, failing unless the stand-in answered 2xx; answers the body.
export async function gateway_api<T = unknown>(gateway: Gateway, token: string, method: string, route: string, body?: unknown): Promise<T> {
  const answer = await gateway_fetch<T>(gateway, token, method, route, body);
  if (answer.status < 200 || answer.status >= 300) throw new Error(`${method} ${route}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

// Signs in on the stand-in from the test and returns the bearer token.
export async function gateway_login(gateway: Gateway, account = DEMO_ACCOUNT): Promise<string> {
  return (await gateway_api<{ token: string }>(gateway, "", "POST", "/auth/login", account)).token;
}

// Opens the page already signed in: the token is in local storage before
// the page's first script runs.
export async function open_signed_in(context: BrowserContext, app: App, token: string): Promise<Page> {
  await context.addInitScript((t) => {
    if (!localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", t);
  }, token);
  const page = await context.newPage();
  await page.goto(app.page);
  return page;
}

// Calls a core command of the running program directly (test set-up).
export async function invoke(app: App, command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const res = await fetch(`${app.url}/invoke/${command}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${app.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${command}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// A core command's value: the host's answer envelope unwrapped, its error
// text thrown.
export async function command_value<T = unknown>(app: App, command: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = (await invoke(app, command, args)) as { ok: boolean; value?: T; error?: string };
  if (!answer.ok) throw new Error(`${command}: ${answer.error}`);
  return answer.value as T;
}

// Colour-contrast findings of axe on the page as it stands, one line per node.
export async function contrast_violations(page: Page): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  await page.evaluate(axe); // through the debugging protocol: not subject to the page's CSP
  return page.evaluate(async () => {
    const result = await (window as unknown as { axe: { run(o: unknown): Promise<{ violations: { id: string; nodes: { html: string }[] }[] }> } }).axe.run({
      runOnly: ["color-contrast"],
    });
    return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.html}`));
  });
}

// Marks a project's onboarding as complete on the stand-in and selects it in
// the core, so that a signed-in page opens on the workspace rather than on the
// onboarding gate. Without `projectId`, every project of the account is
// marked and the first one selected. Answers the selected project's id.
export async function finish_onboarding(app: App, gateway: Gateway, token: string, projectId?: string): Promise<string> {
  const call = (method: string, route: string, body?: unknown) => gateway_api(gateway, token, method, route, body);
  const projects = (await call("GET", "/projects")) as { id: number; domain: string }[];
  const project = projectId === undefined ? projects[0] : projects.find((p) => String(p.id) === projectId);
  if (!project) throw new Error(`no project ${projectId ?? ""} on the stand-in`);
  const id = String(project.id);
  const settings = ((await call("GET", "/settings")) ?? {}) as { projectOnboarding?: Record<string, unknown> };
  const marked = projectId === undefined ? projects : [project];
  const records = Object.fromEntries(marked.map((p) => [String(p.id), { serp: true, complete: true, domain: p.domain, updatedAt: new Date().toISOString() }]));
  await call("PUT", "/settings", { ...settings, projectOnboarding: { ...(settings.projectOnboarding ?? {}), ...records } });
  await invoke(app, "save_selected_project", { projectId: id });
  return id;
}

// ---------------------------------------------------------------------------
// Crawls made through the core's commands.

// The project's crawl job as `get_crawl_job` answers it.
export interface CrawlJob {
  jobId: string;
  state: string;
  crawlId: number | null;
  startUrl: string;
  urlCount: number;
  error: string | null;
}

// Waits until the project's crawl job has ended and fails unless it
// completed without an error; answers the finished job.
export async function wait_for_crawl(app: App, projectId: string): Promise<CrawlJob> {
  for (const deadline = Date.now() + STATE_TIMEOUT; ;) {
    const job = await command_value<CrawlJob | null>(app, "get_crawl_job", { projectId });
    if (job && job.state !== "running" && job.state !== "paused") {
      expect(job).toMatchObject({ state: "completed", error: null });
      return job;
    }
    if (Date.now() > deadline) throw new Error(`crawl did not finish in ${STATE_TIMEOUT / 1000} s: ${JSON.stringify(job)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Crawls from `start_url` for the project (up to `limit` URLs, 0: no limit)
// and waits until the crawl completed; answers the finished job.
export async function crawl_and_wait(app: App, projectId: string, start_url: string, limit = 100, options: unknown = null): Promise<CrawlJob> {
  await command_value(app, "start_crawl_job", { projectId, startUrl: start_url, limit, options });
  return wait_for_crawl(app, projectId);
}

// ---------------------------------------------------------------------------
// The whole stack of a view test.

export interface Served {
  origin: string;
  close(): Promise<void> | void;
}

export interface StackOptions<S extends Served> {
  gateway_host: string;
  // Serves the site the project is about, on a loopback address of its own.
  site: () => Promise<S>;
  // The project created for the site (name "Test Site" unless told, and any
  // further fields of the stand-in's project record).
  project?: Record<string, unknown>;
  // Further environment of the program.
  env?: Record<string, string>;
}

export interface Stack<S extends Served> {
  dir: string; // a folder of the test's own, removed by stop()
  gateway: Gateway;
  site: S;
  app: App;
  browser: Browser;
  token: string; // the demo account's
  project: { id: number; name: string; domain: string }; // as the stand-in answered its creation
  projectId: string;
  // A call to the stand-in's API as the demo account.
  api<T = unknown>(method: string, route: string, body?: unknown): Promise<T>;
  // A core command's value.
  command<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  // Ends everything; answers the program's exit code.
  stop(): Promise<number | null>;
}

// Starts the gateway stand-in and the site, then `pellark --headless`
// reaching both and a browser; signs the demo account in and creates its
// project on the site with the onboarding done and the project selected.
export async function start_stack<S extends Served>(name: string, options: StackOptions<S>): Promise<Stack<S>> {
  const dir = mkdtempSync(path.join(tmpdir(), `pellark-${name}-e2e-`));
  const [gateway, site] = await Promise.all([start_gateway(dir, options.gateway_host), options.site()]);
  const [token, app, browser] = await Promise.all([
    gateway_login(gateway),
    start_app({ ALLOW_PRIVATE_OUTBOUND: "true", PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca, ...options.env }),
    launch_browser(),
  ]);
  const api = <T>(method: string, route: string, body?: unknown) => gateway_api<T>(gateway, token, method, route, body);
  const project = await api<Stack<S>["project"]>("POST", "/projects", { name: "Test Site", ...options.project, domain: site.origin });
  const projectId = String(project.id);
  await finish_onboarding(app, gateway, token, projectId);
  return {
    dir,
    gateway,
    site,
    app,
    browser,
    token,
    project,
    projectId,
    api,
    command: (command, args = {}) => command_value(app, command, args),
    async stop() {
      await browser.close();
      const code = await app.stop();
      gateway.stop();
      await site.close();
      rmSync(dir, { recursive: true, force: true });
      return code;
    },
  };
}
