// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  measure_rank,
  measure_rank_for_panel,
  monitor_due,
  monitor_healthy,
  monitor_incident,
  rank_movement,
  relative_time,
  snapshot_up,
  split_keywords,
} from "./monitoring";

const NOW = Date.parse("2026-03-01T12:00:00Z");
const snap = (status: number, extra: Partial<{ error: string; noindex: boolean; createdAt: string }> = {}) => ({
  status,
  error: "",
  noindex: false,
  createdAt: "2026-03-01 11:46:00",
  ...extra,
});

describe("monitors", () => {
  it.each([
    ["never checked", null, 15, true],
    ["checked 14 minutes ago, every 15", snap(200), 15, false],
    ["checked exactly 15 minutes ago", snap(200, { createdAt: "2026-03-01 11:45:00" }), 15, true],
    ["checked 14 minutes ago, every 5", snap(200), 5, true],
    ["unreadable check time", snap(200, { createdAt: "later" }), 15, true],
  ])("due: %s", (_, latest, intervalMinutes, due) => {
    expect(monitor_due({ expectedStatus: 200, intervalMinutes, latest }, NOW)).toBe(due);
  });

  it.each([
    ["301 expected, 301 seen", 301, snap(301), true, true, false],
    ["301 expected, 200 seen", 301, snap(200), false, true, true],
    ["399 is up, not healthy for 200", 200, snap(399), false, true, true],
    ["noindex page", 200, snap(200, { noindex: true }), false, true, true],
    ["failed request", 200, snap(0, { error: "connection refused" }), false, false, true],
    ["a 404", 404, snap(404), true, false, false],
  ])("%s", (_, expectedStatus, latest, healthy, up, incident) => {
    const monitor = { expectedStatus, intervalMinutes: 15, latest };
    expect(monitor_healthy(monitor)).toBe(healthy);
    expect(snapshot_up(latest)).toBe(up);
    expect(monitor_incident(monitor)).toBe(incident);
  });

  it("a monitor without snapshots is neither healthy nor an incident", () => {
    const monitor = { expectedStatus: 200, intervalMinutes: 15, latest: null };
    expect([monitor_healthy(monitor), monitor_incident(monitor)]).toEqual([false, false]);
  });

  it.each([
    [null, "Not checked"],
    ["2026-03-01 11:59:50", "just now"],
    ["2026-03-01 12:05:00", "just now"], // a clock running behind is never in the future
    ["2026-03-01 11:48:00", "12 min ago"],
    ["2026-03-01 09:10:00", "3 h ago"],
  ])("relative time of %s", (stored, text) => {
    expect(relative_time(stored, NOW)).toBe(text);
  });

  it("a day or more shows the local date", () => {
    expect(relative_time("2026-02-20 12:00:00", NOW)).toBe(new Date(Date.parse("2026-02-20T12:00:00Z")).toLocaleDateString());
  });
});

describe("rank trackers", () => {
  it("splits keywords at line breaks, commas and semicolons", () => {
    expect(split_keywords("seo audit, crawl budget;site speed")).toEqual(["seo audit", "crawl budget", "site speed"]);
    expect(split_keywords(" a \r\n\n ,; b ")).toEqual(["a", "b"]);
    expect(split_keywords(" ,; \n")).toEqual([]);
  });

  it.each([
    [7, 10, 3, "3 up"],
    [0, 90, -11, "11 down"],
    [null, 90, -11, "11 down"],
    [5, 0, 96, "96 up"],
    [4, 4, 0, "No change"],
    // No earlier measurement: new, not a move from 101.
    [5, null, 0, "New"],
    [0, null, 0, "New"],
    [null, null, 0, "New"],
  ])("position %s after %s moved %s", (position, previous, change, label) => {
    expect(rank_movement(position, previous)).toEqual({ change, label });
  });

  const organic = [
    { link: "https://other.example/a", position: 1 },
    { link: "http://Example.com/blog/post?x=1", position: 0 },
    { link: "https://example.com/", position: 9 },
  ];

  it("finds the first result on the tracker's host, www. and scheme aside", () => {
    expect(measure_rank(organic, "www.example.com")).toEqual({ position: 2, rankingUrl: "http://Example.com/blog/post?x=1" });
    expect(measure_rank([{ link: "https://a.example/" }, { link: "https://b.example/" }, { link: "https://www.site.example/x" }], "SITE.example")).toEqual({
      position: 3,
      rankingUrl: "https://www.site.example/x",
    });
    expect(measure_rank([{ link: "https://site.example/", position: "4" }], "https://site.example/path")).toEqual({
      position: 4,
      rankingUrl: "https://site.example/",
    });
  });

  it("looks only at the first 100 results and answers 0 when the host is absent", () => {
    const many = Array.from({ length: 100 }, (_, i) => ({ link: `https://r${i}.example/`, position: i + 1 }));
    many.push({ link: "https://site.example/", position: 101 });
    expect(measure_rank(many, "site.example")).toEqual({ position: 0, rankingUrl: "" });
    expect(measure_rank(undefined, "site.example")).toEqual({ position: 0, rankingUrl: "" });
    expect(measure_rank_for_panel(organic, "example.com").position).toBe(2);
  });
});
