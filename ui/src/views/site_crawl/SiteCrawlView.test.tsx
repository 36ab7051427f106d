import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type CommandHandler } from "../../api/transport/bridge";
import type { CrawlJobStatus } from "../../records";
import { clear_cache } from "../../api/transport/cache";
import { useSiteCrawl } from "./context";
import { SiteCrawlView } from "./SiteCrawlView";

// The lower half is another component's business: a probe shows the state.
vi.mock("./review/CrawlReview", () => ({
  CrawlReview: () => {
    const { state, update } = useSiteCrawl();
    const shown = {
      tab: state.tab,
      issueFilter: state.issueFilter,
      selectedCrawlId: state.selectedCrawlId,
      total: state.total,
      rows: state.rows.length,
      segment: state.segment,
      counts: state.liveFacets && [state.liveFacets.facets.successCount, state.liveFacets.facets.redirectCount, state.liveFacets.facets.issueCount],
    };
    return (
      <>
        <output data-testid="probe">{JSON.stringify(shown)}</output>
        <button onClick={() => update({ segment: "custom-5" })}>use segment 5</button>
      </>
    );
  },
}));

const probe = () => JSON.parse(screen.getByTestId("probe").textContent ?? "{}");

const PROJECT = { id: 7, name: "Site", domain: "https://site.test" };

function gateway(settings: Record<string, unknown> = {}) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = new URL(url).pathname.replace("/pellark/api", "");
      const body = path === "/projects" ? [PROJECT] : path === "/settings" ? settings : path === "/extraction-schemas" ? [] : null;
      return new Response(JSON.stringify(body), { status: body === null ? 404 : 200 });
    }),
  );
}

const job = (over: Partial<CrawlJobStatus> = {}): CrawlJobStatus => ({
  jobId: "j1",
  projectId: "7",
  startUrl: "https://site.test",
  state: "running",
  startedAt: Math.floor(Date.now() / 1000) - 10,
  urlCount: 4,
  crawlId: null,
  error: null,
  ...over,
});

function core(handlers: Record<string, CommandHandler>) {
  const transport = memory_transport({
    get_crawl_job: () => null,
    get_crawl_progress: () => ({ discoveredCount: 0, queuedCount: 0, limit: 0 }),
    list_crawl_views: () => [],
    list_auth_profiles: () => [],
    list_proxy_health: () => [],
    list_crawl_segments: () => [],
    list_crawl_config_profiles: () => [],
    ...handlers,
  });
  set_transport(transport);
  return transport;
}

const view = (projectId = "7") => render(<SiteCrawlView open={() => {}} projectId={projectId} />);

describe("SiteCrawlView", () => {
  beforeEach(() => clear_cache());
  afterEach(() => vi.unstubAllGlobals());

  it("opens with the project's site, the hand-over tab and the live rows of a running job", async () => {
    gateway();
    sessionStorage.setItem("crawl-review-tab", "Page Titles");
    sessionStorage.setItem("crawl-review-issue", "Missing title");
    core({
      get_crawl_job: () => job(),
      get_crawl_progress: () => ({ discoveredCount: 8, queuedCount: 4, limit: 0 }),
      get_live_crawl_page: () => ({ rows: [{ url: "https://site.test/" }], total: 4 }),
      // The rows after those counted: all four at first, then none.
      get_live_crawl_rows_since: (args) =>
        [
          { status: 200, tabs: ["Internal"], issues: {} },
          { status: 200, tabs: ["Internal", "H1"], issues: { H1: ["Missing H1"] } },
          { status: 301, tabs: ["Response Codes"], issues: { "Response Codes": ["Redirect"] } },
          { status: 0, tabs: ["Response Codes"], issues: { "Response Codes": ["Connection error"] } },
        ].slice(Number((args as { offset?: number }).offset)),
    });
    view();
    await waitFor(() => expect(screen.getByLabelText("Start URL")).toHaveValue("https://site.test"));
    expect(sessionStorage.getItem("crawl-review-tab")).toBeNull();
    expect(sessionStorage.getItem("crawl-review-issue")).toBeNull();
    expect(probe()).toMatchObject({ tab: "Page Titles", issueFilter: "Missing title" });
    expect(await screen.findByText("4 complete · 4 queued · 50%")).toBeInTheDocument();
    expect(screen.getByText("8 discovered")).toBeInTheDocument();
    expect(screen.getByLabelText("Start URL")).toBeDisabled();
    expect(probe()).toMatchObject({ rows: 1, total: 4 });
    // The counts follow the live rows rather than reading 0 until the end.
    await waitFor(() => expect(probe().counts).toEqual([2, 1, 3]));
    expect(screen.getByRole("button", { name: /Crawling…/ })).toBeDisabled();
  });

  it("says a paused crawl is paused, without a rate or an ETA", async () => {
    gateway();
    core({
      get_crawl_job: () => job({ state: "paused" }),
      get_crawl_progress: () => ({ discoveredCount: 8, queuedCount: 4, limit: 0 }),
      get_live_crawl_page: () => ({ rows: [], total: 4 }),
      get_live_crawl_rows_since: () => [],
    });
    view();
    expect(await screen.findByText("Crawl paused", { selector: ".section-title" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Crawl paused/ })).toBeDisabled();
    expect(screen.queryByText(/URLs\/s/)).toBeNull();
    expect(screen.queryByText(/ETA/)).toBeNull();
    expect(screen.getByRole("button", { name: "Resume" })).toBeEnabled();
  });

  it("ignores a tab it does not know, and stays without a project it cannot find", async () => {
    gateway();
    sessionStorage.setItem("crawl-review-tab", "Nonsense");
    const transport = core({});
    view("99");
    await waitFor(() => expect(fetch).toHaveBeenCalled());
    expect(probe().tab).toBe("Internal");
    expect(screen.getByText("Select a project on Overview before crawling.")).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Crawl size" })).toHaveTextContent("Deep crawl");
    expect(screen.getByRole("button", { name: /Start crawl/ })).toBeDisabled();
    expect(transport.calls.map((c) => c.command)).not.toContain("get_crawl_job");
  });

  it("selects the crawl of the last finished job once, and the crawl a finished event names", async () => {
    gateway();
    let views = [{ id: 3, startUrl: "https://site.test/", urlCount: 5, createdAt: "2026-01-01 10:00:00", facets: {} }];
    const transport = core({ get_crawl_job: () => job({ state: "completed", crawlId: 3 }), list_crawl_views: () => views });
    view();
    await waitFor(() => expect(probe().selectedCrawlId).toBe("3"));
    const lists = () => transport.calls.filter((c) => c.command === "list_crawl_views").length;
    const polls = () => transport.calls.filter((c) => c.command === "get_crawl_job").length;
    // Two more rounds were asked: the answer of the first was applied.
    const two_more_rounds = async () => {
      const seen = polls();
      await waitFor(() => expect(polls()).toBeGreaterThanOrEqual(seen + 2), { timeout: 10_000 });
    };
    await waitFor(() => expect(lists()).toBe(2)); // the opening read and one forced read
    await two_more_rounds();
    expect(lists()).toBe(2);

    views = [{ ...views[0], id: 4 }, ...views];
    act(() => transport.emit("crawl-job-finished", { jobId: "j2", projectId: "7", success: true, urlCount: 9, crawlId: 4, error: null }));
    await waitFor(() => expect(probe().selectedCrawlId).toBe("4"));
    // The poll still answers the first job, whose crawl was chosen already.
    await two_more_rounds();
    expect(lists()).toBe(3);
    expect(probe().selectedCrawlId).toBe("4");
    act(() => transport.emit("crawl-job-finished", { jobId: "j3", projectId: "7", success: false, urlCount: 0, crawlId: null, error: null }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Crawl failed");
    act(() => transport.emit("crawl-job-finished", { jobId: "j4", projectId: "8", success: false, urlCount: 0, crawlId: null, error: "other project" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Crawl failed");
  });

  it("shows a failed job's error, or the generic text", async () => {
    gateway();
    let polled = job({ state: "failed", error: "The start URL answered 503" });
    core({ get_crawl_job: () => polled });
    view();
    expect(await screen.findByRole("alert")).toHaveTextContent("The start URL answered 503");
    polled = job({ jobId: "j2", state: "failed", error: null });
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(/^Crawl failed$/), { timeout: 2000 });
    expect(screen.getByRole("button", { name: /Start crawl/ })).toBeEnabled();
  });

  it("never selects a finished job's crawl the list no longer holds", async () => {
    gateway();
    let views = [{ id: 2, startUrl: "https://site.test/", urlCount: 5, createdAt: "2026-01-01 10:00:00", facets: {} }];
    const transport = core({ get_crawl_job: () => job({ state: "completed", crawlId: 3 }), list_crawl_views: () => views });
    const { unmount } = view();
    const lists = () => transport.calls.filter((c) => c.command === "list_crawl_views").length;
    await waitFor(() => expect(lists()).toBe(2));
    await waitFor(() => expect(probe().selectedCrawlId).toBe("2"));
    unmount();
    clear_cache();
    views = [];
    view();
    await waitFor(() => expect(lists()).toBe(4));
    expect(probe().selectedCrawlId).toBe("");
  });

  it("refuses a start URL on another host, clears a poll error once a poll succeeds, and dismisses the error line", async () => {
    gateway();
    let fail = true;
    const transport = core({
      get_crawl_progress: () => {
        if (fail) throw new Error("Core busy");
        return { discoveredCount: 0, queuedCount: 0, limit: 0 };
      },
    });
    const user = userEvent.setup();
    view();
    expect(await screen.findByRole("alert")).toHaveTextContent("Core busy");
    fail = false;
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull(), { timeout: 2000 });

    await waitFor(() => expect(screen.getByRole("button", { name: /Start crawl/ })).toBeEnabled());
    await user.clear(screen.getByLabelText("Start URL"));
    await user.type(screen.getByLabelText("Start URL"), "https://other.test/");
    await user.click(screen.getByRole("button", { name: /Start crawl/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The start URL must be on the project's site: https://site.test");
    expect(transport.calls.map((c) => c.command)).not.toContain("start_crawl_job");
    await user.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says when a finished crawl stopped on a limit", async () => {
    gateway();
    const note = "Crawl stopped at the page limit of 500 URLs; 120 more URLs were queued.";
    let polled = job({ state: "running", error: null });
    core({ get_crawl_job: () => polled, get_live_crawl_page: () => ({ rows: [], total: 0 }) });
    view();
    expect(await screen.findByText("Crawling")).toBeInTheDocument();
    expect(screen.queryByText(note)).toBeNull();
    polled = job({ state: "completed", crawlId: 3, urlCount: 500, error: note });
    expect(await screen.findByText(note, {}, { timeout: 2000 })).toHaveClass("sc-note");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("starts with the form's options and stays idle when the start fails", async () => {
    gateway({ concurrency: 2, customHeaders: "X-Key: secret" });
    const transport = core({
      start_crawl_job: () => {
        throw new Error("Enter a valid absolute URL");
      },
    });
    const user = userEvent.setup();
    view();
    await waitFor(() => expect(screen.getByRole("button", { name: /Start crawl/ })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: /Start crawl/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Enter a valid absolute URL");
    expect(screen.getByRole("button", { name: /Start crawl/ })).toBeEnabled();
    const start = transport.calls.find((c) => c.command === "start_crawl_job")!.args as Record<string, unknown>;
    expect(start).toMatchObject({ projectId: "7", startUrl: "https://site.test", limit: 0 });
    expect(start.options).toMatchObject({ concurrency: 2, customHeaders: { "X-Key": "secret" }, renderJavascript: false });
    // The secrets went to the core only: the gateway saw reads alone.
    const sent = vi.mocked(fetch).mock.calls.map(([, init]) => (init as RequestInit | undefined)?.method ?? "GET");
    expect(new Set(sent)).toEqual(new Set(["GET"]));
  });

  it("returns to all resources when the active saved segment is deleted", async () => {
    gateway();
    let segments = [{ id: 5, projectId: "7", name: "Errors", field: "status", operator: "range", value: "400-599", position: 0 }];
    core({
      list_crawl_segments: () => segments,
      delete_crawl_segment: () => {
        segments = [];
        return null;
      },
    });
    const user = userEvent.setup();
    view();
    await user.click(screen.getByRole("button", { name: "Advanced crawl configuration" }));
    await screen.findByText("status · range · 400-599");
    await user.click(screen.getByRole("button", { name: "use segment 5" }));
    expect(probe().segment).toBe("custom-5");
    await user.click(screen.getByRole("button", { name: "Delete segment Errors" }));
    await waitFor(() => expect(screen.queryByText("status · range · 400-599")).toBeNull());
    expect(probe().segment).toBe("all");
  });
});

describe("the Site Crawl view's related tools", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("opens the Toolbench", async () => {
    clear_cache();
    gateway();
    core({});
    const open = vi.fn();
    render(<SiteCrawlView open={open} projectId="7" />);
    await userEvent.setup().click(await screen.findByRole("button", { name: "Toolbench" }));
    expect(open).toHaveBeenCalledWith("Toolbench");
  });
});
