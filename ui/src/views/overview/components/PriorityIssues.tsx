// The dashboard's PriorityIssues (one card of the Overview).
import { useState } from "react";
import type { ComparedCrawl } from "../load";
import { format_date_time } from "../../../widgets/format";
import { priority_order, severity, type Severity } from "../health";

import { capital, open_analysis } from "../links";
import { count_text } from "../../../lib/text";

type Filter = "all" | Severity;

export function PriorityIssues({ latest, previous, open }: { latest?: ComparedCrawl; previous?: ComparedCrawl; open: (id: string) => void }) {
  const [filter, setFilter] = useState<Filter>("all");
  const [opened, setOpened] = useState<string | null>(null);
  const groups = latest ? priority_order(latest.issueGroups) : [];
  const count = (f: Filter) => (f === "all" ? groups.length : groups.filter((g) => severity(g) === f).length);
  const listed = groups.filter((g) => filter === "all" || severity(g) === filter).slice(0, 5);
  const before = new Map((previous?.issueGroups ?? []).map((g) => [g.id, g]));
  const change_of = (id: string, n: number) => {
    if (!previous) return "No comparison";
    const old = before.get(id);
    const diff = n - (old ? old.count : 0);
    if (diff === 0) return "Same URL count";
    return `${diff > 0 ? "+" : "-"}${count_text(Math.abs(diff), "URL")}`;
  };
  return (
    <section className="card ov-priority" aria-label="Priority issues">
      <div className="row spread">
        <h2 className="section-title">Priority issues</h2>
        <button type="button" className="btn ghost small" onClick={() => open_analysis(open, "all")}>
          View all issues
        </button>
      </div>
      <div className="row ov-filters" role="group" aria-label="Severity">
        {(["all", "critical", "warning", "opportunity"] as Filter[]).map((f) => (
          <button
            key={f}
            type="button"
            className={filter === f ? "btn small secondary on" : "btn small ghost"}
            aria-pressed={filter === f}
            onClick={() => setFilter(f)}
          >
            {capital(f)} <span className="ov-count">{count(f)}</span>
          </button>
        ))}
      </div>
      {listed.length === 0 ? (
        <p className="muted">{latest ? "No findings in the available checks." : "Run a crawl to identify issues."}</p>
      ) : (
        <ul className="ov-issue-list">
          {listed.map((g) => {
            const sev = severity(g);
            const old = before.get(g.id);
            const expanded = opened === g.id;
            return (
              <li key={g.id} className="ov-issue">
                <button type="button" className="ov-issue-head" aria-expanded={expanded} onClick={() => setOpened(expanded ? null : g.id)}>
                  <span className={`ov-sev ${sev}`} aria-hidden="true" />
                  <span className="stack ov-tight grow">
                    <span className="ov-issue-title">{g.title}</span>
                    <span className="caption">
                      {capital(sev)} · {g.impact} impact · {count_text(g.count, "affected URL")}
                    </span>
                  </span>
                  <span className="caption ov-change">{change_of(g.id, g.count)}</span>
                  <span className="pill">{count_text(g.count, "page")}</span>
                </button>
                {expanded ? (
                  <div className="ov-issue-detail">
                    <p>{g.detail}</p>
                    <p className="caption">
                      Observed: {format_date_time(latest!.createdAt)} ·{" "}
                      {!previous
                        ? "First available crawl; first detection date unknown"
                        : old
                          ? `Also present in crawl from ${format_date_time(previous.createdAt)}`
                          : "New group since the previous crawl"}
                    </p>
                    <ul className="ov-urls">
                      {g.firstUrls.map((u, i) => (
                        <li key={`${i}-${u}`} className="mono" title={u}>
                          {u}
                        </li>
                      ))}
                    </ul>
                    <button type="button" className="btn secondary small" onClick={() => open_analysis(open, sev)}>
                      View affected pages
                    </button>
                  </div>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

// Recommendations of listed groups, by the group's opportunity score.
