// Mention and citation rates per run date, two bars a day.
import type { TrendDay } from "../visibility";
import { trend_tooltip } from "../visibility";

export function TrendChart({ days }: { days: TrendDay[] }) {
  return (
    <section className="card stack" aria-label="Mentions and citations by run date">
      <div className="row spread">
        <h2 className="section-title">Mentions and citations by run date</h2>
        <span className="row caption av-legend">
          <i className="av-swatch mention" /> Mention rate <i className="av-swatch cited" /> Citation rate
        </span>
      </div>
      {days.length ? (
        <div className="av-chart" role="list">
          {days.map((d) => (
            <div key={d.date} className="av-day" role="listitem" title={trend_tooltip(d)} aria-label={`${d.date}: ${trend_tooltip(d)}`}>
              <div className="av-bars">
                <span className="av-bar mention" style={{ height: `${Math.max(2, d.mentionRate)}%` }} />
                <span className="av-bar cited" style={{ height: `${Math.max(2, d.citationRate)}%` }} />
              </div>
              <span className="caption">{d.label}</span>
            </div>
          ))}
        </div>
      ) : (
        <p className="caption">Run tracked prompts on multiple dates to build an observed trend.</p>
      )}
    </section>
  );
}
