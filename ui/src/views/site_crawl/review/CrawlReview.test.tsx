import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useCallback, useMemo, useState } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { memory_transport, set_transport, type CommandArgs } from "../../../bridge";
import type { CrawlPage, CrawlRow, CrawlViewSummary } from "../../../records";
import { clear_cache } from "../../../services/cache";
import { SiteCrawlContext, initial_site_crawl_state, type SiteCrawlContextValue, type SiteCrawlState } from "../context";
import { CrawlReview } from "./CrawlReview";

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
    cdnProvider: null,
    carbonEstimateGrams: 0,
    finalUrl: url,
    outgoingUrls: [],
    externalOutgoingUrls: [],
    contentHash: "",
    contentFingerprint: "",
    hreflangCount: null,
    structuredDataCount: null,
    missingAltCount: null,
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
      grammarError: null,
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
    expect(breakdown).toHaveTextContent("2 URLs with issues · 1 issue types detected");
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
    set_transport(
      memory_transport({
        list_crawl_segments: () => [],
        load_crawl_page: () => ({ rows: [target], total: 1 }),
        load_crawl: () => [target, row("http://site.test/", { outgoingUrls: ["http://site.test/x/"] })],
        inspect_url_html: () => {
          throw new Error("connection refused");
        },
      }),
    );
    render(<Harness initial={{ crawlViews: [VIEW], selectedCrawlId: "7" }} />);
    await userEvent.click(await screen.findByRole("row", { name: "Inspect http://site.test/x" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading", { name: hostile })).toBeInTheDocument();
    expect(document.querySelector("img")).toBeNull();
    expect(await within(dialog).findByText("connection refused")).toBeInTheDocument();
    expect(await within(dialog).findByText("Incoming links (1)")).toBeInTheDocument();
    expect(within(dialog).getByText("Open URL").closest("[aria-disabled='true']")).not.toBeNull();
    expect(within(dialog).getByRole("link", { name: /Rich Results Test/ })).toHaveAttribute(
      "href",
      "https://search.google.com/test/rich-results?url=http%3A%2F%2Fsite.test%2Fx",
    );
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
