// The SERP tab: the competitor gap over the inspected pages, where the
// selected domain ranks, and the organic results with each page's insight.
import { count_text } from "../../../lib/text";
import { ExternalLink } from "lucide-react";
import type { PageInsight } from "../../../analysis/page_insight";
import { competitor_gap, domain_position, type SerpReply } from "../research";

export function GapSummary(props: { insights: PageInsight[]; target: PageInsight | null; serp: SerpReply; domain: string }) {
  const gap = competitor_gap(props.insights, props.target);
  const position = domain_position(props.serp.organic, props.domain);
  return (
    <section className="card research-gap" aria-label="Competitor gap">
      <div className="research-stats">
        <div>
          <span className="caption">Selected domain</span>
          <strong className="figure-small">{position === null ? "Outside TOP 20" : `#${position}`}</strong>
          <span className="caption">{position === null ? "No matching organic result in the fetched TOP 20." : props.domain}</span>
        </div>
        <div>
          <span className="caption">Pages inspected</span>
          <strong className="figure-small">{props.insights.length}</strong>
          <span className="caption">{count_text(props.serp.organicCount ?? props.serp.organic?.length ?? 0, "organic result")}</span>
        </div>
        <div>
          <span className="caption">Average words</span>
          <strong className="figure-small">{gap.avgWords}</strong>
          <span className="caption">{props.target ? `Target: ${props.target.words}` : "No target inspected"}</span>
        </div>
        <div>
          <span className="caption">Average page links</span>
          <strong className="figure-small">{gap.avgLinks}</strong>
        </div>
        <div>
          <span className="caption">Dominant type</span>
          <strong className="figure-small">{gap.dominantType}</strong>
        </div>
        <div>
          <span className="caption">Schema coverage</span>
          <strong className="figure-small">
            {gap.schemaPages}/{props.insights.length}
          </strong>
        </div>
      </div>
      <div className="stack tight">
        <h3 className="section-title">Gap topics</h3>
        {gap.topics.length ? (
          <div className="research-chips">
            {gap.topics.map((t) => (
              <span key={t} className="pill">
                {t}
              </span>
            ))}
          </div>
        ) : (
          <p className="caption">No topic is shared by enough competing pages.</p>
        )}
      </div>
    </section>
  );
}

export function SerpResults(props: { serp: SerpReply; insights: PageInsight[]; onOpen: (url: string) => void }) {
  const by_url = new Map(props.insights.map((p) => [p.url, p]));
  return (
    <section className="card stack" aria-label="Organic results">
      <h2 className="section-title">Organic results</h2>
      <ol className="research-serp">
        {(props.serp.organic ?? []).map((r) => {
          const insight = by_url.get(r.link);
          return (
            <li key={`${r.position}-${r.link}`} className="research-serp-item">
              <span className="research-rank">#{r.position}</span>
              <div className="stack tight grow">
                <strong>{r.title}</strong>
                <button type="button" className="link-button truncate" onClick={() => props.onOpen(r.link)}>
                  {r.link}
                  <ExternalLink size={12} aria-hidden="true" />
                </button>
                <span className="caption">{r.snippet}</span>
                {insight ? (
                  <span className="caption research-insight">
                    {insight.pageType} · {count_text(insight.words, "word")} · {count_text(insight.headings.length, "heading")} ·{" "}
                    {count_text(insight.links, "link")} · {insight.schema} JSON-LD
                    {insight.h1 ? ` · H1: ${insight.h1}` : ""}
                  </span>
                ) : (
                  <span className="caption muted">Page not inspected</span>
                )}
              </div>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
