import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport } from "../../api/transport/bridge";
import { clear_cache } from "../../api/transport/cache";
import { ReportsView } from "./ReportsView";
import { stored_crawls } from "../../test/stored_crawls";

const REPORTS = [
  { id: 1, projectId: 7, name: "Old summary", status: "ready", createdAt: "2026-01-01T10:00:00Z" },
  { id: 2, projectId: 7, name: "Fresh audit", status: "ready", createdAt: "2026-02-01T10:00:00Z", content: "<p>x</p>" },
];

let posted: unknown[];
let rows: unknown[];

beforeEach(() => {
  posted = [];
  rows = [];
  set_transport(
    memory_transport({
      load_selected_project: () => "7",
      ...stored_crawls(
        () => (rows.length ? [{ id: 3, startUrl: "https://shop.test/", urlCount: rows.length, createdAt: "2026-02-02 10:00:00" }] : []),
        () => rows,
      ),
    }),
  );
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = new URL(url).pathname.replace(/^\/pellark\/api/, "");
      if (init?.method === "POST") {
        posted.push(JSON.parse(String(init.body)));
        return new Response(JSON.stringify({ error: "Storage is full" }), { status: 507 });
      }
      const answers: Record<string, unknown> = { "/projects": [{ id: 7, domain: "https://shop.test" }], "/reports": REPORTS };
      return new Response(JSON.stringify(answers[path] ?? []), { status: 200 });
    }),
  );
});

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

describe("the Reports view", () => {
  it("asks for a project when none is selected", () => {
    render(<ReportsView open={() => undefined} projectId="" />);
    expect(screen.getByText("Select a project to view its reports.")).toBeInTheDocument();
    expect(screen.getByText("Reports are separated by project.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Generate report" })).toBeDisabled();
  });

  it("lists newest first and refuses to open a report without a document", async () => {
    render(<ReportsView open={() => undefined} projectId="7" />);
    await screen.findByText("2 reports");
    const names = screen
      .getAllByRole("row")
      .slice(1)
      .map((r) => r.textContent ?? "");
    expect(names[0]).toContain("Fresh audit");
    expect(screen.getByPlaceholderText("Search reports…")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Open Old summary" }));
    expect(screen.getByText("This legacy report has no stored document. Generate it again.")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stops without a crawl, and shows the gateway's refusal of a report", async () => {
    render(<ReportsView open={() => undefined} projectId="7" />);
    await screen.findByText("2 reports");
    fireEvent.click(screen.getByRole("button", { name: "Generate report" }));
    await screen.findByText("Run a crawl first.");
    expect(posted).toEqual([]);

    rows = [
      { url: "https://shop.test/", status: 200, contentType: "text/html", title: "Home", h1: "Home", canonical: "", indexability: "Indexable", audit: {} },
    ];
    fireEvent.click(screen.getByRole("button", { name: "Generate report" }));
    await screen.findByText("Storage is full");
    expect(posted).toEqual([expect.objectContaining({ projectId: 7, name: expect.stringMatching(/^SEO Evidence Report — /) })]);
  });

  it("shows how far Generate has read the crawl, and a Cancel that generates nothing", async () => {
    rows = Array.from({ length: 3 }, (_, i) => ({ url: `https://shop.test/${i}`, status: 200, contentType: "text/html", title: "T", h1: "", audit: {} }));
    const crawl = stored_crawls(
      () => [{ id: 3, startUrl: "https://shop.test/", urlCount: rows.length, createdAt: "2026-02-02 10:00:00" }],
      () => rows,
    );
    set_transport(
      memory_transport({
        load_selected_project: () => "7",
        ...crawl,
        // A crawl of 5,000 rows whose first run answers and the next is held.
        load_crawl_fields: (args) =>
          (args as { offset: number }).offset === 0 ? { ...(crawl.load_crawl_fields!(args) as object), total: 5000 } : new Promise(() => {}),
      }),
    );
    render(<ReportsView open={() => undefined} projectId="7" />);
    await screen.findByText("2 reports");
    fireEvent.click(screen.getByRole("button", { name: "Generate report" }));
    const line = await screen.findByRole("status", { name: "Crawl reading progress" });
    await waitFor(() => expect(line).toHaveTextContent(/^Reading the latest crawl… [\d,]+ of 5,000 rows/));
    fireEvent.click(within(line).getByRole("button", { name: "Cancel" }));
    expect(await screen.findByText("Reading stopped.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Generate report" })).toBeEnabled();
    expect(posted).toEqual([]);
  });
});
