// The page's gateway client and export writer in real Chromium, against a
// real `pellark --headless` and the local gateway stand-in (own TLS, own
// loopback address, test-control routes on).
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type App,
  type Gateway,
  finish_onboarding,
  gateway_login,
  launch_browser,
  screenshot,
  start_app,
  start_gateway,
  wait_for_text,
  watch_console,
  new_context,
} from "./harness";

const HOST = "127.0.10.1";
const OFFLINE = /^Pellark API is unavailable at https:\/\/127\.0\.10\.1:\d+\/pellark\/api\. Check the service connection and try again\.$/;

let dir: string;
let gateway: Gateway;
let app: App;
let browser: Browser;

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "pellark-services-e2e-"));
  gateway = await start_gateway(dir, HOST);
  [app, browser] = await Promise.all([start_app({ PELLARK_GATEWAY_URL: gateway.origin, PELLARK_GATEWAY_CA_FILE: gateway.ca }), launch_browser()]);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  gateway?.stop();
  rmSync(dir, { recursive: true, force: true });
});

async function open_signed_in(): Promise<{ page: Page; log: string[]; close: () => Promise<void> }> {
  // A stock profile: the page reaches the stand-in through the host.
  const context = await new_context(browser);
  const token = await gateway_login(gateway);
  expect(token).toBeTruthy();
  await finish_onboarding(app, gateway, token);
  await context.addInitScript((t) => localStorage.setItem("pellark-token", t), token);
  const page = await context.newPage();
  const log = watch_console(page);
  await page.goto(app.page);
  await page.getByRole("combobox", { name: "Current project" }).waitFor();
  return { page, log, close: () => context.close() };
}

// What main.tsx exposes on window.pellark, as these tests use it.
interface Exposed {
  pellark: {
    invoke_command<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
    gateway_request<T = unknown>(path: string, options?: Record<string, unknown>): Promise<T>;
    write_export(projectId: string, fileName: string, content: string, encoding?: "base64"): Promise<string>;
  };
}

describe("page services against the gateway stand-in", () => {
  it("shows the offline notice while the gateway is away and clears it on the next contact", async () => {
    const { page, close } = await open_signed_in();
    const projects = await page.evaluate(() => (window as unknown as Exposed).pellark.gateway_request<{ name: string }[]>("/projects"));
    expect(projects.map((p) => p.name)).toEqual(["Example Site"]);

    await gateway.control("/offline", { offline: true });
    const failure = await page.evaluate(() =>
      (window as unknown as Exposed).pellark.gateway_request("/projects").then(
        () => "answered",
        (e: Error) => e.message,
      ),
    );
    expect(failure).toMatch(OFFLINE);
    const alert = page.getByRole("alert");
    await alert.waitFor({ state: "visible" });
    await expect.poll(() => alert.textContent()).toMatch(/Pellark API is unavailable at/);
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
    await expect.poll(() => page.getByRole("alert").getAttribute("class")).toContain("warning");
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

    // A binary file (the Toolbench screenshot) travels as base64 and lands as its bytes.
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff]);
    const image = await page.evaluate(async (content) => {
      const [project] = await (window as unknown as Exposed).pellark.gateway_request<{ id: number }[]>("/projects");
      return (window as unknown as Exposed).pellark.write_export(String(project.id), "rendered-page.png", content, "base64");
    }, png.toString("base64"));
    expect(path.basename(image)).toBe("example-site-rendered-page.png");
    expect(readFileSync(image)).toEqual(png);
    await page.getByRole("button", { name: "Open", exact: true }).waitFor();
    await screenshot(page, "export written");
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await close();
  });

  it("writes a file larger than one call in parts, whole and under its name only at the end", async () => {
    const { page, log, close } = await open_signed_in();
    const folder = path.join(dir, "large-exports");
    // 2.5 million characters with a pair of UTF-16 halves and accented letters
    // on the cuts: three parts and the last call.
    const written = await page.evaluate(async (directory) => {
      const [project] = await (window as unknown as Exposed).pellark.gateway_request<{ id: number }[]>("/projects");
      const projectId = String(project.id);
      await (window as unknown as Exposed).pellark.invoke_command("save_project_export_settings", { projectId, saveToDirectory: true, directory });
      const line = (i: number) => `"https://example.com/é/${i}","😀 ${"x".repeat(i % 97)}"\n`;
      let content = "";
      for (let i = 0; content.length < 2_500_000; i++) content += line(i);
      return { path: await (window as unknown as Exposed).pellark.write_export(projectId, "links.csv", content), content };
    }, folder);
    expect(path.basename(written.path)).toBe("example-site-links.csv");
    expect(readFileSync(written.path, "utf8")).toBe(written.content);
    expect(readdirSync(folder)).toEqual(["example-site-links.csv"]);
    // The parts were staged in the core's data folder, and nothing is left there.
    const data = readdirSync(app.data_dir, { recursive: true }).map(String);
    expect(data.filter((f) => f.endsWith("/export-parts"))).toHaveLength(1);
    expect(data.filter((f) => f.includes("/export-parts/"))).toEqual([]);
    await wait_for_text(page, `Export completed successfully — saved to ${written.path}`);
    expect(log.filter((l) => l.startsWith("pageerror"))).toEqual([]);
    await close();
  });
});
