// A small strip of bars: good, bad or empty (no value yet).
import type { Bar } from "../monitoring";

export function Bars({ bars, label }: { bars: Bar[]; label: string }) {
  const good = bars.filter((b) => b === "good").length;
  const bad = bars.filter((b) => b === "bad").length;
  return (
    <span className="mon-bars" role="img" aria-label={`${label}: ${good} good, ${bad} bad`}>
      {bars.map((bar, i) => (
        <span key={i} className={`mon-bar ${bar}`} />
      ))}
    </span>
  );
}
