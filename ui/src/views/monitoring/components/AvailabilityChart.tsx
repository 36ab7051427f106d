// "Availability & response time": two lines over the latest checks, each
// scaled between its own bounds.
import { count_text } from "../../../lib/text";
import type { Chart } from "../monitoring";
import { format_stored_time } from "../../../analysis/stored_time";

const W = 640;
const H = 180;
const PAD = 8;

function path(given: number[]): string {
  const values = given.length === 1 ? [given[0], given[0]] : given; // one check: a level line
  const step = values.length > 1 ? (W - 2 * PAD) / (values.length - 1) : 0;
  return values.map((v, i) => `${i ? "L" : "M"}${(PAD + i * step).toFixed(1)},${(H - PAD - v * (H - 2 * PAD)).toFixed(1)}`).join(" ");
}

export function AvailabilityChart({ chart }: { chart: Chart | null }) {
  return (
    <section className="card mon-chart" aria-label="Availability & response time">
      <div className="row spread">
        <h2 className="section-title">Availability &amp; response time</h2>
        {chart ? <span className="caption">Latest {count_text(chart.count, "check")}</span> : null}
      </div>
      {chart ? (
        <>
          <svg
            viewBox={`0 0 ${W} ${H}`}
            preserveAspectRatio="none"
            className="mon-chart-svg"
            role="img"
            aria-label={`Availability and response time of the latest ${count_text(chart.count, "check")}`}
          >
            <line x1={PAD} x2={W - PAD} y1={H - PAD} y2={H - PAD} className="mon-axis" />
            <path d={path(chart.response)} className="mon-line response" />
            <path d={path(chart.availability)} className="mon-line availability" />
          </svg>
          <div className="row spread caption">
            <span>{format_stored_time(chart.first)}</span>
            <span className="row mon-legend">
              <span className="mon-key availability" aria-hidden="true" />
              Uptime (%) · Response time (ms)
              <span className="mon-key response" aria-hidden="true" />
            </span>
            <span>{format_stored_time(chart.last)}</span>
          </div>
        </>
      ) : (
        <p className="muted mon-chart-empty">Monitoring history will appear after the first check.</p>
      )}
    </section>
  );
}
