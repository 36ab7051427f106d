// The dashboard's HealthCard (one card of the Overview).
import { count_text } from "../../../lib/text";
import { useState } from "react";
import type { ComparedCrawl } from "../load";
import { format_date_time } from "../../../widgets/format";
import { health_verdict, score_change_text } from "../health";

export function HealthCard(props: { latest?: ComparedCrawl; previous?: ComparedCrawl; score: number | null }) {
  const { latest, previous, score } = props;
  const [details, setDetails] = useState(false);
  const verdict = health_verdict(latest, score);
  const change = previous && latest?.change ? score_change_text(latest.change) : null;
  const affected = latest ? latest.affectedUrls : 0;
  const tone = verdict === "Action required" ? "critical" : verdict === "Needs attention" ? "warning" : verdict === "Healthy crawl" ? "ok" : "";
  return (
    <section className="card ov-health" aria-label="Site Health">
      <div className="row spread">
        <span className="kicker">Site Health</span>
        <button type="button" className="btn ghost small" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
          View details
        </button>
      </div>
      <div className="row ov-score-line">
        <span className="ov-score" data-testid="health-score">
          {score === null ? "—" : score}
        </span>
        <span className="caption">/100</span>
      </div>
      <span className={`pill ${tone}`} data-testid="health-verdict">
        {verdict}
      </span>
      {change ? <span className="caption">{change}</span> : null}
      {details ? (
        <div className="ov-explain" role="region" aria-label="How Site Health is calculated">
          <h3 className="ov-h3">How Site Health is calculated</h3>
          <p>
            This is a severity-weighted triage index, not the percentage of valid pages or passed checks. Each affected URL contributes its highest penalty:
            critical 60, warning 25, opportunity 5. The sum is divided by crawled URLs and subtracted from 100. Ignored groups are excluded. Duplicate issues on
            the same URL do not stack.
          </p>
          <p>
            {affected} of {count_text(latest?.urlCount ?? 0, "crawled URL")} {affected === 1 ? "has" : "have"} findings. The score covers only this crawl; it
            does not measure rankings, traffic or the whole site. Findings no longer observed are not confirmed fixes if crawl coverage changed.{" "}
            {previous ? `Compared with crawl from ${format_date_time(previous.createdAt)}.` : "Run another crawl to see changes."}
          </p>
          {latest?.coverageNote ? <p>{latest.coverageNote}</p> : null}
        </div>
      ) : null}
    </section>
  );
}
