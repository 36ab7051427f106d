// The page's gateway client and export writer in real Chromium, against a
// real `pellark --headless` and the local gateway stand-in (own TLS, own
// loopback address, test-control routes on).
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type App, VIEWPORT, launch_browser, screenshot, start_app, wait_for_text, watch_console } from "./harness";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const GATEWAY_DIR = path.resolve(HERE, "../../services/gateway");
const HOST = "127.0.10.1";
const OFFLINE = /^Pellark API is unavailable at https:\/\/127\.0\.10\.1:\d+\/pellark\/api\. Check the service connection and try again\.$/;

interface Gateway {
  origin: string;
  ca: string;
  control(route: string, body: unknown): Promise<unknown>;
  stop(): void;
}

async function start_gateway(dir: string): Promise<Gateway> {
  const tls = path.join(dir, "tls");
  execFileSync(path.join(GATEWAY_DIR, "make-tls.sh"), [tls, HOST]);
  const child: ChildProcess = spawn(
    process.execPath,
    [path.join(GATEWAY_DIR, "server.js"), "--cert", path.join(tls, "server.pem"), "--key", path.join(tls, "server.key"), "--host", HOST, "--port", "0", "--control", "--parent-pid", String(process.pid)],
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
          res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${res.statusCode} ${text}`))));
        });
        request.on("error", reject);
        request.end(JSON.stringify(body));
      }),
    stop: () => child.kill("SIGTERM"),
  };
}

let dir: string;
let gateway: Gateway;
let app: App;
let browser: Browser;

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-services-e2e-"));
  gateway = await start_gateway(dir);
  [app, browser] = await Promise.all([
    start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca }),
    launch_browser(),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  gateway?.stop();
  rmSync(dir, { recursive: true, force: true });
});

async function open_signed_in(): Promise<{ page: Page; log: string[]; close: () => Promise<void> }> {
  // The stand-in signs with its own CA, which this browser profile does not know.
  const context = await browser.newContext({ viewport: VIEWPORT, ignoreHTTPSErrors: true });
  const page = await context.newPage();
  const log = watch_console(page);
  await page.goto(app.page);
  await wait_for_text(page, "Overview is not available yet");
  const token = await page.evaluate(async () => {
    const answer = await (window as unknown as Exposed).pellark.gateway_request<{ token: string }>("/auth/login", {
      method: "POST",
      body: JSON.stringify({ email: "demo@pellark.test", password: "Pellark-Demo-2026" }),
    });
    localStorage.setItem("pellark-token", answer.token);
    return answer.token;
  });
  expect(token).toBeTruthy();
  return { page, log, close: () => context.close() };
}

// What main.tsx exposes on window.pellark, as these tests use it.
interface Exposed {
  pellark: {
    invoke_command<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
    gateway_request<T = unknown>(path: string, options?: Record<string, unknown>): Promise<T>;
    write_export(projectId: string, fileName: string, content: string): Promise<string>;
  };
}

describe("page services against the gateway stand-in", () => {
  it("shows the offline notice while the gateway is away and clears it on the next contact", async () => {
    const { page, close } = await open_signed_in();
    const projects = await page.evaluate(() => (window as unknown as Exposed).pellark.gateway_request<{ name: string }[]>("/projects"));
    expect(projects.map((p) => p.name)).toEqual(["Example Site"]);

    await gateway.control("/offline", { offline: true });
    const failure = await page.evaluate(() => (window as unknown as Exposed).pellark.gateway_request("/projects").then(() => "answered", (e: Error) => e.message));
    expect(failure).toMatch(OFFLINE);
    const alert = page.getByRole("alert");
    await alert.waitFor({ state: "visible" });
    expect(await alert.textContent()).toMatch(/Pellark API is unavailable at/);
    await screenshot(page, "gateway offline notice");

    await gateway.control("/offline", { offline: false });
    await page.evaluate(() => (window as unknown as Exposed).pellark.gateway_request("/settings"));
    await alert.waitFor({ state: "detached" });
    await screenshot(page, "gateway back");

    // An HTTP failure is a warning with the gateway's own message.
    const missing = await page.evaluate(() =>
      (window as unknown as Exposed).pellark.gateway_request("/projects/999999", { method: "PUT", body: "{}" }).then(
        () => null,
        (e: Error & { status?: number }) => ({ message: e.message, status: e.status }),
      ),
    );
    expect(missing?.status).toBe(404);
    await wait_for_text(page, missing!.message);
    expect(await page.getByRole("alert").getAttribute("class")).toContain("warning");
    await close();
  });

  it("writes an export to the project's folder under the project's slug", async (ctx) => {
    const { page, log, close } = await open_signed_in();
    // The export commands come with the core's settings work; until they are
    // in this build the core lists them as not available.
    const pending = await page.evaluate(() =>
      (window as unknown as Exposed).pellark.invoke_command("load_project_export_settings", { projectId: "0" }).then(
        () => false,
        (e: Error) => /not available yet/.test(e.message),
      ),
    );
    if (pending) {
      await close();
      ctx.skip();
    }
    const folder = path.join(dir, "exports");
    const written = await page.evaluate(async (directory) => {
      const [project] = await (window as unknown as Exposed).pellark.gateway_request<{ id: number }[]>("/projects");
      const projectId = String(project.id);
      await (window as unknown as Exposed).pellark.invoke_command("save_project_export_settings", { projectId, saveToDirectory: true, directory });
      return (window as unknown as Exposed).pellark.write_export(projectId, "crawl.csv", '"URL"\n"https://example.com/"');
    }, folder);
    expect(path.dirname(written)).toBe(folder);
    expect(path.basename(written)).toBe("example-site-crawl.csv");
    expect(readFileSync(written, "utf8")).toBe('"URL"\n"https://example.com/"');
    expect(existsSync(folder) && readdirSync(folder)).toEqual(["example-site-crawl.csv"]);
    await wait_for_text(page, `Export completed successfully — saved to ${written}`);
    await page.getByRole("button", { name: "Open" }).waitFor();
    await screenshot(page, "export written");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await close();
  });
});
