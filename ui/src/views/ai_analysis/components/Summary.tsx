// The live-crawl banner and the four figures above the backlog.
import { count_text } from "../../../lib/text";

export function LiveBanner({ rows, state }: { rows: number; state: string }) {
  return (
    <div className="aa-banner" role="status">
      <strong>Analyzing the current crawl snapshot</strong>
      <span className="muted">
        {count_text(rows, "collected URL")} · crawl {state}. Results are partial and will update after reopening this view or when the crawl finishes.
      </span>
    </div>
  );
}

export function Figures(props: { technicalScore: number; active: number; fixedSinceBaseline: number; newGroups: number }) {
  return (
    <div className="aa-figures">
      <Figure label="technical score" value={props.technicalScore} />
      <Figure label="active issue groups" value={props.active} />
      <Figure label="fixed since baseline" value={props.fixedSinceBaseline} />
      <Figure label="new issue groups" value={props.newGroups} />
    </div>
  );
}

function Figure({ label, value }: { label: string; value: number }) {
  return (
    <div className="card aa-figure">
      <span className="figure">{value}</span>
      <span className="caption">{label}</span>
    </div>
  );
}
