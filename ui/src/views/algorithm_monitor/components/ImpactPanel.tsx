// One update's impact: the summary cards, the affected pages and the action plan.
import { count_text } from "../../../lib/text";
import { DataTable, type Column } from "../../../widgets/DataTable";
import { MetricCards } from "../../../widgets/MetricCards";
import { percent_text, position_sort, position_text, signed, window_days, type AffectedPage, type Impact } from "../algorithm";

const n = (v: number | undefined) => (v ?? 0).toLocaleString();
const tone_of = (pct: number | undefined) => ((pct ?? 0) <= -5 ? "critical" : (pct ?? 0) >= 5 ? "ok" : undefined);

export function ImpactPanel({ impact }: { impact: Impact }) {
  const pages = Array.isArray(impact.affectedPages) ? impact.affectedPages : [];
  const actions = Array.isArray(impact.actions) ? impact.actions : [];
  const columns: Column<AffectedPage>[] = [
    { key: "page", label: "Page", render: (p) => <span className="am-url">{p.page}</span> },
    { key: "clicksBefore", label: "Clicks before", numeric: true, render: (p) => n(p.clicksBefore) },
    { key: "clicksDuring", label: "Clicks during", numeric: true, render: (p) => n(p.clicksDuring) },
    { key: "clickDelta", label: "Click change", numeric: true, sortValue: (p) => p.clickDelta ?? 0, render: (p) => signed(p.clickDelta ?? 0) },
    {
      key: "positionBefore",
      label: "Position before",
      numeric: true,
      sortValue: (p) => position_sort(p.positionBefore),
      render: (p) => position_text(p.positionBefore),
    },
    {
      key: "positionDuring",
      label: "Position during",
      numeric: true,
      sortValue: (p) => position_sort(p.positionDuring),
      render: (p) => position_text(p.positionDuring),
    },
  ];
  return (
    <>
      <MetricCards
        label="Impact summary"
        metrics={[
          { label: "Risk", value: impact.risk || "—", detail: `${impact.confidence || "Unknown"} confidence` },
          {
            label: "Clicks change",
            value: percent_text(impact.clickChangePct),
            detail: `${n(impact.before?.clicks)} → ${n(impact.during?.clicks)}`,
            tone: tone_of(impact.clickChangePct),
          },
          {
            label: "Impressions change",
            value: percent_text(impact.impressionChangePct),
            detail: `${n(impact.before?.impressions)} → ${n(impact.during?.impressions)}`,
            tone: tone_of(impact.impressionChangePct),
          },
          { label: "Evidence window", value: count_text(window_days(impact.during), "day"), detail: "equal before/during periods" },
        ]}
      />
      <DataTable
        title="Affected pages"
        subtitle={`${count_text(pages.length, "URL")} compared across equal evidence windows`}
        columns={columns}
        rows={pages}
        rowKey={(p, i) => `${i}-${p.page}`}
        searchText={(p) => p.page}
        initialSort={{ key: "clickDelta", direction: "ascending" }}
        empty="No pages with Search Console data in these windows."
      />
      <section className="card stack" aria-label="Action plan">
        <h2 className="section-title">Action plan</h2>
        <ol className="am-actions">
          {actions.map((a, i) => (
            <li key={i}>{a}</li>
          ))}
        </ol>
        {impact.disclaimer ? <p className="caption">{impact.disclaimer}</p> : null}
      </section>
    </>
  );
}
