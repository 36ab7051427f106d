// The Page Performance Inspector: one saved audit in full, with its metrics,
// opportunities, filmstrip, request waterfall, LCP evidence, long tasks and
// environment. Everything from the audited page is shown as text; the HTML
// report is only ever exported.
import type { ReactNode } from "react";
import { audit_details, environment_of, filmstrip, json_text, lcp_breakdown, long_tasks, waterfall } from "../inspector";
import { format_metric, METRIC_LABEL, rate, type Measurement, type MetricKey } from "../measurement";
import { Drawer } from "./Drawer";
import { RatingPill } from "./RatingPill";

const METRICS: MetricKey[] = ["lcp", "cls", "tbt", "fcp", "speedIndex"];

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="perf-section" aria-label={title}>
      <h3 className="perf-section-title">{title}</h3>
      {children}
    </section>
  );
}

const Json = ({ value }: { value: unknown }) => <pre className="perf-json">{json_text(value)}</pre>;

export interface InspectorProps {
  record: Measurement;
  report: unknown; // the full report; undefined while loading
  error: string;
  busy: boolean;
  onRetest: () => void;
  onExportJson: () => void;
  onExportHtml: () => void;
  onClose: () => void;
}

export function Inspector({ record, report, error, busy, onRetest, onExportJson, onExportHtml, onClose }: InspectorProps) {
  const loaded = report !== undefined && !error;
  const frames = loaded ? filmstrip(report) : [];
  const requests = loaded ? waterfall(report) : [];
  const tasks = loaded ? long_tasks(report) : [];
  const lcp = loaded ? lcp_breakdown(report) : null;
  return (
    <Drawer
      kicker="PAGE PERFORMANCE INSPECTOR"
      title={record.url}
      label="Close inspector"
      onClose={onClose}
      subtitle={`${record.strategy === "desktop" ? "Desktop" : "Mobile"} · ${new Date(record.runAt).toLocaleString()} · Lighthouse ${record.lighthouseVersion}`}
    >
      <div className="row perf-inspector-top">
        <div className="perf-inspector-score">
          <span className="figure">{record.performance}</span>
          <RatingPill rating={rate("performance", record.performance)} />
        </div>
        <div className="row perf-actions">
          <button type="button" className="btn small primary" disabled={busy} onClick={onRetest}>
            Retest this URL
          </button>
          <button type="button" className="btn small secondary" disabled={!loaded} onClick={onExportJson}>
            Export JSON
          </button>
          <button type="button" className="btn small secondary" onClick={onExportHtml}>
            Export HTML
          </button>
        </div>
      </div>
      <dl className="perf-metrics">
        {METRICS.map((m) => (
          <div key={m}>
            <dt className="caption muted">{METRIC_LABEL[m]}</dt>
            <dd>
              <strong>{format_metric(m, record[m])}</strong> <RatingPill rating={rate(m, record[m])} />
            </dd>
          </div>
        ))}
      </dl>
      <p className="caption muted">INP: no field data. Local lab values are never replaced with CrUX values.</p>
      {error ? <p className="perf-error">{error}</p> : !loaded ? <p className="muted">Loading full evidence…</p> : null}

      <Section title="Detected opportunities">
        {record.insights.length === 0 ? (
          <p className="muted">No failing audits in this report.</p>
        ) : (
          record.insights.map((i) => (
            <details key={i.id} className="perf-insight">
              <summary>
                <strong>{i.title}</strong>
                {i.displayValue ? <span className="caption muted"> · {i.displayValue}</span> : null}
              </summary>
              <p className="caption muted">{i.description}</p>
              {loaded ? <Json value={audit_details(report, i.id)} /> : null}
            </details>
          ))
        )}
      </Section>

      {loaded ? (
        <>
          <Section title="Page loading filmstrip">
            {frames.length === 0 ? (
              <p className="muted">No filmstrip in this report.</p>
            ) : (
              <div className="perf-filmstrip">
                {frames.map((f, i) => (
                  <figure key={i}>
                    <img src={f.src} alt={`Frame at ${f.timing} ms`} />
                    <figcaption className="caption muted">{f.timing} ms</figcaption>
                  </figure>
                ))}
              </div>
            )}
          </Section>
          <Section title="Resource waterfall">
            {requests.length === 0 ? (
              <p className="muted">No network timing evidence in this report.</p>
            ) : (
              <ul className="perf-waterfall">
                {requests.map((r, i) => (
                  <li key={i}>
                    <span className="perf-url caption" title={r.url}>
                      {r.url}
                    </span>
                    <span className="perf-bar-track">
                      <span className="perf-bar-fill" style={{ marginLeft: `${r.start * 100}%`, width: `${Math.max(0.5, r.width * 100)}%` }} />
                    </span>
                    <span className="caption">{r.kb} KB</span>
                  </li>
                ))}
              </ul>
            )}
          </Section>
          <Section title="LCP breakdown">{lcp ? <Json value={lcp} /> : <p className="muted">No detailed LCP element evidence in this report.</p>}</Section>
          <Section title="Long tasks">
            {tasks.length === 0 ? (
              <p className="muted">No long tasks recorded in this report.</p>
            ) : (
              <ul className="perf-tasks">
                {tasks.map((t, i) => (
                  <li key={i} className="caption perf-wrap">
                    {t}
                  </li>
                ))}
              </ul>
            )}
          </Section>
          <Section title="Environment and configuration">
            <Json value={environment_of(report)} />
          </Section>
        </>
      ) : null}
    </Drawer>
  );
}
