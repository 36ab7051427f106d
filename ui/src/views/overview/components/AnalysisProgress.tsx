// The complete analysis's line above the cards: its stage (or its error)
// with a bar as wide as its progress, and Cancel while it runs. It follows
// the run itself: a progress step redraws this line alone.
import { useAnalysisView } from "../use_overview";

export function AnalysisProgress({ projectId, onCancel }: { projectId: string; onCancel: () => void }) {
  const analysis = useAnalysisView(projectId);
  if (analysis.error) return <p className="ov-error">{analysis.error}</p>;
  if (!analysis.stage) return null;
  return (
    <section className="card ov-analysis" aria-live="polite">
      <div className="ov-analysis-head">
        <span>{analysis.stage}</span>
        <span className="row">
          <span className="caption">{analysis.progress}%</span>
          {analysis.running ? (
            <button type="button" className="btn ghost small" onClick={onCancel} disabled={analysis.cancelling}>
              Cancel
            </button>
          ) : null}
        </span>
      </div>
      <span
        className="ov-analysis-bar"
        role="progressbar"
        aria-label="Complete SEO analysis"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={analysis.progress}
      >
        <span style={{ width: `${analysis.progress}%` }} />
      </span>
    </section>
  );
}
