// The project dashboard: the site-health score of the newest crawl and its
// change, Search Console figures against the previous period, critical and
// priority issue groups, recommended actions, keywords, recent activity, the
// weekly analysis schedule and the complete analysis.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../../hooks";
import { FolderKanban, LoaderCircle, Play } from "lucide-react";
import { StatePanel } from "../../design/components";
import { drop_crawl_results } from "../../services/cache";
import { create_schedule, delete_schedule } from "../../api/schedules";
import { on_crawl_job_finished } from "../../api/crawl_jobs";
import { load_projects, type Project } from "../../services/loaders";
import type { ViewProps } from "../../shell/view_props";
import { PageHeader } from "../../widgets/PageHeader";
import { useCompleteAnalysis } from "./complete_analysis";
import { site_health_score } from "./health";
import { AUTOPILOT, load_local_evidence, load_search_evidence, type LocalEvidence, type SearchEvidence } from "./load";
import { type Period } from "./search_console";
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

const EMPTY_LOCAL: LocalEvidence = { crawls: [], recommendations: [], gscProperty: "", schedules: [], reports: [], error: "" };
const EMPTY_SEARCH: SearchEvidence = { current: [], previous: [], keywords: [], previousKeywords: [], error: "" };

export function OverviewView({ open, projectId }: ViewProps) {
  const [project, setProject] = useState<Project | null>(null);
  const [loadingProjects, setLoadingProjects] = useState(true);
  const [projectsError, setProjectsError] = useState("");
  const [local, setLocal] = useState<LocalEvidence>(EMPTY_LOCAL);
  const [search, setSearch] = useState<SearchEvidence>(EMPTY_SEARCH);
  const [period, setPeriod] = useState<Period>(28);
  const [compare, setCompare] = useState(true);
  const [scheduleBusy, setScheduleBusy] = useState(false);
  const begin = useLatest();

  const reload = useCallback(
    async (force = false) => {
      const live = begin();
      setLocal(EMPTY_LOCAL);
      setSearch(EMPTY_SEARCH);
      let chosen: Project | null = null;
      try {
        const projects = await load_projects();
        chosen = projects.find((p) => String(p.id) === projectId) ?? null;
        if (!live()) return;
        setProjectsError("");
      } catch {
        if (!live()) return;
        setProjectsError("Could not load projects.");
      }
      setProject(chosen);
      setLoadingProjects(false);
      if (!chosen) return;
      const evidence = await load_local_evidence(projectId, force);
      if (!live()) return;
      setLocal(evidence);
      if (!evidence.gscProperty) return;
      const figures = await load_search_evidence(evidence.gscProperty, period);
      if (live()) setSearch(figures);
    },
    [projectId, period, begin],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  // A crawl of this project that ends anywhere (onboarding's first crawl,
  // the Site Crawl view, a restored job) shows here without reopening.
  useEffect(() => {
    if (!projectId) return;
    return on_crawl_job_finished((payload) => {
      const event = payload as { projectId?: unknown } | null;
      if (event && String(event.projectId) === projectId) void reload(true);
    });
  }, [projectId, reload]);

  // A run that ends at 100 % changed the crawls and recommendations.
  const { analysis, run: run_analysis } = useCompleteAnalysis(project, () => {
    drop_crawl_results(projectId);
    void reload(true);
  });

  const toggle_schedule = async () => {
    if (scheduleBusy || !project) return;
    setScheduleBusy(true);
    try {
      const enabled = local.schedules.filter((s) => s.enabled !== false);
      if (enabled.length) {
        for (const s of enabled) await delete_schedule(s.id);
        setLocal((l) => ({ ...l, schedules: l.schedules.filter((s) => s.enabled === false) }));
      } else {
        const created = await create_schedule({ projectId: Number(project.id), name: "SEO Autopilot full audit", cadence: "weekly", action: AUTOPILOT });
        setLocal((l) => ({ ...l, schedules: [created, ...l.schedules] }));
      }
    } catch {
      // The gateway client has told the user; the switch stays as it was.
    } finally {
      setScheduleBusy(false);
    }
  };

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
          <StatePanel
            icon={<FolderKanban size={22} />}
            title="No project selected"
            action={
              <button type="button" className="btn primary" onClick={() => open("Projects")}>
                Manage projects
              </button>
            }
          >
            Choose the site you work on; its crawls, issues and search figures appear here.
          </StatePanel>
        </section>
      </div>
    );
  }

  const [latest, previous] = local.crawls;
  const score = site_health_score(latest);
  const previousScore = previous ? site_health_score(previous) : null;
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
          <button type="button" className="btn primary" onClick={run_analysis} disabled={analysis.running}>
            <Play size={16} aria-hidden="true" />
            {analysis.running ? "Analysis running…" : "Run analysis"}
          </button>
        }
      />

      <AnalysisProgress analysis={analysis} />
      {local.error ? <p className="ov-error">{local.error}</p> : null}
      {search.error ? <DataNotice text={search.error} /> : null}

      <div className="ov-top">
        <HealthCard latest={latest} previous={previous} score={score} previousScore={previousScore} />
        <CriticalCard latest={latest} previous={previous} />
        <AutopilotCard
          schedules={local.schedules}
          running={analysis.running}
          busy={scheduleBusy}
          onToggle={() => void toggle_schedule()}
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
