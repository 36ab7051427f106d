// The action plan of an Autopilot report: its findings, each with its
// evidence, URLs and (with briefs on) the implementation brief. All texts
// come from the report and are shown as text.
import { ArrowUpRight, X } from "lucide-react";
import { count_text } from "../../../lib/text";
import { BRIEF_TEXT, MAX_PLAN_URLS, evidence_view, finding_url_count, plan_heading, type Finding } from "../autopilot";

export function ActionPlan(props: {
  name: string;
  findings: Finding[];
  summary: string;
  briefs: boolean;
  onClose: () => void;
  onOpen: (view: string) => void;
}) {
  return (
    <section className="card stack ap-plan" aria-label="Action plan">
      <div className="row spread">
        <div className="stack tight">
          <span className="kicker">{props.name}</span>
          <h2 className="section-title">{plan_heading(props.findings.length)}</h2>
          <span className="caption">{props.summary}</span>
        </div>
        <button type="button" className="btn ghost icon" aria-label="Close action plan" onClick={props.onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <ol className="ap-findings">
        {props.findings.map((f, i) => (
          <li key={`${f.id}-${i}`} className="ap-finding">
            <span className="ap-number">{i + 1}</span>
            <div className="stack grow ap-finding-body">
              <div className="row spread">
                <span className="ap-name">{f.title}</span>
                <button type="button" className="btn ghost small" onClick={() => props.onOpen(evidence_view(f.analyzer))}>
                  Open evidence
                  <ArrowUpRight size={14} aria-hidden="true" />
                </button>
              </div>
              {f.detail ? <p>{f.detail}</p> : null}
              <div className="row wrap ap-facts">
                <span className="pill">{f.analyzer || "analyzer"}</span>
                <span className="caption">{count_text(finding_url_count(f), "URL")}</span>
                <span className="caption">Confidence: {f.confidence || "—"}</span>
                <span className="caption">Effort: {f.effort || "—"}</span>
                <span className="caption">Priority: {f.priority || "—"}</span>
              </div>
              {f.evidence.length ? (
                <ul className="ap-evidence">
                  {f.evidence.map((e, j) => (
                    <li key={j}>{e}</li>
                  ))}
                </ul>
              ) : null}
              {f.urls.length ? (
                <ul className="ap-urls">
                  {f.urls.slice(0, MAX_PLAN_URLS).map((u, j) => (
                    <li key={j} className="truncate" title={u}>
                      {u}
                    </li>
                  ))}
                </ul>
              ) : null}
              {props.briefs ? <p className="caption">Implementation brief: {BRIEF_TEXT}</p> : null}
            </div>
          </li>
        ))}
      </ol>
    </section>
  );
}
