// The five headline cards: overall status, active monitors, uptime, open
// incidents and the last check, each with its bar strip.
import { count_text } from "../../../lib/text";
import type { ReactNode } from "react";
import { Activity, AlertTriangle, Clock, Gauge, ShieldCheck } from "lucide-react";
import type { Bar, Figures } from "../monitoring";
import { Bars } from "./Bars";

function Card(props: { label: string; icon: ReactNode; value: string; note: string; bars: Bar[]; tone?: string }) {
  return (
    <section className={`card mon-stat ${props.tone ?? ""}`} aria-label={props.label}>
      <div className="row mon-stat-head">
        {props.icon}
        <span className="kicker">{props.label}</span>
      </div>
      <strong className="mon-stat-value">{props.value}</strong>
      <span className="caption">{props.note}</span>
      <Bars bars={props.bars} label={props.label} />
    </section>
  );
}

export function StatusCards({ figures, uptimeBars, healthBars }: { figures: Figures; uptimeBars: Bar[]; healthBars: Bar[] }) {
  const attention = figures.incidents > 0;
  return (
    <div className="mon-stats">
      <Card
        label="Overall status"
        icon={<ShieldCheck size={16} aria-hidden="true" />}
        value={figures.overall}
        note={count_text(figures.snapshots, "observed snapshot")}
        bars={uptimeBars}
        tone={attention ? "warning" : figures.active ? "ok" : ""}
      />
      <Card
        label="Active monitors"
        icon={<Activity size={16} aria-hidden="true" />}
        value={String(figures.active)}
        note={`${figures.healthy} of ${figures.active} healthy`}
        bars={healthBars}
      />
      <Card label="Uptime" icon={<Gauge size={16} aria-hidden="true" />} value={figures.uptime} note="Observed snapshots" bars={uptimeBars} />
      <Card
        label="Open incidents"
        icon={<AlertTriangle size={16} aria-hidden="true" />}
        value={String(figures.incidents)}
        note={attention ? "Action required" : "No action required"}
        bars={uptimeBars}
        tone={attention ? "critical" : ""}
      />
      <Card label="Last check" icon={<Clock size={16} aria-hidden="true" />} value={figures.lastCheck} note="Newest snapshot" bars={uptimeBars} />
    </div>
  );
}
