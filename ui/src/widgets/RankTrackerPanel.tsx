// "Daily rank tracking": the keyword rank trackers of a project with their
// latest position and movement, a form that adds keywords and measures them
// at once, and per-tracker measure and delete buttons. Props in, callbacks
// out; the state comes from hooks/use_rank_trackers:
//
//   const ranks = useRankTrackers(projectId, projectDomain);
//   <RankTrackerPanel {...ranks} defaultDomain={projectDomain} now={Date.now()} />
//
// Props:
//   trackers       the trackers to show (newest first, as the core lists them)
//   loading        true until the first list arrives
//   message        the panel's message line ({text, kind}) or null
//   defaultDomain  the project's domain, used when the domain field is empty
//   adding         true while "Add and check now" runs
//   measuring      the id of the tracker being measured, or null
//   now            the time relative check times are shown against (ms)
//   add(domain, keywords)  answers true when the keywords were added
//   measure(tracker), remove(tracker)
import { count_text } from "../lib/text";
import { useId, useState } from "react";
import { ArrowDown, ArrowUp, Minus, Play, Trash2 } from "lucide-react";
import { position_label, rank_movement, relative_time } from "../analysis/monitoring";
import { LimitedTextArea, MAX_KEYWORD_TEXT } from "./LimitedTextArea";

export interface RankTrackerRow {
  id: number;
  keyword: string;
  domain: string;
  country: string;
  language: string;
  position: number | null;
  previousPosition: number | null;
  rankingUrl: string | null;
  checkedAt: string | null;
}

export interface RankTrackerPanelProps<T extends RankTrackerRow> {
  trackers: T[];
  loading: boolean;
  message: { text: string; kind: "error" | "success" } | null;
  defaultDomain: string;
  adding: boolean;
  measuring: number | null;
  now: number;
  add: (domain: string, keywords: string) => Promise<boolean>;
  measure: (tracker: T) => void;
  remove: (tracker: T) => void;
}

function Movement({ row }: { row: RankTrackerRow }) {
  const movement = rank_movement(row.position, row.previousPosition);
  const Icon = movement.change > 0 ? ArrowUp : movement.change < 0 ? ArrowDown : Minus;
  const tone = movement.change > 0 ? "ok" : movement.change < 0 ? "critical" : "";
  return (
    <span className={`pill ${tone}`}>
      <Icon size={12} aria-hidden="true" />
      {movement.label}
    </span>
  );
}

export function RankTrackerPanel<T extends RankTrackerRow>(props: RankTrackerPanelProps<T>) {
  const [domain, setDomain] = useState("");
  const [keywords, setKeywords] = useState("");
  const id = useId();
  const count = props.trackers.length;

  const submit = async () => {
    if (await props.add(domain, keywords)) setKeywords("");
  };

  return (
    <section className="card rank-panel" aria-label="Daily rank tracking">
      <header className="rank-head">
        <div className="stack">
          <span className="kicker">LOCAL AUTOMATION · DAILY · 1 SERP REQUEST PER KEYWORD</span>
          <h2 className="section-title">Daily rank tracking</h2>
          <p className="muted">Checks TOP 100 while the desktop app is open. Position history stays in local SQLite on this device.</p>
        </div>
        <span className="pill">{count_text(count, "keyword")}</span>
      </header>

      <form
        className="rank-form"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <div className="field">
          <label htmlFor={`${id}-domain`}>Domain</label>
          <input
            id={`${id}-domain`}
            className="input"
            value={domain}
            placeholder={props.defaultDomain || "example.com"}
            onChange={(e) => setDomain(e.target.value)}
          />
        </div>
        <div className="field grow">
          <label htmlFor={`${id}-keywords`}>Keywords</label>
          <LimitedTextArea
            id={`${id}-keywords`}
            className="input"
            rows={1}
            value={keywords}
            limit={MAX_KEYWORD_TEXT}
            what="keyword list"
            spellCheck
            placeholder="One per line, or separated by commas or semicolons"
            onChange={setKeywords}
          />
        </div>
        <button type="submit" className="btn primary" disabled={props.adding}>
          {props.adding ? "Adding…" : "Add and check now"}
        </button>
      </form>

      {props.message ? (
        <p className={`rank-message ${props.message.kind}`} role={props.message.kind === "error" ? "alert" : "status"}>
          {props.message.text}
        </p>
      ) : null}

      {props.loading ? (
        <p className="muted">Loading keywords…</p>
      ) : count === 0 ? (
        <p className="rank-empty muted">Add keywords to start automated daily position history.</p>
      ) : (
        <ul className="rank-list" aria-label="Tracked keywords">
          {props.trackers.map((t) => (
            <li key={t.id} className="rank-row">
              <div className="stack grow rank-text">
                <strong className="rank-keyword">{t.keyword}</strong>
                <span className="caption">
                  {t.domain} · {t.country}/{t.language} · {t.checkedAt ? relative_time(t.checkedAt, props.now) : "Waiting for first check"}
                </span>
              </div>
              <span className="rank-position figure-small" title={t.rankingUrl || undefined}>
                {position_label(t.position)}
              </span>
              <Movement row={t} />
              <button
                type="button"
                className="btn ghost icon small"
                aria-label={`Check ${t.keyword} now`}
                title="Check now"
                disabled={props.measuring === t.id}
                onClick={() => props.measure(t)}
              >
                <Play size={14} aria-hidden="true" />
              </button>
              <button type="button" className="btn ghost icon small danger" aria-label={`Delete ${t.keyword}`} title="Delete" onClick={() => props.remove(t)}>
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
