// The Search Console performance chart (one metric and one scale at a time)
// and the small line of each card. SVG only; values come from the gateway and
// are drawn as numbers, never as markup.
import { useState } from "react";
import { day_value, guide_values, scale_max, vertical_guides, type Day, type Metric } from "./search_console";

const W = 720;
const H = 220;
const PAD = { left: 48, right: 12, top: 12, bottom: 24 };

function points(days: readonly Day[], metric: Metric, max: number, count: number): (readonly [number, number] | null)[] {
  const inner_w = W - PAD.left - PAD.right;
  const inner_h = H - PAD.top - PAD.bottom;
  return days.map((d, i) => {
    const v = day_value(d, metric);
    if (v === null) return null;
    const x = PAD.left + (count > 1 ? (i * inner_w) / (count - 1) : inner_w / 2);
    // Position: 0 at the top; every other metric: 0 at the bottom.
    const y = metric === "position" ? PAD.top + (v / max) * inner_h : PAD.top + inner_h - (v / max) * inner_h;
    return [x, y] as const;
  });
}

// Path through the points; a missing point breaks the line.
function line_path(pts: (readonly [number, number] | null)[]): string {
  let d = "";
  let pen = false;
  for (const p of pts) {
    if (!p) {
      pen = false;
      continue;
    }
    d += `${pen ? "L" : "M"}${p[0].toFixed(1)},${p[1].toFixed(1)}`;
    pen = true;
  }
  return d;
}

const fmt = (v: number | null) => (v === null ? "No observations" : v.toFixed(2));
const METRIC_NAME: Record<Metric, string> = { impressions: "Impressions", clicks: "Clicks", ctr: "CTR", position: "Position" };

export function PerformanceChart(props: { current: Day[]; previous: Day[]; metric: Metric; compare: boolean }) {
  const { current, previous, metric, compare } = props;
  const [focus, setFocus] = useState<number | null>(null);
  if (!current.length) return <p className="muted ov-chart-empty">No daily Search Console data for this period.</p>;
  const values = [...current, ...(compare ? previous : [])].map((d) => day_value(d, metric));
  const max = scale_max(metric, values);
  const count = current.length;
  const now = points(current, metric, max, count);
  const before = compare ? points(previous.slice(0, count), metric, max, count) : [];
  const inner_h = H - PAD.top - PAD.bottom;
  const base_y = PAD.top + inner_h;
  const area =
    metric !== "position" && now.every(Boolean) ? `${line_path(now)}L${now[now.length - 1]![0].toFixed(1)},${base_y}L${now[0]![0].toFixed(1)},${base_y}Z` : "";
  const step = count > 1 ? (W - PAD.left - PAD.right) / (count - 1) : W;
  const shown = focus === null ? null : current[focus];
  const prior = focus === null ? undefined : previous[focus];
  return (
    <div className="ov-chart">
      <svg viewBox={`0 0 ${W} ${H}`} role="img" aria-label={`${METRIC_NAME[metric]} per day`} preserveAspectRatio="none">
        {guide_values(max).map((v) => {
          const y = metric === "position" ? PAD.top + (v / max) * inner_h : base_y - (v / max) * inner_h;
          return (
            <g key={v}>
              <line className="ov-guide" x1={PAD.left} x2={W - PAD.right} y1={y} y2={y} />
              <text className="ov-axis" x={PAD.left - 6} y={y + 4} textAnchor="end">
                {metric === "ctr" ? `${v.toFixed(v % 1 ? 1 : 0)}%` : v % 1 ? v.toFixed(1) : String(v)}
              </text>
            </g>
          );
        })}
        {vertical_guides(count).map((i) => {
          const x = PAD.left + i * (count > 1 ? step : 0);
          return (
            <g key={i}>
              <line className="ov-guide" x1={x} x2={x} y1={PAD.top} y2={base_y} />
              <text className="ov-axis" x={x} y={H - 6} textAnchor="middle">
                {current[i].date.slice(5)}
              </text>
            </g>
          );
        })}
        {area ? <path className="ov-area" d={area} /> : null}
        {compare ? <path className="ov-line previous" d={line_path(before)} /> : null}
        <path className="ov-line current" d={line_path(now)} />
        {current.map((d, i) => (
          <rect
            key={d.date}
            className="ov-hit"
            x={PAD.left + i * step - step / 2}
            y={PAD.top}
            width={step}
            height={inner_h}
            tabIndex={0}
            aria-label={`${d.date} ${METRIC_NAME[metric]}: ${fmt(day_value(d, metric))}`}
            onMouseEnter={() => setFocus(i)}
            onFocus={() => setFocus(i)}
            onMouseLeave={() => setFocus(null)}
            onBlur={() => setFocus(null)}
          />
        ))}
        {focus !== null && now[focus] ? <circle className="ov-dot" cx={now[focus]![0]} cy={now[focus]![1]} r={3.5} /> : null}
      </svg>
      <div className="ov-chart-foot">
        {shown ? (
          <span className="caption ov-tip" role="status">
            {shown.date} · {METRIC_NAME[metric]}: {fmt(day_value(shown, metric))}
            {compare && prior ? ` · Previous (${prior.date}): ${fmt(day_value(prior, metric))}` : ""}
          </span>
        ) : (
          <span className="caption">{metric === "position" ? "Lower is better" : "Hover or focus a day for details"}</span>
        )}
        <span className="row ov-legend">
          <span className="ov-key current" aria-hidden="true" />
          <span className="caption">Current period</span>
          {compare ? (
            <>
              <span className="ov-key previous" aria-hidden="true" />
              <span className="caption">Previous period · same scale</span>
            </>
          ) : null}
        </span>
      </div>
    </div>
  );
}

// A card's small line over the days; days without a value are gaps.
export function Sparkline(props: { days: Day[]; metric: Metric }) {
  const values = props.days.map((d) => day_value(d, props.metric));
  if (!values.some((v) => v !== null)) return <span className="caption">No daily observations</span>;
  const max = Math.max(1, ...values.filter((v): v is number => v !== null));
  const w = 160;
  const h = 36;
  let d = "";
  let pen = false;
  values.forEach((v, i) => {
    if (v === null) {
      pen = false;
      return;
    }
    const x = values.length > 1 ? (i * w) / (values.length - 1) : w / 2;
    const y = props.metric === "position" ? 2 + (v / max) * (h - 4) : h - 2 - (v / max) * (h - 4);
    d += `${pen ? "L" : "M"}${x.toFixed(1)},${y.toFixed(1)}`;
    pen = true;
  });
  return (
    <svg className="ov-spark" viewBox={`0 0 ${w} ${h}`} preserveAspectRatio="none" aria-hidden="true">
      <path className="ov-line current" d={d} />
    </svg>
  );
}
