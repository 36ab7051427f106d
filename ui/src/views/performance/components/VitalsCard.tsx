// "Core Web Vitals · lab signals": how many tested URLs rate good, needs
// improvement, poor or have no data on LCP and CLS.
import { vitals_shares } from "../figures";
import type { Measurement } from "../measurement";
import { count_text } from "../../../lib/text";

const TONE = { good: "perf-dot ok", needs: "perf-dot warning", poor: "perf-dot critical", none: "perf-dot" } as const;

export function VitalsCard({ latest }: { latest: Measurement[] }) {
  const shares = vitals_shares(latest);
  return (
    <section className="card perf-panel" aria-label="Core Web Vitals · lab signals">
      <h2 className="section-title">Core Web Vitals · lab signals</h2>
      <p className="caption muted">{count_text(latest.length, "URL")} tested</p>
      <ul className="perf-shares">
        {shares.map((s) => (
          <li key={s.rating} className="row">
            <span className={TONE[s.rating]} aria-hidden="true" />
            <span className="grow">{s.label}</span>
            <strong>
              {s.count} ({s.percent}%)
            </strong>
          </li>
        ))}
      </ul>
      <p className="caption muted">LCP and CLS lab thresholds only. This is not a CrUX pass/fail assessment; real-user INP is unavailable.</p>
    </section>
  );
}
