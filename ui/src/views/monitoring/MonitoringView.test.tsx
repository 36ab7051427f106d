import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_cache } from "../../api/transport/cache";
import { fake_core, type MemoryTransport } from "../../test/fake_core";
import { fake_gateway, reply } from "../../test/fake_gateway";
import { MonitoringView } from "./MonitoringView";

const NOW = Date.parse("2026-03-01T12:00:00Z");
const stored = (minutesAgo: number) => new Date(NOW - minutesAgo * 60_000).toISOString().slice(0, 19).replace("T", " ");
const snapshot = (id: number, status: number, minutesAgo: number) => ({
  id,
  status,
  responseMs: 120,
  contentHash: "",
  noindex: false,
  error: "",
  createdAt: stored(minutesAgo),
  changed: false,
});

let monitors: Record<string, unknown>[];
let trackers: Record<string, unknown>[];
let core: MemoryTransport;
let failKeyword: string;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.setSystemTime(NOW);
  failKeyword = "";
  monitors = [
    {
      id: 1,
      projectId: "7",
      name: "Home",
      url: "https://shop.test/",
      expectedStatus: 200,
      intervalMinutes: 15,
      alertChannels: ["email"],
      enabled: true,
      createdAt: stored(60),
      latest: snapshot(11, 200, 14),
    },
    {
      id: 2,
      projectId: "7",
      name: "Cart",
      url: "https://shop.test/cart",
      expectedStatus: 200,
      intervalMinutes: 5,
      alertChannels: [],
      enabled: true,
      createdAt: stored(60),
      latest: snapshot(12, 503, 6),
    },
  ];
  trackers = [];
  core = fake_core({
    list_local_monitors: () => monitors,
    local_monitor_history: (args) => [monitors[(args as { monitorId: number }).monitorId === 1 ? 0 : 1].latest],
    run_local_monitor: () => snapshot(99, 200, 0),
    create_local_monitor: () => 3,
    delete_local_monitor: () => null,
    list_local_rank_trackers: () => trackers,
    create_local_rank_tracker: (args) => {
      const a = args as Record<string, unknown>;
      trackers.unshift({ id: trackers.length + 1, ...a, enabled: true, position: null, previousPosition: null, rankingUrl: null, checkedAt: null });
      return trackers.length;
    },
    save_local_rank_snapshot: () => null,
  });
  fake_gateway({
    "GET /projects": [{ id: 7, name: "Shop", domain: "https://www.shop.test" }],
    "GET /serp/search": () =>
      failKeyword
        ? reply(502, { error: "Search provider unavailable" })
        : {
            organic: [
              { link: "https://a.test/", position: 1 },
              { link: "https://shop.test/guide", position: 2 },
            ],
          },
  });
});

afterEach(() => {
  clear_cache();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const runs = () => core.calls.filter((c) => c.command === "run_local_monitor").map((c) => (c.args as { monitorId: number }).monitorId);

describe("the Monitoring view", () => {
  it("shows the figures and runs due monitors 30 s after opening, then every 30 s", async () => {
    render(<MonitoringView open={() => undefined} projectId="7" />);
    await screen.findByText("1 monitor needs attention");
    expect(within(screen.getByRole("region", { name: "Uptime" })).getByText("50.00%")).toBeInTheDocument();
    expect(screen.getByText("503 Attention")).toBeInTheDocument();
    expect(screen.getByText("200 OK")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(29_000));
    expect(runs()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(runs()).toEqual([2]); // Home was checked 14 minutes ago, every 15: not due
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(runs()).toEqual([2, 1, 2]); // a minute in, Home's 15 minutes have passed
  });

  it("checks the form, creates and runs a monitor, and asks before deleting", async () => {
    render(<MonitoringView open={() => undefined} projectId="7" />);
    await screen.findByText("Home");
    fireEvent.click(screen.getByRole("button", { name: "Add monitor" }));
    const drawer = screen.getByRole("dialog", { name: "Add monitor" });
    fireEvent.click(within(drawer).getByRole("button", { name: "Create monitor" }));
    expect(await within(drawer).findByText("Select a project and enter a URL.")).toBeInTheDocument();
    fireEvent.change(within(drawer).getByLabelText("URL or endpoint"), { target: { value: "https://Shop.test/checkout" } });
    fireEvent.click(within(drawer).getByRole("radio", { name: "Custom" }));
    fireEvent.click(within(drawer).getByRole("button", { name: "Create monitor" }));
    await screen.findByText("Monitor created. Its history is stored only on this device.");
    expect(screen.queryByRole("dialog", { name: "Add monitor" })).toBeNull();
    const created = core.calls.find((c) => c.command === "create_local_monitor")!.args as { input: Record<string, unknown> };
    expect(created.input).toEqual({
      projectId: "7",
      name: "shop.test",
      url: "https://Shop.test/checkout",
      expectedStatus: 204,
      intervalMinutes: 15,
      alertChannels: ["in-app", "email"],
    });
    expect(runs()).toEqual([3]);

    fireEvent.click(screen.getByRole("button", { name: "Delete Cart" }));
    expect(screen.getByText("Delete local monitor “Cart” and its snapshots?")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await vi.waitFor(() => expect(core.calls.some((c) => c.command === "delete_local_monitor")).toBe(true));
  });

  it("adds keywords for the project's domain, measuring each, and stops at the first failed search", async () => {
    render(<MonitoringView open={() => undefined} projectId="7" />);
    const panel = await screen.findByRole("region", { name: "Daily rank tracking" });
    await within(panel).findByText("Add keywords to start automated daily position history.");
    fireEvent.change(within(panel).getByLabelText("Keywords"), { target: { value: "shoes, boots;\nsandals" } });
    fireEvent.click(within(panel).getByRole("button", { name: "Add and check now" }));
    await within(panel).findByText("3 keywords added. The first measurement was requested now.");
    const saved = core.calls.filter((c) => c.command === "save_local_rank_snapshot").map((c) => c.args);
    expect(saved).toEqual([1, 2, 3].map((trackerId) => ({ trackerId, position: 2, rankingUrl: "https://shop.test/guide" })));
    expect(trackers.map((t) => t.domain)).toEqual(["shop.test", "shop.test", "shop.test"]);
    expect(within(panel).getByLabelText("Keywords")).toHaveValue("");

    failKeyword = "any";
    fireEvent.change(within(panel).getByLabelText("Keywords"), { target: { value: "hats\nscarves" } });
    fireEvent.click(within(panel).getByRole("button", { name: "Add and check now" }));
    await within(panel).findByText("Search provider unavailable");
    expect(core.calls.filter((c) => c.command === "create_local_rank_tracker")).toHaveLength(4); // scarves never started
    expect(within(panel).getByLabelText("Keywords")).toHaveValue("hats\nscarves");
  });
});
