// The dashboard's SearchConsoleSection (one card of the Overview).
import { useState } from "react";
import { Select } from "../../../widgets/Select";
import { Switch } from "../../../widgets/Switch";
import { change_text, format_number } from "../health";
import { type SearchEvidence } from "../load";
import { PerformanceChart, Sparkline } from "../PerformanceChart";
import { METRICS, percent_change, position_change, totals, type Metric, type Period } from "../search_console";

import { PERIOD_OPTIONS } from "../links";

export function SearchConsoleSection(props: {
  search: SearchEvidence;
  period: Period;
  compare: boolean;
  connected: boolean;
  onPeriod: (p: Period) => void;
  onCompare: (c: boolean) => void;
}) {
  const { search, compare } = props;
  const [metric, setMetric] = useState<Metric>("impressions");
  const now = totals(search.current);
  const before = search.previous.length ? totals(search.previous) : null;
  const cards: { label: string; metric: Metric; value: string; change: string }[] = [
    { label: "Clicks", metric: "clicks", value: format_number(now.clicks), change: change_text(percent_change(now.clicks, before?.clicks ?? null), "%") },
    {
      label: "Impressions",
      metric: "impressions",
      value: format_number(now.impressions),
      change: change_text(percent_change(now.impressions, before?.impressions ?? null), "%"),
    },
    { label: "CTR", metric: "ctr", value: `${format_number(now.ctr, 1)}%`, change: change_text(before ? now.ctr - before.ctr : null, " points") },
    {
      label: "Average position",
      metric: "position",
      value: now.position ? format_number(now.position, 1) : "—",
      change: change_text(position_change(now.position, before?.position ?? null), " positions"),
    },
  ];
  const has_days = search.current.length > 0;
  return (
    <section className="card ov-search" aria-label="Organic search performance">
      <div className="row spread ov-search-head">
        <div className="stack ov-tight">
          <h2 className="section-title">Organic search performance</h2>
          <span className="caption">One metric and one scale at a time · Google Search Console</span>
        </div>
        <div className="row">
          <Select
            label="Reporting period"
            value={String(props.period)}
            options={PERIOD_OPTIONS}
            onChange={(v) => props.onPeriod(Number(v) as Period)}
            className="compact"
          />
          <Switch checked={compare} onChange={props.onCompare} label="Compare periods" showLabel />
        </div>
      </div>
      <div className="ov-metric-cards">
        {cards.map((c) => (
          <div key={c.label} className="ov-metric">
            <span className="caption">{c.label}</span>
            <span className="figure">{has_days ? c.value : "—"}</span>
            <span className="caption">{has_days ? c.change : ""}</span>
            {has_days ? <Sparkline days={search.current} metric={c.metric} /> : null}
          </div>
        ))}
      </div>
      <div className="row ov-metric-pick" role="group" aria-label="Chart metric">
        {METRICS.map((m) => (
          <button
            key={m.metric}
            type="button"
            className={metric === m.metric ? "btn small secondary on" : "btn small ghost"}
            aria-pressed={metric === m.metric}
            onClick={() => setMetric(m.metric)}
          >
            {m.label}
          </button>
        ))}
      </div>
      {props.connected ? (
        <PerformanceChart current={search.current} previous={search.previous} metric={metric} compare={compare} />
      ) : (
        <p className="muted ov-chart-empty">No daily Search Console data for this period.</p>
      )}
    </section>
  );
}

// ---- Issues ------------------------------------------------------------------------
