import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type MemoryTransport } from "../../api/transport/bridge";
import { clear_cache } from "../../api/transport/cache";
import { storage_key } from "./agent_readiness";
import { AgentReadinessView } from "./AgentReadinessView";

let core: MemoryTransport;

beforeEach(() => {
  core = memory_transport({
    list_crawl_views: () => [],
    inspect_url_html: (args) => {
      const { url } = args as { url: string };
      if (url.endsWith("/pricing.md")) throw new Error("connection refused");
      const status = url.endsWith("/llms.txt") ? 200 : 404;
      return {
        sourceHtml: "A body that is long enough.",
        renderedHtml: "",
        finalUrl: url,
        redirectChain: [{ url, status, location: "" }],
        extractionResult: null,
      };
    },
    sync_analysis_findings: () => null,
  });
  set_transport(core);
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(JSON.stringify([{ id: 7, name: "Shop", domain: "https://shop.test" }]), { status: 200 })),
  );
});

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

it("drops an unreadable stored audit, audits the four files and sends the missing ones", async () => {
  localStorage.setItem(storage_key("7"), "{broken");
  render(<AgentReadinessView open={() => undefined} projectId="7" />);
  await screen.findByText("Run the live audit. Absence is an opportunity, not a Google Search failure.");
  expect(localStorage.getItem(storage_key("7"))).toBeNull();
  expect(screen.getByText("Select and crawl a project first.")).toBeInTheDocument();

  fireEvent.click(screen.getByRole("button", { name: "Audit live files" }));
  await screen.findByText("1/4 resources detected");
  expect(screen.getByText("HTTP error")).toBeInTheDocument();
  const sent = core.calls.filter((c) => c.command === "sync_analysis_findings");
  expect(sent).toHaveLength(1);
  const names = (sent[0]!.args as { findings: { name: string }[] }).findings.map((f) => f.name);
  expect(names).toEqual([
    "Production agent-readable file is missing: /llms-full.txt",
    "Production agent-readable file could not be fetched: /pricing.md",
    "Production agent-readable file is missing: /okf/README.md",
  ]);
  expect(JSON.parse(localStorage.getItem(storage_key("7"))!).checks).toHaveLength(4);
});

// Files placed at the site root keep the name their role gives them; the
// project prefix is for the user's own exports.
it.each([
  ["Download llms.txt", "llms.txt"],
  ["Download llms-full.txt", "llms-full.txt"],
  ["Download pricing.md template", "pricing.md"],
])("%s saves the file as %s", async (button, fileName) => {
  core = memory_transport({
    list_crawl_views: () => [{ id: 3, startUrl: "https://shop.test/", urlCount: 1, createdAt: "2026-02-02 10:00:00" }],
    // url, title, description, contentType, indexability
    load_crawl_fields: () => ({ rows: [["https://shop.test/", "Home", null, "text/html", "Indexable"]], total: 1 }),
    load_project_export_settings: () => ({ saveToDirectory: false, directory: "" }),
    save_export_file: (args) => `/home/u/${(args as { fileName: string }).fileName}`,
  });
  set_transport(core);
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(JSON.stringify([{ id: 7, name: "Example Site", domain: "https://shop.test" }]), { status: 200 })),
  );
  render(<AgentReadinessView open={() => undefined} projectId="7" />);
  fireEvent.click(await screen.findByRole("button", { name: button }));
  await vi.waitFor(() => expect(core.calls.some((c) => c.command === "save_export_file")).toBe(true), { timeout: 10_000 });
  expect((core.calls.find((c) => c.command === "save_export_file")!.args as { fileName: string }).fileName).toBe(fileName);
});

// The drafts list the first 500 indexable pages: the read of the crawl stops
// once it has them.
it("reads the newest crawl only until the drafts have their 500 pages", async () => {
  // Every fifth row of 10,000 an indexable page: the 500th is row 2,495, in the second run of 2,000.
  const rows = Array.from({ length: 10_000 }, (_, i) => [`https://shop.test/p${i}`, `P${i}`, null, i % 5 ? "image/png" : "text/html", "Indexable"]);
  core = memory_transport({
    list_crawl_views: () => [{ id: 3, startUrl: "https://shop.test/", urlCount: rows.length, createdAt: "2026-02-02 10:00:00" }],
    load_crawl_fields: (args) => {
      const { offset, limit } = args as { offset: number; limit: number };
      return { rows: rows.slice(offset, offset + limit), total: rows.length };
    },
    load_project_export_settings: () => ({ saveToDirectory: false, directory: "" }),
    save_export_file: (args) => `/home/u/${(args as { fileName: string }).fileName}`,
  });
  set_transport(core);
  render(<AgentReadinessView open={() => undefined} projectId="7" />);
  fireEvent.click(await screen.findByRole("button", { name: "Download llms.txt" }));
  await vi.waitFor(() => expect(core.calls.some((c) => c.command === "save_export_file")).toBe(true), { timeout: 10_000 });
  const content = JSON.stringify(core.calls.find((c) => c.command === "save_export_file")!.args);
  expect(content.match(/- \[P/g)).toHaveLength(500);
  expect(content).toContain("- [P2495](https://shop.test/p2495)");
  expect(content).not.toContain("P2500");
  const offsets = core.calls.filter((c) => c.command === "load_crawl_fields").map((c) => (c.args as { offset: number }).offset);
  expect(Math.max(...offsets)).toBeLessThanOrEqual(4000); // the run after the second was already asked for, no further one
});
