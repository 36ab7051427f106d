// The two dialogs of AI Analysis: the fix example of a group and the live
// retest of its URLs.
import type { ExportFormat } from "../../../lib/export_files";
import { ExportMenu } from "../../../widgets/ExportMenu";
import { count_text } from "../../../lib/text";
import { Modal } from "../../../widgets/Modal";
import { example_snippet, type IssueGroup } from "../issue_engine";
import type { RetestResult } from "../retest";

export interface RetestState {
  group: IssueGroup;
  results: RetestResult[];
  checked: number;
  total: number;
  notFixed: boolean;
  running: boolean;
}

const kind = (g: IssueGroup) => g.issueClass || "SEO";
const name = (g: IssueGroup) => g.issueType || g.title;

export function FixDialog(props: { group: IssueGroup; onClose: () => void; onExport: (f: ExportFormat) => void; onOpenPages: () => void }) {
  const g = props.group;
  return (
    <Modal
      title={name(g)}
      onClose={props.onClose}
      footer={
        <>
          <ExportMenu label="Export guide" onExport={props.onExport} />
          <button type="button" className="btn primary" onClick={props.onOpenPages}>
            Open affected pages
          </button>
        </>
      }
    >
      <div className="stack aa-dialog">
        <span className="kicker">FIX EXAMPLE · {kind(g)}</span>
        <span className="muted">{count_text(g.count, "affected page")}</span>
        <div className="aa-dialog-figures">
          <div>
            <span className="caption">Affected pages</span>
            <strong>{g.count}</strong>
          </div>
          <div>
            <span className="caption">Impact</span>
            <strong>{g.impact}</strong>
          </div>
          <div>
            <span className="caption">Fix type</span>
            <strong>{g.fixability || "Assisted"}</strong>
          </div>
        </div>
        <span className="section-title">Example implementation</span>
        <pre className="aa-snippet">{example_snippet(g)}</pre>
        <p className="caption">
          <strong>Validate:</strong> apply the change to a representative affected URL, re-run the crawl, and confirm the issue disappears before rolling it out
          broadly.
        </p>
      </div>
    </Modal>
  );
}

export function RetestDialog(props: { state: RetestState; onClose: () => void; onRunAgain: () => void }) {
  const { group: g, results, checked, total, notFixed, running } = props.state;
  const count = (status: RetestResult["status"]) => results.filter((r) => r.status === status).length;
  return (
    <Modal
      title={name(g)}
      onClose={() => {
        if (!running) props.onClose();
      }}
      footer={
        running ? undefined : (
          <>
            <button type="button" className="btn secondary" onClick={props.onClose}>
              Close
            </button>
            <button type="button" className="btn primary" onClick={props.onRunAgain}>
              Run again
            </button>
          </>
        )
      }
    >
      <div className="stack aa-dialog" aria-busy={running}>
        <span className="kicker">LIVE URL RETEST · {kind(g)}</span>
        <span className="muted">Fresh crawl verification for {count_text(total, "affected URL")}.</span>
        <div className="aa-dialog-figures">
          <div>
            <span className="caption">Fixed</span>
            <strong data-testid="retest-fixed">{count("Fixed")}</strong>
          </div>
          <div>
            <span className="caption">Still detected</span>
            <strong>{count("Still detected")}</strong>
          </div>
          <div>
            <span className="caption">Check failed</span>
            <strong>{count("Check failed")}</strong>
          </div>
        </div>
        {notFixed ? (
          <div className="aa-banner critical" role="status">
            <strong>Not fixed globally</strong>
            <span className="muted">Recheck stopped after the first URL where the issue is still detected.</span>
          </div>
        ) : null}
        {running ? (
          <div className="stack aa-progress-block">
            <span>
              Checking {checked} of {total}…
            </span>
            <span className="aa-progress" role="progressbar" aria-valuemin={0} aria-valuemax={total} aria-valuenow={checked}>
              <span style={{ width: `${total ? (100 * checked) / total : 0}%` }} />
            </span>
            {results.length === 0 ? <span className="caption">Checking URLs one by one until the first confirmed failure…</span> : null}
          </div>
        ) : null}
        <ul className="aa-results">
          {results.map((r, i) => (
            <li key={`${i}-${r.url}`}>
              <span className={`pill ${r.status === "Fixed" ? "ok" : r.status === "Still detected" ? "critical" : "warning"}`}>{r.status}</span>
              <span className="aa-result-url" title={r.url}>
                {r.url}
              </span>
              <span className="caption">
                {r.httpStatus !== null ? `HTTP ${r.httpStatus} · ` : ""}
                {r.evidence}
              </span>
            </li>
          ))}
        </ul>
      </div>
    </Modal>
  );
}
