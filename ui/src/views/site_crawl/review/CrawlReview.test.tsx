import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useCallback, useMemo, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type CommandArgs } from "../../../api/transport/bridge";
import { TOO_LONG_TEXT, type RegexReply, type RegexRequest } from "../../../lib/regex_runner";
import type { CrawlPage, CrawlRow, CrawlSegment, CrawlViewSummary } from "../../../records";
import { clear_cache } from "../../../api/transport/cache";
import { fake_gateway } from "../../../test/fake_gateway";
import { SiteCrawlContext, initial_site_crawl_state, type SiteCrawlContextValue, type SiteCrawlState } from "../context";
import { CrawlReview } from "./CrawlReview";
import { IssueBreakdown } from "./ReviewParts";

function row(url: string, more: Partial<CrawlRow> = {}): CrawlRow {
  return {
    url,
    status: 200,
    contentType: "text/html",
    title: url,
    description: "",
    h1: "H",
    h2: "",
    canonical: "",
    wordCount: 10,
    depth: 1,
    internalLinks: 0,
    externalLinks: 0,
    inlinks: 0,
    indexability: "Indexable",
    robots: "",
    xRobotsTag: "",
    sizeBytes: 0,
    responseTimeMs: 1,
    cdnProvider: "",
    carbonEstimateGrams: 0,
    finalUrl: url,
    outgoingUrls: [],
    externalOutgoingUrls: [],
    contentHash: "",
    contentFingerprint: "",
    hreflangCount: 0,
    structuredDataCount: 0,
    missingAltCount: 0,
    language: "",
    securityIssues: [],
    javascriptErrors: [],
    audit: {
      hreflangIssues: [],
      structuredDataIssues: [],
      accessibilityIssues: [],
      crawlLimitIssues: [],
      htmlIssues: [],
      ampIssues: [],
      grammarIssues: [],
      grammarError: "",
    },
    customExtractions: {},
    tabs: [],
    issues: {},
    ...more,
  };
}

const VIEW: CrawlViewSummary = {
  id: 7,
  startUrl: "http://site.test/",
  urlCount: 3,
  createdAt: "2026-01-02 03:04:05",
  facets: {
    tabCounts: { Internal: 3, H1: 2 },
    tabIssueCounts: { H1: 2 },
    issueSummaries: { H1: [{ label: "Missing H1", count: 2 }] },
    successCount: 3,
    redirectCount: 0,
    issueCount: 2,
  },
};

function Harness({ initial }: { initial: Partial<SiteCrawlState> }) {
  const [state, setState] = useState<SiteCrawlState>(() => ({ ...initial_site_crawl_state(), projectId: "p1", ...initial }));
  const update = useCallback<SiteCrawlContextValue["update"]>((c) => setState((s) => ({ ...s, ...(typeof c === "function" ? c(s) : c) })), []);
  const value = useMemo(() => ({ state, update, reloadCrawlViews: async () => {} }), [state, update]);
  return (
    <SiteCrawlContext.Provider value={value}>
      <p data-testid="error">{state.error}</p>
      <CrawlReview />
    </SiteCrawlContext.Provider>
  );
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const addresses = () => screen.queryAllByRole("row", { name: /^Inspect / }).map((r) => r.getAttribute("aria-label")!.slice(8));

beforeEach(() => clear_cache());
afterEach(() => vi.unstubAllGlobals());

describe("crawl review", () => {
  it("keeps only the answer to the newest page request", async () => {
    const answers: Record<string, ReturnType<typeof deferred<CrawlPage>>> = {};
    set_transport(
      memory_transport({
        list_crawl_segments: () => [],
        load_crawl_page: (args: CommandArgs) => {
          const a = args as Record<string, unknown>;
          expect(a).toMatchObject({ crawlId: 7, issueFilter: "all", offset: 0, limit: 10, segment: "all" });
          return (answers[String(a.tab)] = deferred<CrawlPage>()).promise;
        },
      }),
    );
    render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await waitFor(() => expect(answers.Internal).toBeDefined());
    expect(screen.getByRole("tab", { name: /^H1 2/ })).toHaveTextContent("2 URLs with issues");
    await userEvent.click(screen.getByRole("tab", { name: /^H1 / }));
    await waitFor(() => expect(answers.H1).toBeDefined());
    await act(async () => answers.H1.resolve({ rows: [row("http://site.test/h1")], total: 1 }));
    await act(async () => answers.Internal.resolve({ rows: [row("http://site.test/old")], total: 3 }));
    expect(addresses()).toEqual(["http://site.test/h1"]);
    const breakdown = screen.getByRole("region", { name: "Issue breakdown" });
    expect(breakdown).toHaveTextContent("2 URLs with issues · 1 issue type detected");
    expect(within(breakdown).getByRole("button", { name: /^Missing H1/ })).toBeInTheDocument();
  });

  it("keeps the rows on a failed page load, shows the error and clears it after the next page arrives", async () => {
    let fail = false;
    set_transport(
      memory_transport({
        list_crawl_segments: () => [],
        load_crawl_page: (args: CommandArgs) => {
          if (fail) throw new Error("database is locked");
          return { rows: [row(`http://site.test/${(args as { offset: number }).offset}`)], total: 30 };
        },
      }),
    );
    render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await waitFor(() => expect(addresses()).toEqual(["http://site.test/0"]));
    fail = true;
    await userEvent.click(screen.getByRole("button", { name: "Next page" }));
    await waitFor(() => expect(screen.getByTestId("error")).toHaveTextContent("database is locked"));
    expect(addresses()).toEqual(["http://site.test/0"]);
    fail = false;
    await userEvent.click(screen.getByRole("button", { name: "Next page" }));
    await waitFor(() => expect(addresses()).toEqual(["http://site.test/20"]));
    expect(screen.getByTestId("error")).toBeEmptyDOMElement();
  });

  it("keeps a stopped segment's reason through the page load that follows, until the user pages on", async () => {
    // A regex worker that runs past its limit on whatever it is given.
    class OverLimitWorker {
      onmessage: ((event: MessageEvent<RegexReply>) => void) | null = null;
      onerror: ((event: ErrorEvent) => void) | null = null;
      postMessage({ id }: RegexRequest) {
        queueMicrotask(() => this.onmessage?.({ data: { id, error: TOO_LONG_TEXT } } as MessageEvent<RegexReply>));
      }
      terminate() {}
    }
    vi.stubGlobal("Worker", OverLimitWorker);
    const segment: CrawlSegment = { id: 3, projectId: "p1", name: "Word runs", field: "title", operator: "regex", value: "(\\w+\\s?)+$", position: 0 };
    const transport = memory_transport({
      list_crawl_segments: () => [segment],
      load_crawl_page: (args: CommandArgs) => ({ rows: [row(`http://site.test/${(args as { offset: number }).offset}`)], total: 30 }),
    });
    set_transport(transport);
    const stopped = 'The segment "Word runs" was stopped: its regular expression took too long on these URLs.';
    const pages = () => transport.calls.filter((c) => c.command === "load_crawl_page").map((c) => (c.args as { segment: string }).segment);
    render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await waitFor(() => expect(addresses()).toEqual(["http://site.test/0"]));
    const select = screen.getByRole("combobox", { name: "Crawl segment" });
    await userEvent.click(select);
    await userEvent.click(await screen.findByRole("option", { name: /^Word runs/ }));
    await waitFor(() => expect(screen.getByTestId("error")).toHaveTextContent(stopped));
    // Every row again, page 1 read afresh: the select and the reason both say so.
    await waitFor(() => expect(pages()).toEqual(["all", "custom-3", "all"]));
    await act(async () => {});
    expect(select).toHaveTextContent("All resources");
    expect(screen.getByTestId("error")).toHaveTextContent(stopped);

    await userEvent.click(screen.getByRole("button", { name: "Next page" }));
    await waitFor(() => expect(addresses()).toEqual(["http://site.test/10"]));
    expect(screen.getByTestId("error")).toBeEmptyDOMElement();
  });

  it("shows live rows with zero counts, filters them by issue on the page and does not page the store", async () => {
    const transport = memory_transport({ list_crawl_segments: () => [] });
    set_transport(transport);
    const rows = [row("http://site.test/a", { issues: { H1: ["Missing H1"] } }), row("http://site.test/b")];
    render(<Harness initial={{ crawling: true, crawlViews: [VIEW], selectedCrawlId: "7", rows, total: 2, tab: "H1", issueFilter: "Missing H1" }} />);
    await act(async () => {}); // the saved segments arrive
    expect(addresses()).toEqual(["http://site.test/a"]);
    expect(screen.getByRole("tab", { name: /^H1 0/ })).not.toHaveTextContent("URLs with issues");
    expect(screen.getByText("No detected issues in this category")).toBeInTheDocument();
    expect(screen.getByRole("searchbox")).toBeDisabled();
    expect(transport.calls.map((c) => c.command)).not.toContain("load_crawl_page");
  });

  it("opens the inspector with crawled text as text, a disabled http link and the fetch failure", async () => {
    const hostile = `<img src=x onerror="window.__bad=1">Title`;
    const target = row("http://site.test/x", { title: hostile });
    const transport = memory_transport({
      list_crawl_segments: () => [],
      load_crawl_page: () => ({ rows: [target], total: 1 }),
      load_incoming_links: () => ({ rows: [{ url: "http://site.test/", status: 200, indexability: "Indexable", position: 0 }], total: 1 }),
      inspect_url_html: () => {
        throw new Error("connection refused");
      },
    });
    set_transport(transport);
    render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await userEvent.click(await screen.findByRole("row", { name: "Inspect http://site.test/x" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading", { name: hostile })).toBeInTheDocument();
    expect(document.querySelector("img")).toBeNull();
    expect(await within(dialog).findByText(/Could not connect to the server: .* Details: connection refused$/)).toBeInTheDocument();
    expect(await within(dialog).findByText("Incoming links (1)")).toBeInTheDocument();
    expect(within(dialog).getByText("Open URL").closest("[aria-disabled='true']")).not.toBeNull();
    expect(within(dialog).getByRole("link", { name: /Rich Results Test/ })).toHaveAttribute(
      "href",
      "https://search.google.com/test/rich-results?url=http%3A%2F%2Fsite.test%2Fx",
    );
    await userEvent.click(within(dialog).getByRole("link", { name: /Rich Results Test/ }));
    await waitFor(() => expect(transport.opened).toEqual(["https://search.google.com/test/rich-results?url=http%3A%2F%2Fsite.test%2Fx"]));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows a stored URL's incoming links from the core's index, the first 50 and more on demand", async () => {
    const target = row("http://site.test/x");
    const transport = memory_transport({
      list_crawl_segments: () => [],
      load_crawl_page: () => ({ rows: [target], total: 1 }),
      inspect_url_html: () => new Promise(() => {}),
      load_incoming_links: (args: CommandArgs) => {
        const { offset, limit } = args as { offset: number; limit: number };
        // Position 60 cannot be read: its page comes back one short.
        const positions = Array.from({ length: Math.max(0, Math.min(limit, 120 - offset)) }, (_, i) => offset + i).filter((p) => p !== 60);
        return { rows: positions.map((p) => ({ url: `http://site.test/from-${p}`, status: 200, indexability: "Indexable", position: p })), total: 120 };
      },
    });
    set_transport(transport);
    render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await userEvent.click(await screen.findByRole("row", { name: "Inspect http://site.test/x" }));
    const section = await screen.findByRole("region", { name: "Incoming links (120)" });
    const from = () =>
      within(section)
        .queryAllByText(/^http:\/\/site\.test\/from-/)
        .map((e) => e.textContent);
    expect(from()).toHaveLength(50);
    await userEvent.click(within(section).getByRole("button", { name: "Show 50 more of 70" }));
    await waitFor(() => expect(from()).toHaveLength(100));
    expect(from()).not.toContain("http://site.test/from-60");
    expect(from()).toContain("http://site.test/from-100"); // read to fill the hundred
    await userEvent.click(within(section).getByRole("button", { name: /^Show \d+ more of \d+$/ }));
    await waitFor(() => expect(from()).toHaveLength(119));
    expect(within(section).queryByRole("button")).toBeNull();
    const asked = transport.calls.filter((c) => c.command === "load_incoming_links").map((c) => c.args);
    expect(asked[0]).toEqual({ crawlId: 7, url: "http://site.test/x", offset: 0, limit: 50 });
    expect(asked.map((a) => (a as { offset: number }).offset)).toEqual([0, 50, 100]);
    expect(transport.calls.map((c) => c.command)).not.toContain("load_crawl");
  });

  it("finds a URL's incoming links among a running crawl's live rows, a page at a time", async () => {
    const live = Array.from({ length: 1_200 }, (_, i) => row(`http://site.test/${i}`, { outgoingUrls: i % 100 === 0 ? ["http://site.test/x/"] : [] }));
    const transport = memory_transport({
      list_crawl_segments: () => [],
      inspect_url_html: () => new Promise(() => {}),
      get_live_crawl_page: (args: CommandArgs) => {
        const { offset, limit } = args as { offset: number; limit: number };
        return { rows: live.slice(offset, offset + limit), total: live.length };
      },
    });
    set_transport(transport);
    render(<Harness initial={{ crawling: true, crawlViews: [VIEW], selectedCrawlId: "7", rows: [row("http://site.test/x")], total: 1 }} />);
    await userEvent.click(await screen.findByRole("row", { name: "Inspect http://site.test/x" }));
    const section = await screen.findByRole("region", { name: "Incoming links (12)" });
    expect(within(section).getAllByText(/^http:\/\/site\.test\/\d+00$|^http:\/\/site\.test\/0$/)).toHaveLength(12);
    const pages = transport.calls.filter((c) => c.command === "get_live_crawl_page").map((c) => c.args);
    expect(pages).toEqual([0, 250, 500, 750, 1000].map((offset) => ({ projectId: "p1", offset, limit: 250 })));
    expect(transport.calls.map((c) => c.command)).not.toContain("load_incoming_links");
  });
});

describe("reading every row of a crawl", () => {
  // Stored crawls 7 (1,100 rows) and 5, its baseline, answered a page at a time.
  function stored(crawls: Record<number, CrawlRow[]>, hold?: Promise<void>) {
    fake_gateway({ "GET /extraction-schemas": [], "GET /projects": [] });
    return memory_transport({
      list_crawl_segments: () => [],
      load_project_export_settings: () => ({ saveToDirectory: true, directory: "/exports" }),
      export_analysis_file: (args: CommandArgs) => `/exports/${(args as { fileName: string }).fileName}`,
      load_crawl_page: async (args: CommandArgs) => {
        const { crawlId, tab, offset, limit } = args as { crawlId: number; tab: string; offset: number; limit: number };
        if (offset > 0) await hold;
        const rows = tab === "Internal" ? crawls[crawlId] : [];
        return { rows: rows.slice(offset, offset + limit), total: rows.length };
      },
    });
  }
  const many = (n: number, more: (i: number) => Partial<CrawlRow> = () => ({})) => Array.from({ length: n }, (_, i) => row(`http://site.test/${i}`, more(i)));
  const BASELINE: CrawlViewSummary = { ...VIEW, id: 5, urlCount: 1_000, createdAt: "2026-01-01 03:04:05" };

  it("exports every page of a stored crawl a page at a time and never reads it whole", async () => {
    const transport = stored({ 7: many(1_100) });
    set_transport(transport);
    render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await waitFor(() => expect(addresses()).toHaveLength(10));
    await userEvent.click(screen.getByRole("combobox", { name: "Bulk export report" }));
    await userEvent.click(screen.getByRole("option", { name: "All page evidence" }));
    await userEvent.click(screen.getByRole("button", { name: "Bulk export" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "CSV" }));
    await waitFor(() => expect(transport.calls.map((c) => c.command)).toContain("export_analysis_file"));
    const written = transport.calls.find((c) => c.command === "export_analysis_file")!.args as { fileName: string; content: string };
    expect(written.fileName).toBe("orvantis-seo-crawl-all-pages.csv");
    const lines = written.content.split("\n");
    expect(lines).toHaveLength(1_101);
    expect(lines[1_100]).toMatch(/^"http:\/\/site\.test\/1099",/);
    const pages = transport.calls.filter((c) => c.command === "load_crawl_page" && (c.args as { limit: number }).limit === 250).map((c) => c.args);
    expect(pages.map((a) => (a as { offset: number }).offset)).toEqual([0, 250, 500, 750, 1000]);
    expect(pages[0]).toMatchObject({ crawlId: 7, tab: "Internal", issueFilter: "all", query: "", segment: "all", direction: "asc" });
    expect(transport.calls.map((c) => c.command)).not.toContain("load_crawl");
  });

  it("shows the export's progress and stops reading when the view closes", async () => {
    let release!: () => void;
    const hold = new Promise<void>((r) => (release = r));
    const transport = stored({ 7: many(3_000) }, hold);
    set_transport(transport);
    const view = render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await waitFor(() => expect(addresses()).toHaveLength(10));
    await userEvent.click(screen.getByRole("combobox", { name: "Bulk export report" }));
    await userEvent.click(screen.getByRole("option", { name: "Canonical audit" }));
    await userEvent.click(screen.getByRole("button", { name: "Bulk export" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "CSV" }));
    expect(await screen.findByText("Exporting… 250 of 3,000 rows")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Bulk export" })).toBeDisabled();
    view.unmount();
    const asked = transport.calls.filter((c) => c.command === "load_crawl_page").length;
    await act(async () => release());
    await new Promise((r) => setTimeout(r, 50));
    expect(transport.calls.filter((c) => c.command === "load_crawl_page").length).toBe(asked);
    expect(transport.calls.map((c) => c.command)).not.toContain("export_analysis_file");
  });

  it("compares with a baseline read a page at a time, showing its progress", async () => {
    let release!: () => void;
    const hold = new Promise<void>((r) => (release = r));
    const baseline = many(1_000, (i) => (i === 3 ? { status: 404 } : {}));
    const current = [...many(999), row("http://site.test/new")];
    const transport = stored({ 7: current, 5: baseline }, hold);
    set_transport(transport);
    render(<Harness initial={{ crawlViews: [VIEW, BASELINE], selectedCrawlId: "7" }} />);
    await userEvent.click(await screen.findByRole("combobox", { name: "Select baseline" }));
    await userEvent.click(screen.getByRole("option", { name: /^1000 URLs/ }));
    expect(await screen.findByText("Comparing… reading the baseline: 250 of 1,000 rows")).toBeInTheDocument();
    await act(async () => release());
    const counts = await screen.findByText(/Added/);
    expect(counts.closest("[role=status]")).toHaveTextContent("1 Added1 Removed1 Changed");
    const read = transport.calls.filter((c) => c.command === "load_crawl_page" && (c.args as { limit: number }).limit === 250).map((c) => c.args);
    expect(read.map((a) => [(a as { crawlId: number }).crawlId, (a as { offset: number }).offset])).toEqual([
      ...[0, 250, 500, 750].map((offset) => [5, offset]),
      ...[0, 250, 500, 750].map((offset) => [7, offset]),
    ]);
    expect(transport.calls.map((c) => c.command)).not.toContain("load_crawl");
  });

  it("counts one URL and one issue type in the singular", () => {
    render(<IssueBreakdown count={1} issues={[{ label: "Missing H1", count: 1 }]} filter="all" onFilter={() => {}} />);
    expect(screen.getByRole("region", { name: "Issue breakdown" })).toHaveTextContent("1 URL with issues · 1 issue type detected");
  });
});
