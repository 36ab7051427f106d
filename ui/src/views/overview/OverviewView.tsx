// The project dashboard: the site-health score of the newest crawl and its
// change, Search Console figures against the previous period, critical and
// priority issue groups, recommended actions, keywords, recent activity, the
// weekly analysis schedule and the complete analysis. Its loads and actions
// live in use_overview.
import { LoaderCircle, Play } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { ViewProps } from "../../shell/view_props";
import { NoProjectPanel } from "../../widgets/NoProjectPanel";
import { PageHeader } from "../../widgets/PageHeader";
import { useOverview } from "./use_overview";
import "./overview.css";

import { date_or_none, open_research } from "./links";
import { DataNotice } from "./components/DataNotice";
import { PriorityIssues } from "./components/PriorityIssues";
import { TopKeywords } from "./components/TopKeywords";
import { HealthCard } from "./components/HealthCard";
import { CriticalCard } from "./components/CriticalCard";
import { AutopilotCard } from "./components/AutopilotCard";
import { AnalysisProgress } from "./components/AnalysisProgress";
import { SearchConsoleSection } from "./components/SearchConsoleSection";
import { RecommendedActions } from "./components/RecommendedActions";
import { OpportunitiesCard } from "./components/OpportunitiesCard";
import { RecentActivity } from "./components/RecentActivity";

export function OverviewView({ open, projectId }: ViewProps) {
  const {
    loadingProjects,
    project,
    projectsError,
    local,
    search,
    period,
    setPeriod,
    compare,
    setCompare,
    scheduleBusy,
    toggleSchedule,
    analysisRunning,
    runAnalysis: run_analysis,
    cancelAnalysis: cancel_analysis,
  } = useOverview(projectId);

  if (loadingProjects) {
    return (
      <div className="view" aria-busy="true">
        <StatePanel icon={<LoaderCircle size={22} className="spin" />} title="Opening Overview">
          Loading project evidence…
        </StatePanel>
      </div>
    );
  }

  if (!project) {
    return (
      <div className="view">
        <PageHeader kicker="SITE OVERVIEW" title="Overview" description="Select a project to view its SEO evidence." />
        {projectsError ? <p className="ov-error">{projectsError}</p> : null}
        <section className="card">
          <NoProjectPanel open={open}>Choose the site you work on; its crawls, issues and search figures appear here.</NoProjectPanel>
        </section>
      </div>
    );
  }

  const [latest, previous] = local.crawls;
  const score = latest ? latest.score : null;
  const gscConnected = search.current.length > 0;

  return (
    <div className="view overview">
      <PageHeader
        kicker="SITE OVERVIEW"
        title={project.name || "Overview"}
        titleAddon={<span className={gscConnected ? "pill ok" : "pill"}>{gscConnected ? "GSC connected" : "Project selected"}</span>}
        description={
          <>
            {project.domain ? <span>{String(project.domain)}</span> : null}
            <span className="ov-dot-sep"> · </span>
            <span>Last crawl: {date_or_none(latest?.createdAt)}</span>
          </>
        }
        actions={
          <button type="button" className="btn primary" onClick={run_analysis} disabled={analysisRunning}>
            <Play size={16} aria-hidden="true" />
            {analysisRunning ? "Analysis running…" : "Run analysis"}
          </button>
        }
      />

      <AnalysisProgress projectId={projectId} onCancel={cancel_analysis} />
      {local.error ? <p className="ov-error">{local.error}</p> : null}
      {search.error ? <DataNotice text={search.error} /> : null}

      <div className="ov-top">
        <HealthCard latest={latest} previous={previous} score={score} />
        <CriticalCard latest={latest} previous={previous} />
        <AutopilotCard
          schedules={local.schedules}
          running={analysisRunning}
          busy={scheduleBusy}
          onToggle={toggleSchedule}
          onRun={run_analysis}
          onReports={() => open("Reports")}
          onOpen={() => open("SEO AI Autopilot")}
        />
      </div>

      <SearchConsoleSection
        search={search}
        period={period}
        compare={compare}
        connected={Boolean(local.gscProperty)}
        onPeriod={setPeriod}
        onCompare={setCompare}
      />

      <div className="ov-columns">
        <PriorityIssues latest={latest} previous={previous} open={open} />
        <RecommendedActions evidence={local} open={open} />
      </div>

      <div className="ov-columns">
        <TopKeywords search={search} period={period} open={open} />
        <OpportunitiesCard search={search} evidence={local} open={open} />
      </div>

      <RecentActivity evidence={local} />

      <section className="card ov-further">
        <div className="stack">
          <h2 className="section-title">Take your SEO further</h2>
          <p className="muted">Turn verified findings into a focused plan. Review the highest-impact opportunities for your site.</p>
        </div>
        <button type="button" className="btn secondary" onClick={() => open_research(open)}>
          Explore opportunities
        </button>
      </section>
    </div>
  );
}
