import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type MemoryTransport } from "../../bridge";
import { clear_cache } from "../../services/cache";
import { ToolbenchView } from "./ToolbenchView";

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
