// The shared widgets in real Chromium: a gallery page built from the same
// sources and design base, driven by keyboard and pointer, with screenshots
// and an axe contrast check.
import { readFileSync } from "node:fs";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import type { Browser } from "playwright-core";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { VIEWPORT, launch_browser, screenshot, wait_for_text, watch_console, new_context } from "./harness";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff" };

let out: string;
let server: http.Server;
let origin: string;
let browser: Browser;

beforeAll(async () => {
  out = mkdtempSync(path.join(tmpdir(), "pellark-gallery-"));
  await build({
    root: path.join(HERE, "gallery"),
    configFile: false,
    logLevel: "error",
    plugins: [react()],
    build: { outDir: out, emptyOutDir: true, assetsInlineLimit: 0 },
  });
  server = http.createServer((req, res) => {
    const file = path.join(out, path.normalize(new URL(req.url ?? "/", "http://x").pathname).replace(/^\/$/, "/index.html"));
    if (!file.startsWith(out)) return void res.writeHead(403).end();
    if (file.endsWith("favicon.ico")) return void res.writeHead(204).end();
    try {
      const body = readFileSync(file);
      res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.10.2", resolve));
  origin = `http://127.0.10.2:${(server.address() as AddressInfo).port}`;
  browser = await launch_browser();
});

afterAll(async () => {
  await browser?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
});

describe("shared widgets", () => {
  it("look and work as the design base says", async () => {
    const context = await new_context(browser);
    const page = await context.newPage();
    const log = watch_console(page);
    await page.goto(`${origin}/`);
    await wait_for_text(page, "1–10 of 57");
    await page.evaluate(() => document.fonts.ready);
    await expect.poll(() => page.getByText("PELLARK · ORVANTIS.COM").isVisible()).toBe(true);
    await screenshot(page, "gallery");

    const axe = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
    await page.evaluate(axe);
    const violations = await page.evaluate(async () => {
      const run = (window as unknown as { axe: { run(o: unknown): Promise<{ violations: { id: string; nodes: { html: string }[] }[] }> } }).axe.run;
      const result = await run({ runOnly: ["color-contrast", "button-name", "aria-required-children", "aria-valid-attr-value", "label"] });
      return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.html}`));
    });
    expect(violations).toEqual([]);

    // Select: keyboard opens, moves and chooses; the list sits below the button.
    const country = page.getByRole("combobox", { name: "Country" });
    await country.focus();
    await page.keyboard.press("Enter");
    const list = page.getByRole("listbox", { name: "Country" });
    await list.waitFor();
    // A small gap below the button once the list has settled where it opens
    // (sub-pixel layout may round it either way).
    await expect
      .poll(async () => {
        const [button, box] = [await country.boundingBox(), await list.boundingBox()];
        return Math.abs(box!.y - (button!.y + button!.height) - 7);
      })
      .toBeLessThanOrEqual(1);
    await page.keyboard.press("ArrowDown");
    await screenshot(page, "select open");
    await page.keyboard.press("Enter");
    await expect.poll(() => country.textContent()).toContain("France");

    // The page-size select near the bottom opens upwards when there is no room.
    const size = page.getByRole("combobox", { name: "Rows per page" });
    await size.scrollIntoViewIfNeeded();
    await size.click();
    const sizes = page.getByRole("listbox", { name: "Rows per page" });
    const [sb, lb] = [await size.boundingBox(), await sizes.boundingBox()];
    if (VIEWPORT.height - (sb!.y + sb!.height) < 180) expect(lb!.y + lb!.height).toBeLessThanOrEqual(sb!.y);
    await page.getByRole("option", { name: "20" }).click();
    await wait_for_text(page, "1–20 of 57");

    await page.getByRole("button", { name: "Sort by Status" }).click();
    await page.getByRole("button", { name: "Sort by Status, currently ascending" }).click();
    await page.getByRole("searchbox", { name: "Search" }).fill("item-1");
    await wait_for_text(page, /of 11$/);
    await screenshot(page, "table sorted and searched");

    await page.getByRole("button", { name: "Export", exact: true }).click();
    await page.getByRole("menuitem", { name: "JSON" }).waitFor();
    await screenshot(page, "export menu");
    await page.getByRole("menuitem", { name: "JSON" }).click();
    await page.getByRole("alert").getByText("Exported as json").waitFor();

    await page.getByRole("button", { name: "Open modal" }).click();
    await page.getByRole("dialog", { name: "Rename project" }).waitFor();
    // A list opened inside a modal shows over it and takes the click.
    await page.getByRole("combobox", { name: "Market" }).click();
    await page.getByRole("option", { name: "France" }).click();
    await expect.poll(() => page.getByRole("combobox", { name: "Market" }).textContent()).toContain("France");
    await screenshot(page, "modal");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Open modal");

    expect(log.filter((l) => l.startsWith("error") || l.startsWith("pageerror"))).toEqual([]);
    await context.close();
  });
});
