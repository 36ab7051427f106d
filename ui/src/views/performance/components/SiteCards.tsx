// The site's headline figures: Performance, LCP, the fixed INP card and CLS
// with their mean, rating and change, then FCP, TBT and Speed Index.
import type { SiteFigure } from "../figures";
import { format_metric, METRIC_LABEL } from "../measurement";
import { RatingPill } from "./RatingPill";

const CARD_TITLE: Record<string, string> = { performance: "Performance", lcp: "LCP · Largest Contentful Paint", cls: "CLS · Cumulative Layout Shift" };

function Change({ change }: { change: SiteFigure["change"] }) {
  const tone = change.good === null ? "muted" : change.good ? "perf-up" : "perf-down";
  return <span className={`caption ${tone}`}>{change.text}</span>;
}

function Card({ figure }: { figure: SiteFigure }) {
  return (
    <section className="card perf-card" aria-label={METRIC_LABEL[figure.metric]}>
      <span className="kicker">{CARD_TITLE[figure.metric]}</span>
      <div className="row perf-card-figure">
        <span className="figure">{format_metric(figure.metric, figure.value)}</span>
        {figure.metric === "performance" && figure.value !== null ? <span className="muted">/100</span> : null}
      </div>
      <RatingPill rating={figure.rating} />
      <Change change={figure.change} />
    </section>
  );
}

export function SiteCards({ cards, small }: { cards: SiteFigure[]; small: SiteFigure[] }) {
  const [performance, lcp, cls] = cards;
  return (
    <>
      <div className="perf-cards">
        <Card figure={performance} />
        <Card figure={lcp} />
        <section className="card perf-card" aria-label="INP">
          <span className="kicker">INP · field metric</span>
          <div className="row perf-card-figure">
            <span className="figure">—</span>
          </div>
          <span className="pill">No field data</span>
          <span className="caption muted">Navigation Lighthouse does not measure field INP.</span>
        </section>
        <Card figure={cls} />
      </div>
      <div className="perf-small">
        {small.map((f) => (
          <div key={f.metric} className="perf-small-figure">
            <span className="caption muted">{METRIC_LABEL[f.metric]}</span>
            <strong>{format_metric(f.metric, f.value)}</strong>
            <RatingPill rating={f.rating} />
            <Change change={f.change} />
          </div>
        ))}
      </div>
    </>
  );
}
