// The parts above the results table: a headline figure, the strip of result
// tabs with their counts, and the issue breakdown of the open tab.
import { useRef } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { CRAWL_TABS } from "../context";
import { count_text } from "../../../lib/text";

const TAB_SCROLL_PX = 320;
const BREAKDOWN_LIMIT = 10;

export function Figure({ label, value, tone }: { label: string; value: number; tone?: string }) {
  return (
    <div className={`card crawl-figure ${tone ?? ""}`.trim()}>
      <span className="caption">{label}</span>
      <span className="figure">{value}</span>
    </div>
  );
}

export function TabStrip(props: { tab: string; counts: Record<string, number>; issueCounts: Record<string, number>; onChoose: (tab: string) => void }) {
  const strip = useRef<HTMLDivElement>(null);
  const scroll = (by: number) => strip.current?.scrollBy({ left: by, behavior: "smooth" });
  return (
    <div className="crawl-tabs">
      <button type="button" className="btn ghost icon" aria-label="Scroll tabs left" onClick={() => scroll(-TAB_SCROLL_PX)}>
        <ChevronLeft size={16} aria-hidden="true" />
      </button>
      <div className="crawl-tab-strip" ref={strip} role="tablist" aria-label="Result tabs">
        {CRAWL_TABS.map((name) => {
          const issues = props.issueCounts[name] ?? 0;
          return (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={props.tab === name}
              className={props.tab === name ? "crawl-tab active" : "crawl-tab"}
              onClick={() => props.onChoose(name)}
            >
              <span className="crawl-tab-name">
                {name} <span className="tab-count">{props.counts[name] ?? 0}</span>
              </span>
              {issues ? <span className="crawl-tab-issues">{count_text(issues, "URL")} with issues</span> : null}
            </button>
          );
        })}
      </div>
      <button type="button" className="btn ghost icon" aria-label="Scroll tabs right" onClick={() => scroll(TAB_SCROLL_PX)}>
        <ChevronRight size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

export function IssueBreakdown(props: { count: number; issues: { label: string; count: number }[]; filter: string; onFilter: (label: string) => void }) {
  const { issues } = props;
  return (
    <section className="card crawl-breakdown" aria-label="Issue breakdown">
      {issues.length === 0 ? (
        <p className="muted">No detected issues in this category</p>
      ) : (
        <>
          <p>
            <strong>{count_text(props.count, "URL")} with issues</strong>
            <span className="muted"> · {count_text(issues.length, "issue type")} detected</span>
          </p>
          <div className="crawl-issue-filters" role="group" aria-label="Issue filter">
            <button
              type="button"
              className={props.filter === "all" ? "chip active" : "chip"}
              aria-pressed={props.filter === "all"}
              onClick={() => props.onFilter("all")}
            >
              All issues <span className="chip-count">{props.count}</span>
            </button>
            {issues.slice(0, BREAKDOWN_LIMIT).map((issue) => (
              <button
                key={issue.label}
                type="button"
                className={props.filter === issue.label ? "chip active" : "chip"}
                aria-pressed={props.filter === issue.label}
                onClick={() => props.onFilter(issue.label)}
              >
                {issue.label} <span className="chip-count">{issue.count}</span>
              </button>
            ))}
          </div>
        </>
      )}
    </section>
  );
}
