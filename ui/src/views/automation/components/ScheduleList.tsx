// The selected project's schedules, each with its delete button.
import { CalendarClock, Trash2 } from "lucide-react";
import { last_run_line, schedule_line, type Schedule } from "../automation";

export function ScheduleList(props: { schedules: Schedule[]; loading: boolean; onDelete: (id: number | string) => void }) {
  return (
    <section className="card stack" aria-label="Schedules">
      <div className="row spread">
        <h2 className="section-title">Schedules</h2>
        <span className="pill">{props.loading ? "Loading…" : props.schedules.length}</span>
      </div>
      {!props.loading && props.schedules.length === 0 ? <p className="muted au-empty">No schedules configured.</p> : null}
      <ul className="au-list">
        {props.schedules.map((s) => (
          <li key={s.id} className="au-item">
            <CalendarClock size={18} aria-hidden="true" className="muted" />
            <div className="stack tight grow">
              <span className="au-name">{s.name || s.action}</span>
              <span className="caption">{schedule_line(s)}</span>
              {s.lastRun ? <span className="caption">{last_run_line(s)}</span> : null}
            </div>
            <button type="button" className="btn ghost small" aria-label={`Delete ${s.name || s.action}`} onClick={() => props.onDelete(s.id)}>
              <Trash2 size={14} aria-hidden="true" />
              Delete
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
