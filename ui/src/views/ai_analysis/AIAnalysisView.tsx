// AI Analysis: the crawl evidence of the selected project as a prioritised
// backlog of issue groups, with filters, ignore and restore, fix examples,
// a live retest of a group's URLs, the hand-over to the affected pages in
// Site Crawl, and exports.
import { LoaderCircle, Radar } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { ViewProps } from "../../shell/view_props";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { ExportMenu } from "../../widgets/ExportMenu";
import { PageHeader } from "../../widgets/PageHeader";
import { Backlog } from "./components/Backlog";
import { FixDialog, RetestDialog } from "./components/Dialogs";
import { FilterBar } from "./components/FilterBar";
import { Figures, LiveBanner } from "./components/Summary";
import { backlog_description, source_options } from "./issue_engine";
import { useAIAnalysis } from "./use_ai_analysis";
import "./ai_analysis.css";

export function AIAnalysisView({ open, projectId }: ViewProps) {
  const a = useAIAnalysis(projectId, open);
  const { evidence, figures, fixGroup, retest } = a;

  // A reload (the followed crawl ended) keeps the evidence on show until the
  // stored crawl's rows have been read.
  if (a.loading && !evidence.rows.length) {
    return (
      <div className="view" aria-busy="true">
        <StatePanel icon={<LoaderCircle size={22} className="spin" />} title="Opening AI Analysis" action={<CrawlReadLine read={a.read} />}>
          Loading verified crawl evidence…
        </StatePanel>
      </div>
    );
  }

  if (!projectId || !evidence.rows.length) {
    return (
      <div className="view">
        <PageHeader kicker="VERIFIED CRAWL INTELLIGENCE" title="AI Analysis" description="Prioritised issues from the project's crawl evidence." />
        <CrawlReadLine read={a.read} />
        <section className="card">
          {a.error ? (
            <StatePanel icon={<Radar size={22} />} title="Crawl evidence could not be read">
              <span role="alert">{a.error}</span>
            </StatePanel>
          ) : (
            <StatePanel
              icon={<Radar size={22} />}
              title="No crawl evidence"
              action={
                <button type="button" className="btn primary" onClick={() => open("Site Crawl")}>
                  Start site crawl
                </button>
              }
            >
              Crawl the project's site; its issue groups are prioritised here.
            </StatePanel>
          )}
        </section>
      </div>
    );
  }

  return (
    <div className="view ai-analysis">
      <PageHeader
        kicker="EVIDENCE-BASED PRIORITIZATION"
        title="AI Analysis"
        description={backlog_description(evidence.rows.length, evidence.baseline.length > 0)}
        actions={<ExportMenu label="Export all" onExport={(f) => void a.export_all(f)} />}
      />
      <CrawlReadLine read={a.read} />
      {a.error ? (
        <p className="form-error" role="alert">
          {a.error}
        </p>
      ) : null}
      {evidence.live ? <LiveBanner rows={evidence.rows.length} state={evidence.live} /> : null}
      <Figures {...figures} />
      <FilterBar filters={a.filters} setFilters={a.setFilters} counts={a.counts} sources={source_options(a.groups)} anchor={a.tabs} />
      <Backlog
        rows={a.shown}
        subtitle={`${figures.active} active · ${figures.ignored} ignored · ${figures.fixedSinceBaseline} fixed since baseline`}
        retesting={Boolean(retest?.running)}
        onFix={a.setFixGroup}
        onRecheck={(g) => void a.recheck(g)}
        onToggleIgnored={(g) => void a.toggle_ignored(g)}
        onExport={(g, f) => void a.export_group(g, f)}
        onOpenPages={a.open_affected}
      />
      <p className="caption">
        <strong>Evidence:</strong> deterministic crawl comparison. Rankings are not promised; actions must be validated against Search Console after release.
      </p>
      {fixGroup ? (
        <FixDialog
          group={fixGroup}
          onClose={() => a.setFixGroup(null)}
          onExport={(f) => void a.export_group(fixGroup, f)}
          onOpenPages={() => {
            a.setFixGroup(null);
            a.open_affected(fixGroup);
          }}
        />
      ) : null}
      {retest ? <RetestDialog state={retest} onClose={() => a.setRetest(null)} onRunAgain={() => void a.recheck(retest.group)} /> : null}
    </div>
  );
}
