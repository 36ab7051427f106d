// A row of metric cards: each a label, a figure and a line of context.
import type { ReactNode } from "react";
import "./metrics.css";

export interface Metric {
  label: string;
  value: ReactNode;
  detail?: ReactNode;
  tone?: "ok" | "warning" | "critical";
}

export function MetricCards(props: { metrics: Metric[]; label?: string }) {
  return (
    <div className="metric-cards" role="group" aria-label={props.label}>
      {props.metrics.map((m) => (
        <section key={m.label} className="card metric-card" aria-label={m.label}>
          <span className="kicker">{m.label}</span>
          <span className={`figure ${m.tone ?? ""}`}>{m.value}</span>
          {m.detail ? <span className="caption">{m.detail}</span> : null}
        </section>
      ))}
    </div>
  );
}
