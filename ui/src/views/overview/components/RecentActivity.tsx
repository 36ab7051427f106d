// The dashboard's RecentActivity (one card of the Overview).
import { format_date_time } from "../../../widgets/format";
import { crawl_completed_text, findings_change_text } from "../health";
import { type LocalEvidence } from "../load";

export function RecentActivity({ evidence }: { evidence: LocalEvidence }) {
  const crawls = evidence.crawls.slice(0, 3);
  const reports = evidence.reports.slice(0, 3);
  const runs = evidence.schedules.filter((s) => s.lastRun).slice(0, 2);
  const empty = !crawls.length && !reports.length && !runs.length;
  return (
    <section className="card ov-activity" aria-label="Recent activity">
      <h2 className="section-title">Recent activity</h2>
      {empty ? (
        <p className="muted">
          Activity appears after a crawl or analysis. Site edits and approval history are shown only when captured by a connected workflow.
        </p>
      ) : (
        <ul className="ov-activity-list">
          {crawls.map((c, i) => {
            const after = evidence.crawls[i + 1];
            const s = c.score;
            const cmp = after ? c.change : null;
            return (
              <li key={`crawl-${c.id}`}>
                <span className="ov-issue-title" title={c.coverageNote ?? undefined}>
                  {crawl_completed_text(c.urlCount)}
                  {c.coverageNote ? " · stopped before reaching every URL" : ""}
                </span>
                <span className="caption">{format_date_time(c.createdAt)}</span>
                <span className="caption">
                  Health index {s === null ? "—" : s}/100
                  {cmp ? ` · ${findings_change_text(cmp, ", ")}` : " · no prior crawl for comparison"}
                </span>
              </li>
            );
          })}
          {reports.map((r) => (
            <li key={`report-${r.id}`}>
              <span className="ov-issue-title">{r.name}</span>
              <span className="caption">{format_date_time(r.createdAt)}</span>
              <span className="caption">Report status: {r.status}</span>
            </li>
          ))}
          {runs.map((s) => (
            <li key={`run-${s.id}`}>
              <span className="ov-issue-title">Autopilot schedule triggered</span>
              <span className="caption">{format_date_time(s.lastRun)}</span>
              <span className="caption">Check the corresponding report for execution results.</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
