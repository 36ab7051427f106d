// The column beside the chart: recent activity, alert delivery per channel
// and the evidence counts.
import { count_text } from "../../../lib/text";
import { Bell, CheckCircle2, FileClock, XCircle } from "lucide-react";
import { relative_time } from "../../../analysis/monitoring";
import type { Activity } from "../monitoring";

export function RecentActivity({ items, now }: { items: Activity[]; now: number }) {
  return (
    <section className="card mon-side" aria-label="Recent activity">
      <h2 className="section-title">Recent activity</h2>
      {items.length === 0 ? (
        <p className="muted">No activity yet.</p>
      ) : (
        <ul className="mon-activity">
          {items.map((item) => (
            <li key={item.id} className={item.bad ? "bad" : "good"}>
              {item.bad ? <XCircle size={16} aria-hidden="true" /> : <CheckCircle2 size={16} aria-hidden="true" />}
              <div className="stack grow">
                <span>{item.title}</span>
                <span className="caption">
                  {item.monitor ? `${item.monitor} · ` : ""}
                  {relative_time(item.at, now)}
                </span>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function AlertDelivery({ channels }: { channels: { id: string; label: string; enabled: boolean }[] }) {
  return (
    <section className="card mon-side" aria-label="Alert delivery">
      <div className="row spread">
        <h2 className="section-title">Alert delivery</h2>
        <button type="button" className="btn ghost small">
          <Bell size={14} aria-hidden="true" />
          Alert settings
        </button>
      </div>
      <ul className="mon-channels">
        {channels.map((c) => (
          <li key={c.id} title="No external delivery evidence yet">
            <span>{c.label}</span>
            <span className={c.enabled ? "pill ok" : "pill"}>{c.enabled ? "Enabled" : "Not configured"}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function Evidence({ snapshots, incidents }: { snapshots: number; incidents: number }) {
  return (
    <section className="card mon-side" aria-label="Evidence & incidents">
      <h2 className="section-title">Evidence &amp; incidents</h2>
      <div className="row mon-evidence">
        <FileClock size={16} aria-hidden="true" />
        <span>{count_text(snapshots, "evidence snapshot")}</span>
      </div>
      <div className="row mon-evidence">
        <XCircle size={16} aria-hidden="true" />
        <span>{count_text(incidents, "unresolved incident")}</span>
      </div>
    </section>
  );
}
