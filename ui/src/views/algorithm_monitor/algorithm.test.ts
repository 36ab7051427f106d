// @vitest-environment node
import { describe, expect, it } from "vitest";
import { dashboard_link, keep_selection, percent_text, read_updates, severity_label, timeline_order, window_days } from "./algorithm";

const updates = read_updates([
  { id: "a", external_desc: "A", begin: "2026-03-01T00:00:00Z", end: "2026-03-10T00:00:00Z", severity: "high", uri: "/a" },
  { id: "b", external_desc: "B", begin: "2026-12-01T00:00:00Z", end: null, severity: " ", uri: "/b" },
  { id: "c", external_desc: "C", begin: "2026-06-01T00:00:00Z", end: "2026-06-10T00:00:00Z", severity: "MEDIUM", uri: "/c" },
  "junk",
  { external_desc: "no id" },
]);

describe("timeline", () => {
  it("reads only records with ids; anything else is empty", () => {
    expect(updates.map((u) => u.id)).toEqual(["a", "b", "c"]);
    expect(read_updates({ updates: [] })).toEqual([]);
  });

  it("sorts newest first with rolling-out updates last", () => {
    expect(timeline_order(updates).map((u) => u.id)).toEqual(["c", "a", "b"]);
  });

  it("labels severities", () => {
    expect(updates.map((u) => severity_label(u.severity))).toEqual(["High", "Update", "Medium"]);
  });

  it("keeps the selection or takes the first update", () => {
    expect(keep_selection(updates, "c")).toBe("c");
    expect(keep_selection(updates, "gone")).toBe("a");
    expect(keep_selection([], "gone")).toBe("");
  });
});

describe("dashboard link", () => {
  it.each([
    ["/status/incidents/x", "https://status.search.google.com/status/incidents/x"],
    ["status/incidents/y?z=1", "https://status.search.google.com/status/incidents/y?z=1"],
    ["//evil.example/x", null],
    ["https://evil.example/x", null],
    ["javascript:alert(1)", null],
    ["", null],
  ])("%j → %j", (uri, link) => expect(dashboard_link(uri)).toBe(link));
});

describe("impact", () => {
  it.each([
    [{ start: "2026-11-11", end: "2026-11-29" }, 19],
    [{ start: "2026-11-11T00:00:00Z", end: "2026-11-11T00:00:00Z" }, 1],
    // A summer-time change between the ends still gives whole days.
    [{ start: "2026-03-20T00:00:00+01:00", end: "2026-04-02T00:00:00+02:00" }, 14],
    [{}, 0],
  ])("window %j is %d days", (during, days) => expect(window_days(during)).toBe(days));

  it("signs the percent change", () => {
    expect([percent_text(12.345), percent_text(-3), percent_text(0)]).toEqual(["+12.3%", "-3%", "0%"]);
  });
});
