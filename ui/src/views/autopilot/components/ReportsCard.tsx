// Past Autopilot reports (each opens as an action plan) and, while no plan
// is open, the history of scheduled runs with their export.
import { Download, FileSearch, History } from "lucide-react";
import { format_date_time } from "../../../widgets/format";
import { run_history, type ReportLike as StoredReport } from "../autopilot";

export function PastReports(props: { reports: StoredReport[]; onOpen: (report: StoredReport) => void }) {
  return (
    <section className="card stack" aria-label="Past reports">
      <div className="row spread">
        <h2 className="section-title">Past reports</h2>
        <span className="pill">{props.reports.length}</span>
      </div>
      {props.reports.length === 0 ? <p className="muted">No Autopilot reports yet. The first scheduled audit creates one.</p> : null}
      <ul className="ap-list">
        {props.reports.map((r) => (
          <li key={r.id} className="ap-item">
            <FileSearch size={16} aria-hidden="true" className="muted" />
            <div className="stack tight grow">
              <span className="ap-name">{r.name}</span>
              <span className="caption">{format_date_time(r.createdAt)}</span>
            </div>
            <button type="button" className="btn ghost small" aria-label={`Open action plan: ${r.name}`} onClick={() => props.onOpen(r)}>
              Open action plan
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function RunHistory(props: { reports: StoredReport[]; onExport: (report: StoredReport) => void }) {
  const runs = run_history(props.reports);
  return (
    <section className="card stack" aria-label="Run history">
      <div className="row spread">
        <h2 className="section-title">Run history</h2>
        <History size={18} aria-hidden="true" className="muted" />
      </div>
      {runs.length === 0 ? <p className="muted">No scheduled runs yet.</p> : null}
      <ul className="ap-list">
        {runs.map(({ report, label }) => (
          <li key={report.id} className="ap-item">
            <span className="pill ok">Completed</span>
            <div className="stack tight grow">
              <span className="ap-name">{label}</span>
              <span className="caption">{format_date_time(report.createdAt)}</span>
            </div>
            <button type="button" className="btn secondary small" aria-label={`Export report: ${label}`} onClick={() => props.onExport(report)}>
              <Download size={14} aria-hidden="true" />
              Export report
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
