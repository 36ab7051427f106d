// The dashboard's CriticalCard (one card of the Overview).
import type { ComparedCrawl } from "../load";
import { findings_change_text, priority_order, severity } from "../health";
import { count_text } from "../../../lib/text";

export function CriticalCard({ latest, previous }: { latest?: ComparedCrawl; previous?: ComparedCrawl }) {
  const groups = latest ? priority_order(latest.issueGroups) : [];
  const critical = groups.filter((g) => severity(g) === "critical");
  const urls = latest ? latest.criticalUrls : 0;
  const group_count = latest ? latest.issueGroups.length : 0;
  const cmp = latest && previous ? latest.change : null;
  const bars = groups.slice(0, 6);
  const largest = Math.max(1, ...bars.map((g) => g.count));
  return (
    <section className="card ov-critical" aria-label="Critical issues">
      <span className="kicker">Critical issues</span>
      <span className="figure">{latest ? critical.length : "—"}</span>
      <span className="caption">
        {count_text(urls, "URL")} affected · {count_text(group_count, "group")} in total
      </span>
      {cmp ? <span className="caption">{findings_change_text(cmp)}</span> : null}
      <div className="ov-bars" aria-hidden={bars.length === 0}>
        {bars.map((g) => (
          <span
            key={g.id}
            className={`ov-bar ${severity(g)}`}
            style={{ height: `${8 + (40 * g.count) / largest}px` }}
            title={`${g.title}: ${count_text(g.count, "URL")}`}
          />
        ))}
      </div>
    </section>
  );
}
