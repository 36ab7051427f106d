// @vitest-environment node
import { expect, it } from "vitest";
import { change_text, ctr_text, measure_label, percent_change, property_hint, today_utc } from "./experiments";

it.each([
  [0, 5, 100, "+100.0%", "up"],
  [0, 0, 0, "0.0%", "flat"],
  [200, 150, -25, "-25.0%", "down"],
  [3, 4, 100 / 3, "+33.3%", "up"],
  [10, 0, -100, "-100.0%", "down"],
])("change from %d to %d", (baseline, latest, percent, text, direction) => {
  expect(percent_change(baseline, latest)).toBeCloseTo(percent);
  expect(change_text(baseline, latest)).toEqual({ text, direction });
});

it("formats the figures and the texts around them", () => {
  expect(ctr_text(0.0456)).toBe("4.6%");
  expect(today_utc(new Date("2026-03-01T23:30:00-05:00"))).toBe("2026-03-02");
  expect(property_hint("", "")).toBe(
    "GSC property: not selected in Settings. Baseline uses the 28 days before release; post-release data excludes the latest two incomplete days. GA4 property: optional / not selected.",
  );
  expect(property_hint("sc-domain:a.test", "properties/1")).toMatch(/^GSC property: sc-domain:a\.test\. .* GA4 property: properties\/1\.$/);
  expect([measure_label(true, true), measure_label(false, true), measure_label(false, false)]).toEqual([
    "Measuring…",
    "Refresh measurement",
    "Measure post-release",
  ]);
});
