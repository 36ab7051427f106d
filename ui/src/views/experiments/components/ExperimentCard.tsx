// One experiment: its page and release, the baseline against the latest
// window, and its actions.
import { ArrowDownRight, ArrowUpRight, Trash2 } from "lucide-react";
import { format_date_time } from "../../../widgets/format";
import { change_text, ctr_text, measure_label, type Experiment } from "../experiments";

function Change(props: { baseline: number; latest: number }) {
  const change = change_text(props.baseline, props.latest);
  const Icon = change.direction === "down" ? ArrowDownRight : ArrowUpRight;
  return (
    <span className={`exp-change ${change.direction}`}>
      {change.direction === "flat" ? null : <Icon size={12} aria-hidden="true" />}
      {change.text}
    </span>
  );
}

export function ExperimentCard(props: { experiment: Experiment; measuring: boolean; busy: boolean; onMeasure: () => void; onDelete: () => void }) {
  const e = props.experiment;
  const latest = e.latest ?? null;
  const rows: { label: string; before: string; after: string; change?: [number, number] }[] = [
    {
      label: "Clicks",
      before: String(e.baseline.clicks),
      after: latest ? String(latest.clicks) : "—",
      change: latest ? [e.baseline.clicks, latest.clicks] : undefined,
    },
    {
      label: "Impressions",
      before: String(e.baseline.impressions),
      after: latest ? String(latest.impressions) : "—",
      change: latest ? [e.baseline.impressions, latest.impressions] : undefined,
    },
    { label: "Position", before: e.baseline.position.toFixed(1), after: latest ? latest.position.toFixed(1) : "—" },
    { label: "CTR", before: ctr_text(e.baseline.ctr), after: latest ? ctr_text(latest.ctr) : "—" },
  ];
  if (e.ga4Baseline) {
    const b = e.ga4Baseline;
    const l = e.ga4Latest ?? null;
    rows.push(
      { label: "Sessions", before: String(b.sessions), after: l ? String(l.sessions) : "—", change: l ? [b.sessions, l.sessions] : undefined },
      { label: "Engaged sessions", before: String(b.engagedSessions), after: l ? String(l.engagedSessions) : "—" },
      { label: "Conversions", before: String(b.conversions), after: l ? String(l.conversions) : "—" },
    );
  }
  return (
    <article className="card stack exp-card" aria-label={`Experiment ${e.url}`}>
      <div className="row">
        <div className="stack tight grow">
          <strong className="truncate">{e.url}</strong>
          <span className="caption">
            Released {e.releaseDate}
            {e.lastMeasured ? ` · measured ${format_date_time(e.lastMeasured)}` : " · not measured yet"}
          </span>
          {e.note ? <span className="caption">{e.note}</span> : null}
        </div>
        <button type="button" className="btn secondary small" disabled={props.busy} onClick={props.onMeasure}>
          {measure_label(props.measuring, Boolean(e.lastMeasured))}
        </button>
        <button type="button" className="btn ghost small danger" aria-label={`Delete experiment ${e.url}`} onClick={props.onDelete}>
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
      <table className="table exp-table">
        <thead>
          <tr>
            <th>Metric</th>
            <th className="num">Baseline</th>
            <th className="num">Post-release</th>
            <th className="num">Change</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.label}>
              <td>{r.label}</td>
              <td className="num">{r.before}</td>
              <td className="num">{r.after}</td>
              <td className="num">{r.change ? <Change baseline={r.change[0]} latest={r.change[1]} /> : r.after === "—" ? "" : `${r.before} → ${r.after}`}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </article>
  );
}
