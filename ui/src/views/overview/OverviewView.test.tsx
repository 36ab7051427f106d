import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { memory_transport, set_transport } from "../../api/transport/bridge";
import { clear_cache } from "../../api/transport/cache";
import { IDLE_STATE, type PipelineListener, type PipelineState } from "../../services/pipeline";
import { stored_crawls } from "../../test/stored_crawls";
import { OverviewView } from "./OverviewView";

// The page's one analysis run, replaced so a test can publish its states.
const pipeline = vi.hoisted(() => ({ listeners: new Set<(s: unknown) => void>(), started: [] as unknown[][], cancelled: 0 }));
vi.mock("../../services/pipeline", async (actual) => ({
  ...(await actual<typeof import("../../services/pipeline")>()),
  start_pipeline: (...args: unknown[]) => {
    pipeline.started.push(args);
    return new Promise(() => {});
  },
  cancel_pipeline: () => {
    pipeline.cancelled++;
  },
  subscribe_pipeline: (listener: PipelineListener) => {
    pipeline.listeners.add(listener as (s: unknown) => void);
    listener(IDLE_STATE);
    return () => pipeline.listeners.delete(listener as (s: unknown) => void);
  },
}));
const publish = (patch: Partial<PipelineState>) => act(() => pipeline.listeners.forEach((l) => l({ ...IDLE_STATE, ...patch })));

interface Sent {
  method: string;
  path: string;
  body: unknown;
}

let sent: Sent[];
let schedules: Record<string, unknown>[];
let gscProperty: string;
let crawls: Record<string, unknown>[];
let transport: ReturnType<typeof memory_transport>;

function gateway(url: string, init?: RequestInit): Response {
  const path = new URL(url).pathname.replace(/^\/pellark\/api/, "") + new URL(url).search;
  const method = init?.method ?? "GET";
  sent.push({ method, path, body: init?.body ? JSON.parse(String(init.body)) : undefined });
  const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });
  if (path === "/projects") return json([{ id: 1, name: "Shop", domain: "https://shop.test" }]);
  if (path === "/schedules" && method === "GET") return json(schedules);
  if (path === "/schedules" && method === "POST")
    return json({ id: 99, projectId: 1, action: "seo-autopilot", enabled: true, cadence: "weekly", nextRun: "2026-02-01T00:00:00Z" }, 201);
  if (method === "DELETE") return new Response(null, { status: 204 });
  if (path.startsWith("/reports")) return json([]);
  if (path.startsWith("/integrations/google/data") && !path.includes("previous")) return json({ error: "Google is down" }, 502);
  return json({ rows: [] });
}

beforeEach(() => {
  sent = [];
  gscProperty = "";
  crawls = [];
  schedules = [
    { id: 1, projectId: 1, action: "seo-autopilot", enabled: true, cadence: "weekly", nextRun: "2026-03-01T00:00:00Z" },
    { id: 2, projectId: 1, action: "seo-autopilot", enabled: false, cadence: "weekly" },
    { id: 3, projectId: 2, action: "seo-autopilot", enabled: true, cadence: "weekly" },
    { id: 4, projectId: 1, action: "crawl", enabled: true, cadence: "weekly" },
  ];
  transport = memory_transport({
    ...stored_crawls(
      () => crawls as (Record<string, unknown> & { id: number })[],
      () => [],
    ),
    list_recommendations: () => [],
    load_project_google_properties: () => ({ gscProperty, ga4Property: "" }),
  });
  set_transport(transport);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => gateway(url, init)),
  );
});

afterEach(() => {
  clear_cache();
  vi.unstubAllGlobals();
});

// A critical group naming `urls`.
const group = (urls: string[]) => ({
  id: "Titles::Missing",
  title: "Missing titles",
  impact: "High",
  priority: 300,
  count: urls.length,
  urls,
  status: "active",
});

describe("Overview", () => {
  it("switches the Autopilot schedule off by deleting the enabled ones, and on by creating one", async () => {
    const user = userEvent.setup({ delay: null });
    render(<OverviewView open={() => {}} projectId="1" />);
    const card = await screen.findByRole("region", { name: "AI Autopilot" });
    // The page's scheduler runs saved schedules: the card says so.
    await within(card).findByText("Scheduled");
    expect(within(card).getByText(/Scheduled analysis collects evidence/)).toBeInTheDocument();
    expect(screen.getByText("Run a crawl to identify issues.")).toBeInTheDocument();

    await user.click(within(card).getByRole("switch", { name: "AI Autopilot schedule" }));
    await within(card).findByText("Disabled");
    expect(sent.filter((s) => s.method !== "GET").map((s) => `${s.method} ${s.path}`)).toEqual(["DELETE /schedules/1"]);

    await user.click(within(card).getByRole("switch", { name: "AI Autopilot schedule" }));
    await within(card).findByText("Scheduled");
    const post = sent.find((s) => s.method === "POST")!;
    expect(post.body).toEqual({ projectId: 1, name: "SEO Autopilot full audit", cadence: "weekly", action: "seo-autopilot" });
  });

  it("shows a crawl of its project as soon as the crawl ends elsewhere, without reopening", async () => {
    render(<OverviewView open={() => {}} projectId="1" />);
    await screen.findByText("Last crawl: No crawl yet");
    crawls = [
      {
        id: 5,
        startUrl: "https://shop.test",
        urlCount: 48,
        createdAt: "2026-01-02 10:00:00",
        issueGroups: [],
        facets: {
          tabCounts: {},
          tabIssueCounts: {},
          issueSummaries: {},
          successCount: 48,
          redirectCount: 0,
          issueCount: 0,
          tabPositions: {},
          issuePositions: {},
        },
      },
    ];
    act(() => transport.emit("crawl-job-finished", { jobId: "j", projectId: "2", success: true, urlCount: 48, crawlId: 5, error: null }));
    expect(screen.getByText("Last crawl: No crawl yet")).toBeInTheDocument();
    act(() => transport.emit("crawl-job-finished", { jobId: "j", projectId: "1", success: true, urlCount: 48, crawlId: 5, error: null }));
    await waitFor(() => expect(screen.queryByText("Last crawl: No crawl yet")).toBeNull());
  });

  it("reports unavailable daily Search Console data without showing any figures", async () => {
    gscProperty = "https://shop.test/";
    render(<OverviewView open={() => {}} projectId="1" />);
    await screen.findByText("Search Console data unavailable");
    expect(screen.getByText("Search metrics could not be refreshed. Your saved crawl results are still available.")).toBeInTheDocument();
    expect(screen.getByText("Project selected")).toBeInTheDocument();
    expect(screen.getByText("No daily Search Console data for this period.")).toBeInTheDocument();
    expect(sent.some((s) => s.path === "/keywords/gsc?property=https%3A%2F%2Fshop.test%2F&days=28&period=previous")).toBe(true);
  });

  it("asks for a project when none is selected", async () => {
    render(<OverviewView open={() => {}} projectId="" />);
    await screen.findByText("No project selected");
    expect(screen.getByText("Select a project to view its SEO evidence.")).toBeInTheDocument();
  });

  it("runs the complete analysis, follows its stages for this project and reloads when it ends", async () => {
    const user = userEvent.setup({ delay: null });
    render(<OverviewView open={() => {}} projectId="1" />);
    await user.click(await screen.findByRole("button", { name: "Run analysis" }));
    expect(pipeline.started).toEqual([[{ id: 1, name: "Shop", domain: "https://shop.test" }]]);

    publish({ projectId: "2", running: true, progress: 40, stage: "Another project" });
    expect(screen.queryByText("Another project")).toBeNull();
    publish({ projectId: "1", running: true, progress: 58, stage: "Evaluating crawler evidence against executable SEO rules…" });
    expect(screen.getByText("Evaluating crawler evidence against executable SEO rules…")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Complete SEO analysis" })).toHaveAttribute("aria-valuenow", "58");
    expect(screen.getByRole("button", { name: "Analysis running…" })).toBeDisabled();

    const listed = transport.calls.filter((c) => c.command === "list_crawl_views").length;
    publish({ projectId: "1", running: false, progress: 100, stage: "Standard analysis complete · issues and report are ready." });
    await waitFor(() => expect(transport.calls.filter((c) => c.command === "list_crawl_views").length).toBe(listed + 1));
    expect(screen.getByRole("button", { name: "Run analysis" })).toBeEnabled();

    publish({ projectId: "1", running: false, progress: 60, stage: "Analysis failed", error: "Invalid project URL" });
    expect(screen.getByText("Invalid project URL")).toBeInTheDocument();
  });

  it("cancels the run under way and says so", async () => {
    const user = userEvent.setup({ delay: null });
    pipeline.cancelled = 0;
    render(<OverviewView open={() => {}} projectId="1" />);
    await screen.findByRole("button", { name: "Run analysis" });
    publish({ projectId: "1", running: true, progress: 20, stage: "Reading the latest crawl… 30,000 of 100,000 rows" });
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(pipeline.cancelled).toBe(1);
    publish({ projectId: "1", running: true, progress: 20, stage: "Cancelling analysis…" });
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    const listed = transport.calls.filter((c) => c.command === "list_crawls").length;
    publish({ projectId: "1", running: false, progress: 20, stage: "Analysis cancelled" });
    expect(screen.getByText("Analysis cancelled")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(screen.getByRole("button", { name: "Run analysis" })).toBeEnabled();
    expect(transport.calls.filter((c) => c.command === "list_crawls").length).toBe(listed);
  });

  it("keeps the last good crawl when an analysis finds the site down", async () => {
    crawls = [
      { id: 4, startUrl: "https://shop.test/", urlCount: 10, createdAt: "2026-01-02 10:00:00", issueGroups: [], facets: {}, coverageNote: null },
      { id: 3, startUrl: "https://shop.test/", urlCount: 10, createdAt: "2026-01-01 10:00:00", issueGroups: [], facets: {}, coverageNote: null },
    ];
    const user = userEvent.setup({ delay: null });
    render(<OverviewView open={() => {}} projectId="1" />);
    await waitFor(() => expect(screen.getByTestId("health-score")).toHaveTextContent("100"));
    await user.click(screen.getByRole("button", { name: "Run analysis" }));
    const listed = transport.calls.filter((c) => c.command === "list_crawl_views").length;
    const down = "Could not reach https://shop.test/: the connection was refused (is the site running?)";
    publish({ projectId: "1", running: false, progress: 3, stage: "Analysis failed", error: down });
    expect(screen.getByText(down)).toBeInTheDocument();
    expect(screen.getByTestId("health-score")).toHaveTextContent("100");
    expect(screen.getByText("0.0 points vs previous")).toBeInTheDocument();
    expect(transport.calls.filter((c) => c.command === "list_crawl_views").length).toBe(listed);
  });

  it("reads the issue groups of the four crawls it compares only, never the crawl list's", async () => {
    crawls = [6, 5, 4, 3, 2, 1].map((id) => ({
      id,
      startUrl: "https://shop.test/",
      urlCount: 4,
      createdAt: `2026-01-0${id} 10:00:00`,
      facets: {},
      coverageNote: null,
      issueGroups: [group(["https://shop.test/a", "https://shop.test/b", "https://shop.test/c"].slice(0, id % 4))],
    }));
    render(<OverviewView open={() => {}} projectId="1" />);
    const activity = await screen.findByRole("region", { name: "Recent activity" });
    // 6: two URLs with a finding, 5: one, 4: none, 3: three (shown only as
    // what crawl 4 no longer has).
    await waitFor(() =>
      expect([...activity.querySelectorAll("li")].map((li) => li.lastElementChild?.textContent)).toEqual([
        "Health index 70/100 · 1 new, 0 URL findings no longer observed",
        "Health index 85/100 · 1 new, 0 URL findings no longer observed",
        "Health index 100/100 · 0 new, 3 URL findings no longer observed",
      ]),
    );
    const read = transport.calls.filter((c) => c.command === "summarize_crawl_findings").map((c) => c.args);
    expect(read).toEqual([6, 5, 4, 3].map((crawlId) => ({ projectId: "1", crawlId, previousCrawlId: crawlId > 3 ? crawlId - 1 : null })));
    expect(transport.calls.some((c) => c.command === "load_crawl_issue_groups")).toBe(false);
    expect(transport.calls.some((c) => c.command === "list_crawls")).toBe(false);
  });

  it("says so when the latest crawl stopped at its limit, rather than scoring it against a full one", async () => {
    crawls = [
      {
        ...{ id: 4, startUrl: "https://shop.test/", urlCount: 2, createdAt: "2026-01-02 10:00:00", facets: {} },
        issueGroups: [group(["https://shop.test/a"])],
        coverageNote: "Crawl stopped at the page limit of 2 URLs; 8 more URLs were queued.",
      },
      {
        id: 3,
        startUrl: "https://shop.test/",
        urlCount: 10,
        createdAt: "2026-01-01 10:00:00",
        facets: {},
        issueGroups: [group(["https://shop.test/a", "https://shop.test/z"])],
        coverageNote: null,
      },
    ];
    render(<OverviewView open={() => {}} projectId="1" />);
    expect(await screen.findByText("Not compared: the latest crawl stopped before reaching every URL")).toBeInTheDocument();
    const critical = screen.getByRole("region", { name: "Critical issues" });
    expect(
      within(critical).getByText(
        "0 new · 0 URL findings no longer observed (the latest crawl stopped before reaching every URL; 1 finding on URLs only one crawl reached is not counted)",
      ),
    ).toBeInTheDocument();
  });
});

describe("the Overview's Autopilot card", () => {
  it("opens the SEO AI Autopilot view", async () => {
    const open = vi.fn();
    render(<OverviewView open={open} projectId="1" />);
    const card = await screen.findByRole("region", { name: "AI Autopilot" });
    await userEvent.setup().click(within(card).getByRole("button", { name: "Open SEO AI Autopilot" }));
    expect(open).toHaveBeenCalledWith("SEO AI Autopilot");
  });
});
