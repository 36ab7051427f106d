// The account's alerts; unread ones can be marked read.
import { Bell, BellDot } from "lucide-react";
import type { Alert } from "../automation";
import { format_date_time } from "../../../widgets/format";

export function AlertList(props: { alerts: Alert[]; loading: boolean; onRead: (id: number | string) => void }) {
  const unread = props.alerts.filter((a) => !a.read).length;
  return (
    <section className="card stack" aria-label="Alerts">
      <div className="row spread">
        <h2 className="section-title">Alerts</h2>
        <span className={unread ? "pill warning" : "pill"}>{props.loading ? "Loading…" : `${unread} unread`}</span>
      </div>
      {!props.loading && props.alerts.length === 0 ? <p className="muted au-empty">No due workflows or alerts.</p> : null}
      <ul className="au-list">
        {props.alerts.map((a) => (
          <li key={a.id} className={a.read ? "au-item read" : "au-item"}>
            {a.read ? <Bell size={18} aria-hidden="true" className="muted" /> : <BellDot size={18} aria-hidden="true" className="au-unread" />}
            <div className="stack tight grow">
              <span className="row">
                <span className="pill">{a.kind || "alert"}</span>
                <span className="au-name">{a.message}</span>
              </span>
              <span className="caption">{format_date_time(a.createdAt)}</span>
            </div>
            {!a.read ? (
              <button type="button" className="btn secondary small" aria-label={`Mark read: ${a.message ?? ""}`} onClick={() => props.onRead(a.id)}>
                Read
              </button>
            ) : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
