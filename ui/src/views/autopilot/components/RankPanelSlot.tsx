// MERGE POINT: the rank-tracker panel (widgets/RankTrackerPanel.tsx with
// hooks/useRankTrackers.ts) replaces this card, given the project's domain as
// its default. Until then the card says where rank tracking lives.
import { TrendingUp } from "lucide-react";

export function RankPanelSlot(props: { domain: string }) {
  return (
    <section className="card stack ap-rank-slot" aria-label="Rank trackers">
      <div className="row spread">
        <h2 className="section-title">Rank trackers</h2>
        <TrendingUp size={18} aria-hidden="true" className="muted" />
      </div>
      <p className="muted">Keyword positions for {props.domain || "the project's domain"} are tracked in the Monitoring view.</p>
    </section>
  );
}
