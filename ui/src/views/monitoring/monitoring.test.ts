// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { LocalMonitor, LocalMonitorSnapshot } from "../../api/monitors";
import {
  all_snapshots,
  bar_strip,
  channel_states,
  chart,
  current_status,
  expected_choice,
  figures,
  monitor_bars,
  monitor_name,
  recent_activity,
  snapshot_owners,
  tab_counts,
  uptime_text,
  visible_monitors,
} from "./monitoring";

const NOW = Date.parse("2026-03-01T12:00:00Z");
let next_id = 1;
const snap = (status: number, minutesAgo: number, extra: Partial<LocalMonitorSnapshot> = {}): LocalMonitorSnapshot => ({
  id: next_id++,
  status,
  responseMs: 100,
  contentHash: "",
  noindex: false,
  error: "",
  createdAt: new Date(NOW - minutesAgo * 60_000).toISOString().slice(0, 19).replace("T", " "),
  changed: false,
  ...extra,
});
const monitor = (id: number, history: LocalMonitorSnapshot[], extra: Partial<LocalMonitor> = {}): LocalMonitor => ({
  id,
  projectId: "1",
  name: `Monitor ${id}`,
  url: `https://site.example/${id}`,
  expectedStatus: 200,
  intervalMinutes: 15,
  alertChannels: ["in-app"],
  enabled: true,
  createdAt: "2026-03-01 10:00:00",
  latest: history[0] ?? null,
  ...extra,
});

describe("monitoring figures", () => {
  const home = [snap(200, 3, { changed: true }), snap(200, 20)];
  const shop = [snap(399, 5), snap(0, 30, { error: "connection refused" })];
  const moved = [snap(301, 4)];
  const monitors = [monitor(1, home), monitor(2, shop), monitor(3, moved, { expectedStatus: 301, alertChannels: ["slack"] }), monitor(4, [])];
  const history = { 1: home, 2: shop, 3: moved, 4: [] };
  const snapshots = all_snapshots(monitors, history);

  it("joins every history newest first and counts uptime over 200 to 399 without error", () => {
    expect(snapshots.map((s) => s.status)).toEqual([200, 301, 399, 200, 0]);
    expect(uptime_text(snapshots)).toBe("80.00%");
    expect(uptime_text([])).toBe("—");
    expect(uptime_text([snap(200, 1), snap(200, 2), snap(500, 3)])).toBe("66.67%");
  });

  it("counts healthy monitors and incidents", () => {
    expect(figures(monitors, snapshots, NOW)).toEqual({
      overall: "1 monitor needs attention",
      active: 4,
      healthy: 2,
      uptime: "80.00%",
      incidents: 1,
      lastCheck: "3 min ago",
      snapshots: 5,
    });
    expect(figures([], [], NOW).overall).toBe("No monitors configured");
    expect(figures([monitors[0]], home, NOW).overall).toBe("All systems operational");
    expect(tab_counts(monitors)).toEqual({ all: 4, healthy: 2, issues: 1 });
  });

  it.each([
    [monitors[0], "200 OK", "ok"],
    [monitors[1], "399 Attention", "warning"],
    [monitors[2], "301 OK", "ok"],
    [monitor(5, [snap(200, 1)], { expectedStatus: 301 }), "200 Attention", "warning"],
    [monitor(6, [snap(0, 1, { error: "timed out" })]), "Error", "critical"],
    [monitors[3], "Pending", ""],
  ])("status of %#", (m, text, tone) => {
    expect(current_status(m)).toEqual({ text, tone });
  });

  it("filters by tab and by name or URL, ignoring case", () => {
    expect(visible_monitors(monitors, "issues", "").map((m) => m.id)).toEqual([2]);
    expect(visible_monitors(monitors, "healthy", "").map((m) => m.id)).toEqual([1, 3]);
    expect(visible_monitors(monitors, "all", "SITE.EXAMPLE/3").map((m) => m.id)).toEqual([3]);
    expect(visible_monitors(monitors, "all", "monitor 4").map((m) => m.id)).toEqual([4]);
  });

  it("draws at most 12 bars, ten empty ones without values", () => {
    expect(bar_strip([])).toEqual(Array(10).fill("empty"));
    expect(bar_strip(Array.from({ length: 20 }, (_, i) => i !== 19))).toHaveLength(12);
    expect(bar_strip([true, false]).join()).toBe("good,bad");
    // a row's strip compares with its own expected status, oldest first
    expect(monitor_bars(monitors[1], history)).toEqual(["bad", "bad"]);
    expect(monitor_bars(monitors[0], history)).toEqual(["good", "good"]);
  });

  it("charts availability and response time between their own bounds", () => {
    const points = [snap(200, 1, { responseMs: 300 }), snap(500, 2, { responseMs: 100 })];
    expect(chart(points)).toMatchObject({ availability: [0.98, 1], response: [1 / 3, 1], count: 2, first: points[1].createdAt, last: points[0].createdAt });
    expect(chart([])).toBeNull();
  });

  it("lists recent activity and the channels in use", () => {
    const activity = recent_activity(snapshots, snapshot_owners(monitors, history));
    expect(activity.map((a) => [a.title, a.bad, a.monitor])).toEqual([
      ["Page content changed", false, "Monitor 1"],
      ["Endpoint check passed", false, "Monitor 3"],
      ["Endpoint check passed", false, "Monitor 2"],
      ["Endpoint check passed", false, "Monitor 1"],
      ["Endpoint check failed", true, "Monitor 2"],
    ]);
    // Titled by the outcome: an error status is a failed check, changed or not.
    expect(recent_activity([snap(404, 1)])[0]).toMatchObject({ title: "Endpoint check failed", bad: true });
    expect(recent_activity([snap(500, 1, { changed: true })])[0]).toMatchObject({ title: "Endpoint check failed", bad: true });
    expect(recent_activity([snap(301, 1)])[0]).toMatchObject({ title: "Endpoint check passed", bad: false });
    expect(channel_states(monitors).map((c) => `${c.label}:${c.enabled}`)).toEqual(["In-app:true", "E-mail:false", "Slack:true", "Webhook:false"]);
  });
});

describe("creating a monitor", () => {
  it("names it after the URL's host unless named, and fails on a URL that does not parse", () => {
    expect(monitor_name("Home", "nonsense")).toBe("Home");
    expect(monitor_name("  ", " https://Shop.Example/cart ")).toBe("shop.example");
    expect(() => monitor_name("", "not a url")).toThrow();
  });

  it.each([
    [200, 200],
    [301, 301],
    [204, 204],
    [503, 204],
  ])("expected status %i marks the choice %i", (status, choice) => {
    expect(expected_choice(status)).toBe(choice);
  });
});
