// "Performance history": one URL's saved values of a metric on the current
// device as an SVG line, with a readout of the focused point.
import { useState } from "react";
import { history_series } from "../figures";
import { format_metric, METRIC_LABEL, path_of, type Measurement, type MetricKey } from "../measurement";
import { Select } from "../../../widgets/Select";
import { count_text } from "../../../lib/text";

const METRICS: MetricKey[] = ["performance", "lcp", "cls", "tbt", "fcp", "speedIndex"];
const W = 640;
const H = 180;
const PAD = 16;

export function HistoryChart(props: { records: Measurement[]; urls: string[]; strategy: string }) {
  const [chosen, setUrl] = useState("");
  const [metric, setMetric] = useState<MetricKey>("performance");
  const [focus, setFocus] = useState<number | null>(null);
  const url = props.urls.includes(chosen) ? chosen : (props.urls[0] ?? "");
  const { points, scale } = history_series(props.records, url, props.strategy, metric);
  const x = (i: number) => (points.length <= 1 ? W / 2 : PAD + (i * (W - 2 * PAD)) / (points.length - 1));
  const y = (v: number) => H - PAD - (Math.min(v, scale) / scale) * (H - 2 * PAD);
  const focused = focus !== null ? points[focus] : undefined;

  return (
    <section className="card perf-panel" aria-label="Performance history">
      <div className="perf-panel-head">
        <h2 className="section-title grow">Performance history</h2>
        <Select
          label="History URL"
          value={url}
          options={props.urls.map((u) => ({ value: u, label: path_of(u) }))}
          onChange={setUrl}
          className="compact"
          placeholder="No URL"
        />
        <div className="perf-filters" role="group" aria-label="History metric">
          {METRICS.map((m) => (
            <button
              key={m}
              type="button"
              className={metric === m ? "btn small secondary active" : "btn small ghost"}
              aria-pressed={metric === m}
              onClick={() => setMetric(m)}
            >
              {METRIC_LABEL[m]}
            </button>
          ))}
        </div>
      </div>
      {points.length === 0 ? (
        <p className="muted perf-empty">No saved measurements for this URL and device.</p>
      ) : (
        <>
          <svg className="perf-history" viewBox={`0 0 ${W} ${H}`} role="img" aria-label={`${METRIC_LABEL[metric]} history`} onMouseLeave={() => setFocus(null)}>
            <line x1={PAD} x2={W - PAD} y1={H - PAD} y2={H - PAD} className="perf-axis" />
            <polyline points={points.map((p, i) => `${x(i)},${y(p.value)}`).join(" ")} className="perf-line" />
            {points.map((p, i) => (
              <circle
                key={p.record.reportId}
                cx={x(i)}
                cy={y(p.value)}
                r={focus === i ? 5 : 3.5}
                className="perf-point"
                tabIndex={0}
                onMouseEnter={() => setFocus(i)}
                onFocus={() => setFocus(i)}
                onBlur={() => setFocus(null)}
              />
            ))}
          </svg>
          <p className="caption muted" aria-live="polite">
            {focused
              ? `${new Date(focused.record.runAt).toLocaleString()} · ${format_metric(metric, focused.value)} · Lighthouse ${focused.record.lighthouseVersion}`
              : `${count_text(points.length, "saved test")} · one URL, one device · no industry benchmark assumed`}
          </p>
        </>
      )}
    </section>
  );
}
