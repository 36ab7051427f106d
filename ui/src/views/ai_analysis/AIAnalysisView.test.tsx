import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { memory_transport, set_transport, type MemoryTransport } from "../../api/transport/bridge";
import { clear_cache } from "../../api/transport/cache";
import { NOTICE_EVENT, type Notice } from "../../lib/notices";
import { AIAnalysisView } from "./AIAnalysisView";
import { LIVE_POLL_MS } from "./evidence";
import { stored_crawls } from "../../test/stored_crawls";

const ROW = {
  status: 200,
  contentType: "text/html",
  title: "A descriptive page title of a sensible length",
  description: "A page-specific description long enough to be a useful search snippet for people.",
  h1: "Heading",
  canonical: "https://shop.test/",
  wordCount: 400,
  depth: 1,
  issues: {},
};

let core: MemoryTransport;
let newest: { id: number; startUrl: string; urlCount: number; createdAt: string; issueGroups: unknown[] };
let notices: Notice[];
let job: { state: string; urlCount: number };
let live: string[]; // paths of the live rows (without a heading)
let stored: string[]; // paths of the stored crawl's rows
const listen = (e: Event) => notices.push((e as CustomEvent<Notice>).detail);

beforeEach(() => {
  job = { state: "running", urlCount: 2 };
  live = ["/", "/b"];
  stored = ["/"];
  newest = { id: 5, startUrl: "https://shop.test/", urlCount: 1, createdAt: "2026-01-01 10:00:00", issueGroups: [] };
  core = memory_transport({
    ...stored_crawls(
      () => [newest],
      () => stored.map((path) => ({ ...ROW, url: `https://shop.test${path}` })),
    ),
    get_crawl_job: () => job,
    get_live_crawl_rows: () => live.map((path) => ({ ...ROW, url: `https://shop.test${path}`, h1: "" })),
    retest_crawl_url: () => ({ ...ROW, url: "https://shop.test/" }),
  });
  set_transport(core);
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(JSON.stringify([{ id: 1, domain: "https://shop.test" }]), { status: 200 })),
  );
  notices = [];
  window.addEventListener(NOTICE_EVENT, listen);
});

afterEach(() => {
  window.removeEventListener(NOTICE_EVENT, listen);
  clear_cache();
  vi.unstubAllGlobals();
});

describe("AI Analysis with a crawl under way", () => {
  it("analyses the live rows with local checks, takes the dashboard's category, and refuses a retest without a newer stored crawl", async () => {
    sessionStorage.setItem("analysis-category-filter", "critical");
    sessionStorage.setItem("analysis-scroll-to-list", "1");
    const user = userEvent.setup({ delay: null });
    render(<AIAnalysisView open={() => {}} projectId="1" />);
    await screen.findByText("Analyzing the current crawl snapshot");
    expect(screen.getByText(/2 collected URLs · crawl running\./)).toBeInTheDocument();
    // The live rows are compared with the stored crawl.
    expect(screen.getByText("Impact × confidence ÷ effort. Generated from 2 URLs and compared with the previous crawl.")).toBeInTheDocument();
    // The scroll request is taken once the rows have loaded, an effect after the render.
    await waitFor(() => expect([sessionStorage.getItem("analysis-category-filter"), sessionStorage.getItem("analysis-scroll-to-list")]).toEqual([null, null]));
    expect(screen.getByRole("button", { name: "Clear Category: Critical" })).toBeInTheDocument();
    const row = screen.getByRole("row", { name: /Add missing H1 headings/ });
    expect(within(row).getByText("New")).toBeInTheDocument(); // the stored crawl's row has a heading

    await user.click(within(row).getByRole("button", { name: "Recheck" }));
    expect(notices.at(-1)).toEqual({ message: "No stored crawl is available for retest.", level: "error" });
    expect(core.calls.some((c) => c.command === "retest_crawl_url")).toBe(false);
  });

  it("retests against a stored crawl that finished meanwhile, and says when the group is gone from it", async () => {
    const user = userEvent.setup({ delay: null });
    render(<AIAnalysisView open={() => {}} projectId="1" />);
    const row = await screen.findByRole("row", { name: /Add missing H1 headings/ });
    newest = { ...newest, id: 6 };
    await user.click(within(row).getByRole("button", { name: "Recheck" }));
    await vi.waitFor(() => expect(notices.at(-1)).toEqual({ message: "This issue is not present in the latest crawl.", level: "success" }));
    expect(core.calls.some((c) => c.command === "retest_crawl_url")).toBe(false);
    await vi.waitFor(() => expect(screen.queryByText("Analyzing the current crawl snapshot")).toBeNull());
  });

  it("follows the live crawl: its newest rows and state, then its stored crawl once it ended", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      render(<AIAnalysisView open={() => {}} projectId="1" />);
      await screen.findByText(/2 collected URLs · crawl running\./);
      job = { state: "paused", urlCount: 3 };
      live = ["/", "/b", "/c"];
      await vi.advanceTimersByTimeAsync(LIVE_POLL_MS);
      await screen.findByText(/3 collected URLs · crawl paused\./);

      // Finished: the banner goes and the stored crawl's rows are read afresh.
      job = { state: "completed", urlCount: 3 };
      newest = { ...newest, id: 7, urlCount: 3 };
      stored = ["/", "/b", "/c"];
      await vi.advanceTimersByTimeAsync(LIVE_POLL_MS);
      await vi.waitFor(() => expect(screen.queryByText("Analyzing the current crawl snapshot")).toBeNull());
      // The project's only crawl has none before it to be compared with.
      expect(screen.getByText("Impact × confidence ÷ effort. Generated from 3 URLs; not compared with an earlier crawl.")).toBeInTheDocument();
      expect(core.calls.filter((c) => c.command === "load_crawl_fields").at(-1)?.args).toMatchObject({ crawlId: 7 });
      // Nothing is polled after the end.
      const polls = core.calls.filter((c) => c.command === "get_crawl_job").length;
      await vi.advanceTimersByTimeAsync(3 * LIVE_POLL_MS);
      expect(core.calls.filter((c) => c.command === "get_crawl_job").length).toBe(polls);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("AI Analysis on a newest crawl the core cannot read", () => {
  it("names the failure in its own place instead of asking for a crawl", async () => {
    job = { state: "completed", urlCount: 1 };
    core = memory_transport({
      ...stored_crawls(
        () => [newest],
        () => [],
      ),
      load_crawl_fields: () => {
        throw new Error("database disk image is malformed");
      },
      get_crawl_job: () => job,
    });
    set_transport(core);
    render(<AIAnalysisView open={() => {}} projectId="1" />);
    await screen.findByText("Crawl evidence could not be read");
    expect(screen.getByRole("alert")).toHaveTextContent("database disk image is malformed");
    expect(screen.queryByText("No crawl evidence")).toBeNull();
    expect(screen.queryByRole("button", { name: "Start site crawl" })).toBeNull();
  });
});
