import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type MemoryTransport } from "../../api/transport/bridge";
import { clear_cache } from "../../api/transport/cache";
import { ToolbenchView } from "./ToolbenchView";
import { stored_crawls } from "../../test/stored_crawls";

let core: MemoryTransport;

beforeEach(() => {
  core = memory_transport({
    list_crawl_views: () => [],
    inspect_url_html: (args) => {
      const { url } = args as { url: string };
      if (url === "bad") throw new Error("Invalid URL");
      return { sourceHtml: "<title>T</title><h2>A</h2>", renderedHtml: "", finalUrl: url, redirectChain: [], extractionResult: ["A", "B"] };
    },
  });
  set_transport(core);
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(JSON.stringify([]), { status: 200 })),
  );
});

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Toolbench extraction", () => {
  it("sends a script only to the renderer and lists each URL, failures included", async () => {
    render(<ToolbenchView open={() => undefined} projectId="" />);
    fireEvent.click(screen.getByRole("tab", { name: "Extraction" }));
    fireEvent.change(screen.getByRole("textbox", { name: /URLs/ }), { target: { value: "https://s.test/\nbad" } });
    fireEvent.click(screen.getByRole("combobox", { name: "Extraction type" }));
    fireEvent.click(within(screen.getByRole("listbox")).getByRole("option", { name: "JavaScript function body" }));
    const expression = screen.getByRole("textbox", { name: "Expression" });
    fireEvent.change(expression, { target: { value: "document.title" } });
    expect(screen.getByText("Script must return a serializable value.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Inspect URLs" })).toBeDisabled();

    fireEvent.change(expression, { target: { value: "return [...document.querySelectorAll('h2')].map((h) => h.textContent)" } });
    fireEvent.click(screen.getByRole("button", { name: "Inspect URLs" }));
    await screen.findByText("Invalid URL");
    expect(screen.getByText('["A","B"]')).toBeInTheDocument();
    const sent = core.calls.filter((c) => c.command === "inspect_url_html").map((c) => c.args as Record<string, unknown>);
    expect(sent[0]).toEqual({ url: "https://s.test/", renderJavascript: true, extractionScript: (expression as HTMLTextAreaElement).value });
    expect(sent.map((a) => a.url)).toEqual(["https://s.test/", "bad"]);
  });

  it("asks for a project before saving a schema", async () => {
    render(<ToolbenchView open={() => undefined} projectId="" />);
    fireEvent.click(screen.getByRole("tab", { name: "Extraction" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Schema name" }), { target: { value: "Titles" } });
    fireEvent.click(screen.getByRole("button", { name: "Save schema" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Select a project before saving an extraction schema.");
  });

  it("saves the rendered screenshot as a PNG file through the core", async () => {
    const png = btoa("\x89PNG\r\n\x1a\n");
    core = memory_transport({
      list_crawl_views: () => [],
      inspect_url_html: () => ({ sourceHtml: "<h1>Shot</h1>", renderedHtml: "", finalUrl: "https://s.test/", redirectChain: [] }),
      capture_url_screenshot: () => `data:image/png;base64,${png}`,
      load_project_export_settings: () => ({ saveToDirectory: false, directory: "/d" }),
      save_export_file: (args) => `/home/u/${(args as { fileName: string }).fileName}`,
    });
    set_transport(core);
    render(<ToolbenchView open={() => undefined} projectId="7" />);
    fireEvent.click(screen.getByRole("tab", { name: "Extraction" }));
    fireEvent.change(screen.getByRole("textbox", { name: /URLs/ }), { target: { value: "https://s.test/" } });
    fireEvent.click(screen.getByRole("button", { name: "Open visual CSS picker" }));
    const button = await screen.findByRole("button", { name: "Export screenshot PNG" });
    await vi.waitFor(() => expect(button).toBeEnabled());
    fireEvent.click(button);
    await vi.waitFor(() => expect(core.calls.some((c) => c.command === "save_export_file")).toBe(true));
    expect(core.calls.find((c) => c.command === "save_export_file")!.args).toEqual({ fileName: "rendered-page.png", content: png, encoding: "base64" });
  });

  it("asks for a URL before opening the picker", () => {
    render(<ToolbenchView open={() => undefined} projectId="" />);
    fireEvent.click(screen.getByRole("tab", { name: "Extraction" }));
    fireEvent.click(screen.getByRole("button", { name: "Open visual CSS picker" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Enter at least one URL for the visual picker.");
  });
});

describe("the Toolbench downloads", () => {
  // The sitemap goes to the site root as it is; the user's own files carry
  // the project's name.
  it.each([
    ["Sitemap", "Download XML", "sitemap.xml"],
    ["Migration", "Export map", "example-site-migration-map.csv"],
  ])("%s: %s saves %s", async (tab, button, fileName) => {
    core = memory_transport({
      ...stored_crawls(
        () => [{ id: 3, startUrl: "https://shop.test/", urlCount: 1, createdAt: "2026-02-02 10:00:00" }],
        () => [{ url: "https://shop.test/", status: 200, contentType: "text/html", title: "Home", indexability: "Indexable" }],
      ),
      load_project_export_settings: () => ({ saveToDirectory: false, directory: "" }),
      save_export_file: (args) => `/home/u/${(args as { fileName: string }).fileName}`,
    });
    set_transport(core);
    vi.stubGlobal(
      "fetch",
      vi.fn(
        async (url: string) =>
          new Response(JSON.stringify(new URL(url).pathname.endsWith("/projects") ? [{ id: 7, name: "Example Site", domain: "https://shop.test" }] : []), {
            status: 200,
          }),
      ),
    );
    render(<ToolbenchView open={() => undefined} projectId="7" />);
    fireEvent.click(screen.getByRole("tab", { name: tab }));
    if (tab === "Migration") fireEvent.change(screen.getByRole("textbox", { name: /Old URLs/ }), { target: { value: "https://old.test/a" } });
    const download = await screen.findByRole("button", { name: button });
    await vi.waitFor(() => expect(download).toBeEnabled(), { timeout: 10_000 });
    fireEvent.click(download);
    await vi.waitFor(() => expect(core.calls.some((c) => c.command === "save_export_file")).toBe(true), { timeout: 10_000 });
    expect((core.calls.find((c) => c.command === "save_export_file")!.args as { fileName: string }).fileName).toBe(fileName);
  });
});

describe("the Toolbench at its limits", () => {
  // A script that failed is shown as a failure, not as the value "null".
  it.each([
    ["returned null", { extractionResult: null }, "null", false],
    ["threw", { extractionResult: null, extractionError: "TypeError: x is null" }, "Script failed: TypeError: x is null", true],
  ])("a script that %s", async (_, reply, text, failed) => {
    set_transport(
      memory_transport({
        list_crawl_views: () => [],
        inspect_url_html: ({ url }: { url: string }) => ({ sourceHtml: "<title>T</title>", renderedHtml: "", finalUrl: url, redirectChain: [], ...reply }),
      } as never),
    );
    render(<ToolbenchView open={() => undefined} projectId="" />);
    fireEvent.click(screen.getByRole("tab", { name: "Extraction" }));
    fireEvent.change(screen.getByRole("textbox", { name: /URLs/ }), { target: { value: "https://s.test/" } });
    fireEvent.click(screen.getByRole("combobox", { name: "Extraction type" }));
    fireEvent.click(within(screen.getByRole("listbox")).getByRole("option", { name: "JavaScript function body" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Expression" }), { target: { value: "return x.y" } });
    fireEvent.click(screen.getByRole("button", { name: "Inspect URLs" }));
    const cell = await screen.findByText(text);
    expect(cell.classList.contains("tb-failed")).toBe(failed);
  });

  it("refuses a paste larger than the URL list takes, before it reaches the field", () => {
    render(<ToolbenchView open={() => undefined} projectId="" />);
    const field = screen.getByRole("textbox", { name: /URLs/ }) as HTMLTextAreaElement;
    const big = "https://s.test/\n".repeat(70_000);
    const pasted = fireEvent.paste(field, { clipboardData: { getData: () => big } });
    expect(pasted).toBe(false); // default prevented
    expect(screen.getByRole("alert")).toHaveTextContent("This paste is 1.1 MB; the URL list field takes at most 1 MB. Paste a shorter part, or split it.");
    expect(field.value).toBe("");
  });

  it("shows how far a run is and cancels it", async () => {
    const pending: ((value: unknown) => void)[] = [];
    set_transport(memory_transport({ list_crawl_views: () => [], inspect_url_html: () => new Promise((resolve) => pending.push(resolve)) }));
    render(<ToolbenchView open={() => undefined} projectId="" />);
    fireEvent.change(screen.getByRole("textbox", { name: /URLs/ }), { target: { value: "https://s.test/a\nhttps://s.test/b" } });
    fireEvent.click(screen.getByRole("button", { name: "Inspect URLs" }));
    expect(await screen.findByText("0 of 2 URLs inspected")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("button", { name: "Inspect URLs" })).toBeEnabled();
    // The answer that comes after the cancel adds nothing.
    pending[0]?.({ sourceHtml: "", renderedHtml: "", finalUrl: "https://s.test/a", redirectChain: [], extractionResult: null });
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByText("https://s.test/a")).toBeNull();
  });
});
