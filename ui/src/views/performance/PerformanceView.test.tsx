import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fake_core, type MemoryTransport } from "../../test/fake_core";
import { fake_gateway } from "../../test/fake_gateway";
import { clear_cache } from "../../api/transport/cache";
import { page_batch } from "./batch";
import { PerformanceView } from "./PerformanceView";
import { test_history_entry, test_report } from "./test_report";

const SITE = "https://shop.test";
let core: MemoryTransport;
let history: unknown[];
let pending: { url: string; resolve: (value: unknown) => void; reject: (e: Error) => void }[];

beforeEach(() => {
  history = [test_history_entry(2, `${SITE}/a`, "mobile"), test_history_entry(1, "https://elsewhere.test/", "mobile")];
  pending = [];
  fake_gateway({ "GET /projects": [{ id: 1, name: "Shop", domain: SITE }] });
  core = fake_core({
    list_crawl_views: () => [],
    load_project_google_properties: () => ({ gscProperty: "", ga4Property: "" }),
    list_local_lighthouse_measurements: (args) => {
      const { offset, limit } = args as { offset: number; limit: number };
      return history.slice(offset, offset + limit);
    },
    run_local_lighthouse: (args) => new Promise((resolve, reject) => pending.push({ url: String((args as { url: string }).url), resolve, reject })),
    sync_analysis_findings: () => null,
  });
  localStorage.setItem(
    "seo-lighthouse-config:1",
    JSON.stringify({ source: "custom", manual: `${SITE}/a\n${SITE}/b\nftp://shop.test/c`, urlLimit: 5, rotationDays: 3 }),
  );
});

afterEach(() => {
  clear_cache();
  const batch = page_batch();
  batch.state = { ...batch.state, running: false, projectId: "" };
});

const next_run = async () => {
  await waitFor(() => expect(pending.length).toBeGreaterThan(0));
  return pending.shift()!;
};

describe("PerformanceView", () => {
  it("shows the project's own history and keeps a running batch across a remount", async () => {
    const user = userEvent.setup();
    const first = render(<PerformanceView open={() => {}} projectId="1" />);
    await screen.findByText("Mobile · Local Chromium · 1 tested URL · Analyze, inspect, improve and verify.");
    expect(within(screen.getByRole("region", { name: "Pages performance" })).getAllByRole("row")).toHaveLength(2);

    await user.click(screen.getByRole("button", { name: "Run test" }));
    const a = await next_run();
    expect(a.url).toBe(`${SITE}/a`);
    expect(await screen.findByText("Testing 0/2 · /a")).toBeInTheDocument();
    first.unmount();

    render(<PerformanceView open={() => {}} projectId="1" />);
    expect(await screen.findByText("Testing 0/2 · /a")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Running…" })).toBeDisabled();
    history = [test_history_entry(3, `${SITE}/a`, "mobile", { score: 0.3 }), ...history];
    a.resolve({ lighthouseResult: test_report({ url: `${SITE}/a`, score: 0.3 }), reportId: 3, cached: false });
    const b = await next_run();
    expect(await screen.findByText("Testing 1/2 · /b")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancel remaining" }));
    expect(screen.getByText("Stopping after the current audit…")).toBeInTheDocument();
    b.reject(new Error("Local Lighthouse audit timed out"));

    expect(await screen.findByText("1 test failed; successful reports are saved. /b: Local Lighthouse audit timed out")).toBeInTheDocument();
    expect(screen.queryByRole("status", { name: "Test progress" })).toBeNull();
    const sent = core.calls.filter((c) => c.command === "sync_analysis_findings");
    expect(sent).toHaveLength(1);
    expect((sent[0].args as { findings: { name: string; urls: string[] }[] }).findings[0]).toMatchObject({
      name: "Low Lighthouse performance score",
      urls: [`${SITE}/a`],
    });
    expect(await screen.findByText("−42 vs previous test")).toBeInTheDocument();
  });
});

describe("the Performance view's related tools", () => {
  it("opens Monitoring", async () => {
    const open = vi.fn();
    render(<PerformanceView open={open} projectId="1" />);
    const related = await screen.findByRole("navigation", { name: "Related tools" });
    await userEvent.setup().click(within(related).getByRole("button", { name: "Monitoring" }));
    expect(open).toHaveBeenCalledWith("Monitoring");
  });
});
