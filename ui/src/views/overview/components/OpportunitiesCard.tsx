// The dashboard's OpportunitiesCard (one card of the Overview).
import { useState } from "react";
import { severity } from "../health";
import { type LocalEvidence, type SearchEvidence } from "../load";
import { keywords as group_keywords, position_buckets, type Bucket } from "../search_console";

import { open_analysis, open_research } from "../links";
import { ranked_recommendations } from "./RecommendedActions";
import { count_text } from "../../../lib/text";

export function OpportunitiesCard({ search, evidence, open }: { search: SearchEvidence; evidence: LocalEvidence; open: (id: string) => void }) {
  const [expanded, setExpanded] = useState(false);
  const list = group_keywords(search.keywords, search.previousKeywords);
  const buckets = position_buckets(list);
  const best = ranked_recommendations(evidence).slice(0, 3);
  const pick = (b: Bucket) => open_research(open, { position: { min: b.min, max: b.max, label: b.label } });
  return (
    <section className="card ov-opps" aria-label="SEO opportunities">
      <div className="row spread">
        <h2 className="section-title">SEO opportunities</h2>
        <button type="button" className="btn ghost small" aria-expanded={expanded} onClick={() => setExpanded((e) => !e)}>
          Keyword position distribution
        </button>
      </div>
      {expanded ? (
        <ul className="ov-buckets">
          {buckets.map((b) => (
            <li key={b.label}>
              <button type="button" className="ov-bucket" onClick={() => pick(b)}>
                <span className="ov-bucket-label">{b.label}</span>
                <span className="ov-bucket-track">
                  <span className="ov-bucket-fill" style={{ width: `${list.length ? (100 * b.count) / list.length : 0}%` }} />
                </span>
                <span className="caption">{b.count}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {best.length === 0 ? (
        <p className="muted">Run analysis to rank verified opportunities.</p>
      ) : (
        <ul className="ov-rec-list">
          {best.map(({ r, g, score }) => (
            <li key={r.id} className="row ov-rec">
              <span className="ov-opp">{score}</span>
              <button type="button" className="stack ov-tight grow ov-plain" onClick={() => open_analysis(open, severity(g))}>
                <span className="ov-issue-title">{r.title}</span>
                <span className="caption">
                  {count_text(r.affectedCount, "URL")} · {g.effort} effort
                </span>
              </button>
              <span className="pill">{g.impact}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// ---- Activity ------------------------------------------------------------------------
