// The optimization queue: recommendations waiting for a person's decision,
// then publication and the two measurements.
import { ClipboardCheck } from "lucide-react";
import { MAX_QUEUE, can_measure, queue_metrics, rec_url, type Recommendation } from "../autopilot";

const STATUS_PILL: Record<string, string> = {
  pending: "pill warning",
  approved: "pill opportunity",
  published: "pill ok",
  measuring: "pill ok",
  complete: "pill ok",
};

export function ApprovalQueue(props: {
  recommendations: Recommendation[];
  busy: boolean;
  now: Date;
  onReview: (rec: Recommendation, decision: "approve" | "reject") => void;
  onPublish: (rec: Recommendation) => void;
  onMeasure: (rec: Recommendation) => void;
  onDraft: () => void;
}) {
  const shown = props.recommendations.slice(0, MAX_QUEUE);
  const pending = props.recommendations.filter((r) => r.status === "pending").length;
  return (
    <section className="card stack" aria-label="Optimization queue">
      <div className="row spread">
        <div className="row">
          <ClipboardCheck size={18} aria-hidden="true" className="muted" />
          <h2 className="section-title">Optimization queue</h2>
        </div>
        <span className={pending ? "pill warning" : "pill"}>{pending} pending</span>
      </div>
      {shown.length === 0 ? <p className="muted">No recommendations yet. Scheduled audits with Search Console data propose them here for review.</p> : null}
      <ul className="ap-list">
        {shown.map((rec) => (
          <li key={rec.id} className="ap-item ap-rec" aria-label={rec.title || rec.query}>
            <div className="stack tight grow">
              <span className="row">
                <span className={STATUS_PILL[rec.status ?? ""] ?? "pill"}>{rec.status || "pending"}</span>
                <span className="pill">{[rec.kind, rec.family].filter(Boolean).join(" · ")}</span>
                <span className="ap-name">{rec.title}</span>
              </span>
              <span className="caption">
                {rec.query ? `“${rec.query}” · ` : ""}
                {queue_metrics(rec)}
              </span>
              {rec_url(rec) ? (
                <span className="caption truncate" title={rec_url(rec)}>
                  {rec_url(rec)}
                </span>
              ) : null}
            </div>
            <div className="row">
              {rec.status === "pending" ? (
                <>
                  <button type="button" className="btn ghost small" disabled={props.busy} onClick={() => props.onReview(rec, "reject")}>
                    Reject
                  </button>
                  <button type="button" className="btn primary small" disabled={props.busy} onClick={() => props.onReview(rec, "approve")}>
                    Approve
                  </button>
                </>
              ) : null}
              {rec.status === "approved" ? (
                <>
                  <button type="button" className="btn ghost small" onClick={props.onDraft}>
                    Review draft
                  </button>
                  <button type="button" className="btn primary small" disabled={props.busy} onClick={() => props.onPublish(rec)}>
                    Publish as draft
                  </button>
                </>
              ) : null}
              {can_measure(rec, props.now) ? (
                <button type="button" className="btn secondary small" disabled={props.busy} onClick={() => props.onMeasure(rec)}>
                  Measure outcome
                </button>
              ) : null}
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
