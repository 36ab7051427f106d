// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  day_value,
  fill_days,
  keywords,
  percent_change,
  period_dates,
  position_buckets,
  position_change,
  scale_max,
  totals,
  vertical_guides,
} from "./search_console";

// 2026-03-10 15:00 UTC
const NOW = Date.UTC(2026, 2, 10, 15);

describe("reporting periods", () => {
  it("end two days before today (UTC); the previous period is shifted by its length", () => {
    expect(period_dates(7, false, NOW)).toEqual(["2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06", "2026-03-07", "2026-03-08"]);
    expect(period_dates(7, true, NOW)).toEqual(["2026-02-23", "2026-02-24", "2026-02-25", "2026-02-26", "2026-02-27", "2026-02-28", "2026-03-01"]);
    const d28 = period_dates(28, true, NOW);
    expect([d28.length, d28[0], d28[27]]).toEqual([28, "2026-01-12", "2026-02-08"]);
    // Just after midnight UTC the window moves with the UTC day.
    expect(period_dates(1, false, Date.UTC(2026, 0, 1, 0, 0, 1))).toEqual(["2025-12-30"]);
  });

  it("lists every day, missing ones as zeros; rows outside the period are dropped; no rows give no days", () => {
    const days = fill_days(
      [
        { keys: ["2026-03-03"], clicks: 4, impressions: 40, position: 3 },
        { keys: ["2026-03-08"], clicks: 2, impressions: 10, position: 5 },
        { keys: ["2025-01-01"], clicks: 99, impressions: 99, position: 1 },
        { keys: [] },
      ],
      7,
      false,
      NOW,
    );
    expect(days.map((d) => [d.date, d.clicks])).toEqual([
      ["2026-03-02", 0],
      ["2026-03-03", 4],
      ["2026-03-04", 0],
      ["2026-03-05", 0],
      ["2026-03-06", 0],
      ["2026-03-07", 0],
      ["2026-03-08", 2],
    ]);
    expect(fill_days([], 7, false, NOW)).toEqual([]);
    expect(fill_days(undefined, 7, false, NOW)).toEqual([]);
  });
});

describe("cards", () => {
  it("sum clicks and impressions, CTR in percent, position weighted by impressions", () => {
    const t = totals([
      { date: "a", clicks: 4, impressions: 40, position: 3 },
      { date: "b", clicks: 1, impressions: 10, position: 8 },
      { date: "c", clicks: 0, impressions: 0, position: 50 },
    ]);
    expect(t).toEqual({ clicks: 5, impressions: 50, ctr: 10, position: 4 });
    expect(totals([])).toEqual({ clicks: 0, impressions: 0, ctr: 0, position: 0 });
  });

  it.each<[number, number | null, number | null]>([
    [120, 100, 20],
    [50, 100, -50],
    [10, 0, null], // no clicks before: no comparison
    [10, null, null],
  ])("percent change %s against %s", (current, previous, expected) => {
    expect(percent_change(current, previous)).toBe(expected);
  });

  it("position change is the plain difference; either side without impressions gives none", () => {
    expect(position_change(4, 6)).toBe(-2);
    expect(position_change(0, 6)).toBeNull();
    expect(position_change(4, 0)).toBeNull();
  });
});

describe("chart", () => {
  const day = { date: "d", clicks: 3, impressions: 0, position: 7 };
  it("has no position or real CTR without impressions", () => {
    expect(day_value(day, "position")).toBeNull();
    expect(day_value(day, "ctr")).toBe(0);
    expect(day_value({ ...day, impressions: 12 }, "ctr")).toBe(25);
  });

  it.each<[string, (number | null)[], number]>([
    ["clicks", [10, 3, null], 11],
    ["impressions", [0, 0], 2], // at least 1, then x1.1 rounded up
    ["ctr", [12.5, 3], 15],
    ["ctr", [99, 0], 100],
    ["position", [18.2, 4], 21],
  ])("scale of %s over %j is %i", (metric, values, max) => {
    expect(scale_max(metric as "ctr", values)).toBe(max);
  });

  it("draws a vertical guide every floor(days / 7) days", () => {
    expect(vertical_guides(7)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(vertical_guides(28)).toEqual([0, 4, 8, 12, 16, 20, 24]);
    expect(vertical_guides(90).slice(0, 3)).toEqual([0, 12, 24]);
    expect(vertical_guides(5)).toEqual([]);
  });
});

describe("keywords", () => {
  it("group by trimmed, case-insensitive query, compare positions and sort by impressions", () => {
    const list = keywords(
      [
        { keys: ["Shoes "], clicks: 2, impressions: 10, position: 4 },
        { query: "shoes", clicks: 1, impressions: 30, position: 8 },
        { keys: ["boots"], clicks: 5, impressions: 20, position: 2 },
        { keys: ["  "], clicks: 9, impressions: 99, position: 1 },
      ],
      [{ keys: ["SHOES"], clicks: 1, impressions: 10, position: 9 }],
    );
    expect(list.map((k) => [k.query, k.clicks, k.impressions, k.position, k.change])).toEqual([
      ["Shoes", 3, 40, 7, 2],
      ["boots", 5, 20, 2, "New"],
    ]);
    expect(list[1].ctr).toBe(25);
  });

  it("count keywords per position bucket with the drill-down bounds", () => {
    const k = (position: number) => ({ query: "q", clicks: 0, impressions: 1, position, ctr: 0, change: 0 });
    const buckets = position_buckets([k(1), k(3), k(3.2), k(10), k(11), k(50.5), k(0)]);
    expect(buckets.map((b) => [b.label, b.min, b.max, b.count])).toEqual([
      ["Top 3", 0, 3, 2],
      ["Positions 4–10", 4, 10, 2],
      ["Positions 11–20", 11, 20, 1],
      ["Positions 21–50", 21, 50, 0],
      ["Positions 51+", 51, 10000, 1],
    ]);
  });
});
