// The Site Strategy: the topical map and internal-link plan built from the
// latest crawl, optional Search Console rows and the saved SERP clusters.
import { Map as MapIcon } from "lucide-react";
import { StatePanel } from "../../design/components";
import { table_export, type ExportFormat } from "../../lib/export_files";
import { useExport } from "../../hooks";
import type { ViewProps } from "../../shell/view_props";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { ExportMenu } from "../../widgets/ExportMenu";
import { format_date_time } from "../../widgets/format";
import { MetricCards } from "../../widgets/MetricCards";
import { PageHeader } from "../../widgets/PageHeader";
import { EntityCloud } from "./components/EntityCloud";
import { AnchorTable, LinkTable } from "./components/LinkTables";
import { CannibalTable, OwnershipTable, TopicalMap } from "./components/MapTables";
import { link_opportunities, type Snapshot } from "./strategy";
import { strategy_file, strategy_sheets } from "./strategy_export";
import { useSiteStrategy, type SnapshotOrigin } from "./use_site_strategy";
import "./site_strategy.css";

const ORIGIN_TEXT: Record<SnapshotOrigin, string> = {
  stored: "stored snapshot",
  reused: "reused: the latest crawl is unchanged",
  rebuilt: "built from the latest crawl",
  gsc: "built with Search Console evidence",
};

const ANCHOR_HEADERS = ["Query anchor", "Source URL", "Destination URL", "Impressions", "Position", "Relevance"];

export function SiteStrategyView({ projectId }: ViewProps) {
  const state = useSiteStrategy(projectId);
  const save_export = useExport(projectId);
  const s = state.snapshot;

  const exportStrategy = (format: ExportFormat) => {
    if (!s) return;
    const file = strategy_file(strategy_sheets(s), format, new Date(), s.gscProperty);
    save_export(file.name, file.content);
  };
  const exportAnchors = (snapshot: Snapshot, format: ExportFormat) => {
    const rows = snapshot.queryAnchors.map((a) => [a.query, a.from, a.to, a.impressions, a.position, Math.round(a.relevance * 100)]);
    const file = table_export("GSC anchor opportunities", ANCHOR_HEADERS, rows, format);
    save_export(`gsc-anchor-opportunities.${file.extension}`, file.content);
  };

  return (
    <div className="view strategy-view">
      <PageHeader
        kicker="INFORMATION ARCHITECTURE"
        title="Topical Map & Internal Links"
        description="Crawl, Search Console and saved SERP-overlap evidence. Suggestions never invent destination URLs."
        actions={
          <>
            <button type="button" className="btn secondary" disabled={!state.hasRows || state.preparing} onClick={() => void state.loadGsc()}>
              {state.preparing ? "Preparing strategy..." : "Load GSC evidence"}
            </button>
            <ExportMenu label="Export strategy" onExport={exportStrategy} disabled={!s?.pages.length} />
          </>
        }
      />
      {state.error ? (
        <p className="form-error" role="alert">
          {state.error}
        </p>
      ) : null}
      <CrawlReadLine read={state.read} />
      {s ? (
        <>
          <p className="caption" role="status" data-testid="snapshot-line">
            Snapshot of {format_date_time(s.generatedAt)} · {s.pages.length} indexable HTML pages ·{" "}
            {state.loading ? "checking the latest crawl…" : ORIGIN_TEXT[state.origin]}
          </p>
          <MetricCards
            label="Strategy summary"
            metrics={[
              { label: "URL topic clusters", value: s.clusters.length, detail: "First path segments" },
              {
                label: "potential conflicts",
                value: s.cannibal.length,
                detail: "Pages with near-identical titles",
                tone: s.cannibal.length ? "warning" : undefined,
              },
              {
                label: "link opportunities",
                value: link_opportunities(s),
                detail: s.queryAnchors.length ? "Query-aware anchors" : "Related pages without a link",
              },
              {
                label: "orphan candidates",
                value: s.orphanPages.length,
                detail: "No internal inlinks found",
                tone: s.orphanPages.length ? "critical" : undefined,
              },
            ]}
          />
          <EntityCloud entities={s.entities} />
          <TopicalMap snapshot={s} />
          <CannibalTable snapshot={s} />
          <OwnershipTable snapshot={s} />
          {s.queryAnchors.length ? <AnchorTable snapshot={s} onExport={(f) => exportAnchors(s, f)} /> : null}
          <LinkTable snapshot={s} />
        </>
      ) : state.loading ? (
        <div className="card">
          <StatePanel icon={<MapIcon size={22} />} title="Preparing the strategy">
            Reading the latest crawl of this project.
          </StatePanel>
        </div>
      ) : null}
    </div>
  );
}
