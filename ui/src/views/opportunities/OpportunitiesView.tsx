// The Keyword Research view: a live SERP with its competing pages, the
// ranking opportunities of the Search Console property, AI content
// opportunities, cannibalisation and keyword grouping.
import { useState } from "react";
import { Search } from "lucide-react";
import { hostOf } from "../../analysis/page_insight";
import { StatePanel } from "../../design/components";
import { table_export, type ExportFormat } from "../../lib/export_files";
import { useExport } from "../../hooks";
import type { ViewProps } from "../../shell/view_props";
import { PageHeader } from "../../widgets/PageHeader";
import { RelatedViews } from "../../widgets/RelatedViews";
import { CannibalizationTable } from "./components/CannibalizationTable";
import { ContentIdeas } from "./components/ContentIdeas";
import { Comparison, HistoryCard } from "./components/HistoryCard";
import { OpportunityTable, SegmentCards } from "./components/OpportunityTable";
import { Questions } from "./components/Questions";
import { SerpForm } from "./components/SerpForm";
import { GapSummary, SerpResults } from "./components/SerpPanel";
import { TopOpportunities } from "./components/TopOpportunities";
import { EXPORT_HEADERS, export_rows, opportunities_empty_text, segments_of } from "./research";
import { useResearch } from "./use_research";
import "./research.css";

type Tab = "overview" | "serp" | "keywords" | "questions" | "content-gaps" | "cannibalization";

export function OpportunitiesView({ open: openView, projectId }: ViewProps) {
  const r = useResearch(projectId);
  const save_export = useExport(projectId);
  const [tab, setTab] = useState<Tab>("overview");
  const loaded = Boolean(r.reply);
  const domain = hostOf(r.form.target) || hostOf(r.property);
  const cannibalization = r.reply?.cannibalizationRows ?? [];

  const exportRows = (format: ExportFormat) => {
    const file = table_export("GSC keyword opportunities", EXPORT_HEADERS, export_rows(r.rows), format);
    save_export(`gsc-keyword-opportunities.${file.extension}`, file.content);
  };

  const tabs: { id: Tab; label: string; count?: number }[] = [
    { id: "overview", label: "Overview" },
    { id: "serp", label: "SERP" },
    { id: "keywords", label: "Keywords", count: r.reply?.trackedKeywordCount ?? 0 },
    { id: "questions", label: "Questions", count: r.serp?.peopleAlsoAsk?.length ?? 0 },
    { id: "content-gaps", label: "Content gaps", count: r.ideas.length },
    { id: "cannibalization", label: "Cannibalization", count: cannibalization.length },
  ];

  const serpSection = r.serp ? (
    <>
      {r.compareWith ? <Comparison current={r.serp} saved={r.compareWith} domain={domain} onClose={() => r.setCompareWith(null)} /> : null}
      <GapSummary insights={r.insights} target={r.targetInsight} serp={r.serp} domain={domain} />
    </>
  ) : null;
  const history = <HistoryCard history={r.history} shownId={r.shownId} serp={r.serp} onOpen={r.openEntry} onCompare={r.setCompareWith} />;

  return (
    <div className="view research-view">
      <PageHeader
        kicker="SEARCH OPPORTUNITY RESEARCH"
        title="Keyword Research"
        description="Analyze rankings, discover keywords and find content opportunities."
        actions={<span className={`pill ${loaded ? "ok" : "warning"}`}>{loaded ? "Google data connected" : "Google data not loaded"}</span>}
      />
      <RelatedViews views={["Content", "Content Grade", "Experiments"]} open={openView} />
      <SerpForm form={r.form} onChange={r.setForm} onSubmit={() => void r.analyze()} busy={r.analyzing} error={r.error} />
      <SegmentCards
        segments={segments_of(r.reply)}
        drill={r.drill}
        onChoose={(drill) => {
          r.setDrill(drill);
          setTab("keywords");
        }}
      />
      <div className="tabs research-tabs" role="tablist" aria-label="Research results">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            className={`tab${tab === t.id ? " active" : ""}`}
            onClick={() => setTab(t.id)}
          >
            {t.label}
            {t.count !== undefined ? (
              <>
                {" "}
                <span className="tab-count">{t.count}</span>
              </>
            ) : null}
          </button>
        ))}
      </div>
      {tab === "overview" ? (
        <>
          <TopOpportunities rows={r.reply?.rows ?? []} onImprove={(keyword) => r.setForm({ ...r.form, keyword })} />
          {serpSection}
          {history}
        </>
      ) : null}
      {tab === "serp" ? (
        <>
          {serpSection}
          <div className="research-serp-layout">
            {r.serp ? (
              <SerpResults serp={r.serp} insights={r.insights} onOpen={(url) => void r.openResult(url)} />
            ) : (
              <StatePanel icon={<Search size={22} />} title="No SERP analyzed yet">
                Enter a keyword and analyze the TOP 20.
              </StatePanel>
            )}
            {history}
          </div>
        </>
      ) : null}
      {tab === "keywords" ? (
        <OpportunityTable
          rows={r.rows}
          drill={r.drill}
          filters={r.filters}
          onDrill={r.setDrill}
          onFilters={r.setFilters}
          onClear={r.clearFilters}
          onExport={exportRows}
          emptyText={opportunities_empty_text({
            loading: r.loadingOpportunities && !loaded,
            loaded,
            property: r.property,
            gscRows: r.reply?.gscRows?.length ?? 0,
            rows: r.reply?.rows?.length ?? 0,
          })}
        />
      ) : null}
      {tab === "questions" ? <Questions serp={r.serp} /> : null}
      {tab === "content-gaps" ? (
        <ContentIdeas
          ideas={r.ideas}
          filter={r.actionFilter}
          onFilter={r.setActionFilter}
          onGenerate={(seed, language) => void r.generateIdeas(seed, language)}
          busy={r.generating}
        />
      ) : null}
      {tab === "cannibalization" ? <CannibalizationTable rows={cannibalization} /> : null}
    </div>
  );
}
