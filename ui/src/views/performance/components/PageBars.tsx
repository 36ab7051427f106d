// "Performance by page": the ten worst pages by the chosen metric as bars,
// with a dashed marker at the metric's good threshold.
import { GOOD_THRESHOLD, worst_pages } from "../figures";
import { format_metric, METRIC_LABEL, path_of, type Measurement, type MetricKey } from "../measurement";
import { Select } from "../../../widgets/Select";

const METRICS: MetricKey[] = ["performance", "lcp", "cls", "tbt", "fcp", "speedIndex"];

export function PageBars(props: {
  latest: Measurement[];
  metric: MetricKey;
  onMetric: (m: MetricKey) => void;
  loading: boolean;
  onOpen: (r: Measurement) => void;
}) {
  const { bars, scale } = worst_pages(props.latest, props.metric);
  const threshold = GOOD_THRESHOLD[props.metric];
  return (
    <section className="card perf-panel" aria-label="Performance by page">
      <div className="perf-panel-head">
        <h2 className="section-title grow">Performance by page</h2>
        <Select
          label="Metric"
          value={props.metric}
          options={METRICS.map((m) => ({ value: m, label: METRIC_LABEL[m] }))}
          onChange={(v) => props.onMetric(v as MetricKey)}
          className="compact"
        />
      </div>
      {bars.length === 0 ? (
        <p className="muted perf-empty">{props.loading ? "Loading saved Lighthouse reports…" : "Run a local test to compare pages."}</p>
      ) : (
        <ul className="perf-bars">
          {bars.map((bar) => (
            <li key={bar.record.url}>
              <button type="button" className="perf-bar-row" onClick={() => props.onOpen(bar.record)} title={bar.record.url}>
                <span className="perf-bar-label">{path_of(bar.record.url)}</span>
                <span className="perf-bar-track">
                  <span className="perf-bar-fill" style={{ width: `${bar.share * 100}%` }} />
                  {threshold !== undefined ? (
                    <span
                      className="perf-bar-threshold"
                      style={{ left: `${Math.min(1, threshold / scale) * 100}%` }}
                      title={`Good threshold: ${format_metric(props.metric, threshold)}`}
                    />
                  ) : null}
                </span>
                <span className="perf-bar-value">{format_metric(props.metric, bar.value)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
