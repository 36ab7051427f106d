// The Experiments view's rules: the change between the baseline and the
// latest measurement, and the hint under the form.

export type { AnalyticsFigures, Experiment, SearchFigures } from "../../api/experiments";

// Percent change; from a baseline of 0 any growth counts as +100.
export function percent_change(baseline: number, latest: number): number {
  if (baseline !== 0) return ((latest - baseline) / baseline) * 100;
  return latest !== 0 ? 100 : 0;
}

export function change_text(baseline: number, latest: number): { text: string; direction: "up" | "down" | "flat" } {
  const change = percent_change(baseline, latest);
  const text = `${change > 0 ? "+" : ""}${change.toFixed(1)}%`;
  return { text, direction: change > 0 ? "up" : change < 0 ? "down" : "flat" };
}

export const ctr_text = (ctr: number) => `${(ctr * 100).toFixed(1)}%`;

export const today_utc = (now: Date) => now.toISOString().slice(0, 10);

export const property_hint = (gsc: string, ga4: string) =>
  `GSC property: ${gsc || "not selected in Settings"}. Baseline uses the 28 days before release; post-release data excludes the latest two incomplete days. GA4 property: ${
    ga4 || "optional / not selected"
  }.`;

export const measure_label = (measuring: boolean, measured: boolean) => (measuring ? "Measuring…" : measured ? "Refresh measurement" : "Measure post-release");
