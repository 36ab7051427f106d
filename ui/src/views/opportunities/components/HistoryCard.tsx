// The saved searches, newest first, with Open and Compare, and the
// comparison of a saved search with the one on display.
import { hostOf } from "../../../analysis/page_insight";
import { format_date_time } from "../../../widgets/format";
import { compare_serp, position_text, type HistoryEntry, type SerpReply } from "../research";

export function HistoryCard(props: {
  history: HistoryEntry[];
  shownId: string | null;
  serp: SerpReply | null;
  onOpen: (entry: HistoryEntry) => void;
  onCompare: (entry: HistoryEntry) => void;
}) {
  return (
    <section className="card stack research-history" aria-label="SERP history">
      <h2 className="section-title">SERP history</h2>
      {props.history.length === 0 ? <p className="caption">Analyzed searches appear here.</p> : null}
      <ul className="research-history-list">
        {props.history.map((entry) => (
          <li key={entry.id} className="row">
            <div className="stack tight grow">
              <strong className="truncate">{entry.query}</strong>
              <span className="caption">
                {format_date_time(entry.searchedAt)}
                {entry.trackedDomain ? ` · ${entry.trackedDomain}` : ""}
              </span>
            </div>
            <button type="button" className="btn ghost small" aria-label={`Open ${entry.query}`} onClick={() => props.onOpen(entry)}>
              Open
            </button>
            <button
              type="button"
              className="btn ghost small"
              aria-label={`Compare ${entry.query}`}
              disabled={!props.serp || entry.id === props.shownId}
              onClick={() => props.onCompare(entry)}
            >
              Compare
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function Comparison(props: { current: SerpReply; saved: HistoryEntry; domain: string; onClose: () => void }) {
  const domain = props.domain || props.saved.trackedDomain;
  const result = compare_serp(props.current, props.saved.data, domain);
  const list = (items: { link: string; position: number }[]) =>
    items.length ? (
      <ul className="research-compare-list">
        {items.map((r) => (
          <li key={r.link} className="truncate">
            #{r.position} {hostOf(r.link) || r.link}
          </li>
        ))}
      </ul>
    ) : (
      <p className="caption">None</p>
    );
  return (
    <section className="card stack" aria-label="SERP comparison">
      <div className="row">
        <h2 className="section-title grow">
          Compared with “{props.saved.query}” of {format_date_time(props.saved.searchedAt)}
        </h2>
        <button type="button" className="btn ghost small" onClick={props.onClose}>
          Close
        </button>
      </div>
      <div className="research-stats">
        <div>
          <span className="caption">Shared URLs</span>
          <strong className="figure-small">{result.shared}/20</strong>
        </div>
        <div>
          <span className="caption">Domain then</span>
          <strong className="figure-small">{position_text(result.savedPosition)}</strong>
        </div>
        <div>
          <span className="caption">Domain now</span>
          <strong className="figure-small">{position_text(result.currentPosition)}</strong>
        </div>
      </div>
      <div className="research-two">
        <div className="stack tight">
          <h3 className="section-title">Entered</h3>
          {list(result.entered)}
        </div>
        <div className="stack tight">
          <h3 className="section-title">Dropped</h3>
          {list(result.dropped)}
        </div>
      </div>
    </section>
  );
}
