// The paste guard of every large paste field in real Chromium against a real
// `pellark --headless` and the gateway stand-in: a paste past the field's
// limit is refused before it reaches the field (the event's default is
// prevented, the field stays empty) and the refusal is said; text typed or
// dropped past the limit is refused the same way.
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { html_page, new_context, screenshot, serve_site, start_stack, watch_console, type Site, type Stack } from "./harness";

const GATEWAY_HOST = "127.0.53.1";
const SITE_HOST = "127.0.53.2";

let stack: Stack<Site>;
let page: Page;

beforeAll(async () => {
  stack = await start_stack("paste", { gateway_host: GATEWAY_HOST, site: () => serve_site(SITE_HOST, { "/": html_page("Home") }) });
  const context = await new_context(stack.browser);
  await context.addInitScript((t) => {
    if (window === window.top && !localStorage.getItem("pellark-token")) localStorage.setItem("pellark-token", t);
  }, stack.token);
  page = await context.newPage();
  watch_console(page);
  await page.goto(stack.app.page);
});

afterAll(async () => {
  await stack?.stop();
});

// Pastes `chars` characters into the field as the clipboard would hand them
// over; answers whether the page let the paste through.
function paste(field: Locator, chars: number): Promise<boolean> {
  return field.evaluate((el, n) => {
    const data = new DataTransfer();
    data.setData("text/plain", "a,1\n".repeat(n / 4));
    return el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, chars);
}

// Through the sidebar; a view it does not list (Toolbench is opened from
// other views) as the page opens it again after a restart.
async function open_view(name: string): Promise<void> {
  const button = page.locator(".sidebar").getByRole("button", { name, exact: true });
  if (await button.count()) return button.click();
  await page.evaluate((view) => localStorage.setItem("pellark-active-view", view), name);
  await page.reload();
}

describe("paste guards", () => {
  it.each([
    {
      view: "Expired Domains",
      field: async () => {
        await page.getByRole("button", { name: "Import export" }).click();
        return page.getByLabel("Pasted export");
      },
      chars: 5_200_000,
      said: "This paste is 5 MB; the export field takes at most 1 MB.",
    },
    {
      view: "Cluster Lab",
      field: async () => page.getByRole("textbox", { name: "Keywords" }),
      chars: 1_040_000,
      said: "This paste is 1 MB; the keyword list field takes at most 0.1 MB.",
    },
    {
      view: "SEO Opportunities",
      field: async () => {
        await page.getByRole("tab", { name: /^Questions/ }).click();
        return page.getByLabel(/^Keywords \(one per line/);
      },
      chars: 1_040_000,
      said: "This paste is 1 MB; the keyword list field takes at most 0.1 MB.",
    },
    {
      view: "Toolbench",
      field: async () => page.getByRole("textbox", { name: /^URLs/ }),
      chars: 1_040_000,
      said: "This paste is 1.04 MB; the URL list field takes at most 1 MB.",
    },
    {
      view: "Toolbench",
      field: async () => {
        await page.getByRole("tab", { name: "Log Analyzer" }).click();
        return page.getByLabel("Log lines");
      },
      chars: 52_000_000,
      said: "This paste is 52 MB; the log field takes at most 5 MB.",
    },
  ])("$view refuses a paste of $chars characters", async ({ view, field, chars, said }) => {
    await open_view(view);
    const box = await field();
    await box.waitFor();
    expect(await paste(box, chars)).toBe(false);
    await page.getByText(`${said} Paste a shorter part, or split it.`).waitFor();
    expect(await box.inputValue()).toBe("");
    await screenshot(page, `${view} refused`);
  });

  it("Expired Domains refuses text past its limit that arrives without a paste, and takes text that fits", async () => {
    await open_view("Expired Domains");
    const box = page.getByLabel("Pasted export");
    if (!(await box.isVisible())) await page.getByRole("button", { name: "Import export" }).click();
    await box.fill("x".repeat(1_200_000));
    await page.getByText("This paste is 1.2 MB; the export field takes at most 1 MB. Paste a shorter part, or split it.").waitFor();
    expect(await box.inputValue()).toBe("");
    expect(await paste(box, 4_000)).toBe(true);
    await box.fill("Domain,DP\nfiber-speed.com,40");
    await expect.poll(() => page.getByText(/This paste is/).count()).toBe(0);
    expect(await box.inputValue()).toBe("Domain,DP\nfiber-speed.com,40");
    await screenshot(page, "fits");
  });
});
