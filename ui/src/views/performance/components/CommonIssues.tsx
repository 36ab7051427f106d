// "Most common issues", "Evidence-based recommendations" and "Saved tests".
import { common_issues } from "../figures";
import { format_metric, path_of, type Measurement } from "../measurement";
import { count_text } from "../../../lib/text";

export function CommonIssues(props: { latest: Measurement[]; saved: Measurement[]; onInspect: (r: Measurement) => void }) {
  const issues = common_issues(props.latest);
  const first_of = (urls: string[]) => props.latest.find((r) => r.url === urls[0]);
  return (
    <div className="perf-columns">
      <section className="card perf-panel" aria-label="Most common issues">
        <h2 className="section-title">Most common issues</h2>
        {issues.length === 0 ? (
          <p className="muted perf-empty">No failing audits in the latest tests.</p>
        ) : (
          <ul className="perf-list">
            {issues.slice(0, 5).map((i) => (
              <li key={i.insight.id}>
                <strong>{i.insight.title}</strong>
                <span className="caption muted">
                  {count_text(i.urls.length, "page")} · <span className={i.impact === "High" ? "perf-down" : "perf-warn"}>{i.impact} impact</span>
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
      <section className="card perf-panel" aria-label="Evidence-based recommendations">
        <h2 className="section-title">Evidence-based recommendations</h2>
        {issues.length === 0 ? (
          <p className="muted perf-empty">Recommendations appear once a test finds failing audits.</p>
        ) : (
          <ul className="perf-list">
            {issues.slice(0, 4).map((i) => {
              const record = first_of(i.urls);
              return (
                <li key={i.insight.id}>
                  <strong>{i.insight.title}</strong>
                  <span className="caption muted perf-clamp" title={i.insight.description}>
                    {i.insight.description}
                  </span>
                  {i.insight.savingsMs !== null ? (
                    <span className="caption">
                      Lighthouse estimated LCP savings: {Math.round(i.insight.savingsMs)} ms · estimate, not a guaranteed improvement.
                    </span>
                  ) : null}
                  {record ? (
                    <button type="button" className="btn small ghost perf-link" onClick={() => props.onInspect(record)}>
                      Inspect source audit
                    </button>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
      </section>
      <section className="card perf-panel" aria-label="Saved tests">
        <h2 className="section-title">Saved tests</h2>
        {props.saved.length === 0 ? (
          <p className="muted perf-empty">No saved tests for this device yet.</p>
        ) : (
          <ul className="perf-list">
            {props.saved.slice(0, 8).map((r) => (
              <li key={r.reportId}>
                <button type="button" className="perf-saved" onClick={() => props.onInspect(r)} title={r.url}>
                  <span className="grow perf-url">{path_of(r.url)}</span>
                  <strong>{format_metric("performance", r.performance)}</strong>
                  <span className="caption muted">{new Date(r.runAt).toLocaleString()}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
