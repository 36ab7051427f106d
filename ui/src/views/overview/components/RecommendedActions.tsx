// The dashboard's RecommendedActions (one card of the Overview).
import { useState } from "react";
import { opportunity_score, severity } from "../health";
import { type LocalEvidence } from "../load";

import { open_analysis } from "../links";
import { count_text } from "../../../lib/text";

// Recommendations of listed groups, by the group's opportunity score.
export function ranked_recommendations(evidence: LocalEvidence) {
  const groups = new Map((evidence.crawls[0]?.issueGroups ?? []).map((g) => [g.id, g]));
  return evidence.recommendations
    .filter((r) => groups.has(r.sourceIssueId))
    .map((r) => ({ r, g: groups.get(r.sourceIssueId)!, score: opportunity_score(groups.get(r.sourceIssueId)!) }))
    .sort((a, b) => b.score - a.score);
}

export function RecommendedActions({ evidence, open }: { evidence: LocalEvidence; open: (id: string) => void }) {
  const [review, setReview] = useState<number | null>(null);
  const ranked = ranked_recommendations(evidence).slice(0, 4);
  return (
    <section className="card ov-recs" aria-label="AI recommended actions">
      <div className="stack ov-tight">
        <h2 className="section-title">AI recommended actions</h2>
        <span className="caption">Review suggestions before applying changes. No CMS changes are made here.</span>
      </div>
      {ranked.length === 0 ? (
        <p className="muted">Run analysis to prepare evidence-based recommendations.</p>
      ) : (
        <ul className="ov-rec-list">
          {ranked.map(({ r, g, score }) => (
            <li key={r.id} className="ov-rec">
              <div className="row">
                <span className="ov-opp" title="50% impact + 30% confidence + 20% ease of implementation">
                  {score}
                </span>
                <div className="stack ov-tight grow">
                  <span className="ov-issue-title">{r.action || r.title}</span>
                  <span className="caption">
                    {count_text(r.affectedCount, "URL")} · {g.impact} impact · {g.effort} effort
                  </span>
                </div>
                <button type="button" className="btn ghost small" aria-expanded={review === r.id} onClick={() => setReview(review === r.id ? null : r.id)}>
                  Review
                </button>
              </div>
              {review === r.id ? (
                <div className="ov-issue-detail">
                  <p>{r.action}</p>
                  <p className="muted">{r.rationale || g.detail}</p>
                  <p className="caption">
                    Confidence: {g.confidence} · Review risk:{" "}
                    {g.fixability === "Manual" ? "Manual implementation required" : "Validate suggestions before publishing"}. Time savings and ranking impact
                    have not been measured.
                  </p>
                  <button type="button" className="btn secondary small" onClick={() => open_analysis(open, severity(g))}>
                    Open evidence and review
                  </button>
                </div>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      <p className="caption">Opportunity score: 50% observed impact, 30% confidence, 20% ease. A prioritization estimate, not a traffic forecast.</p>
    </section>
  );
}

// ---- Keywords and opportunities ---------------------------------------------------------
