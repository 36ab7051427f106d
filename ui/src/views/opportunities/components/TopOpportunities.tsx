// The three highest-scoring opportunities, each with a way into the SERP form.
import { count_text } from "../../../lib/text";
import { TOP_LABELS, top_opportunities, type OpportunityRow } from "../research";

export function TopOpportunities(props: { rows: OpportunityRow[]; onImprove: (query: string) => void }) {
  const top = top_opportunities(props.rows);
  if (!top.length) return null;
  return (
    <div className="research-top" role="group" aria-label="Top opportunities">
      {top.map((r, i) => (
        <article key={`${r.query}|${r.page}`} className="card stack tight research-top-card">
          <span className="kicker">{TOP_LABELS[i]}</span>
          <h3 className="section-title">
            {r.action} for “{r.query}”
          </h3>
          <span className="caption">
            Position {r.position.toFixed(1)} · {count_text(r.impressions, "impression")} · score {r.score}
          </span>
          <button type="button" className="btn secondary small" onClick={() => props.onImprove(r.query)}>
            Improve now
          </button>
        </article>
      ))}
    </div>
  );
}
