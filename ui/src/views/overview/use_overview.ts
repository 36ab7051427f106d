// The Overview's state: the selected project, its local evidence (crawls,
// recommendations, schedules, reports) and the Search Console figures of the
// chosen period, loaded again when a crawl of the project ends anywhere or a
// complete analysis finishes; and the weekly autopilot schedule switched on
// or off. Only the newest load's answers are applied.
import { useCallback, useEffect, useState } from "react";
import { on_crawl_job_finished } from "../../api/crawl_jobs";
import { create_schedule, delete_schedule } from "../../api/schedules";
import { useLatest } from "../../hooks";
import { drop_crawl_results } from "../../api/transport/cache";
import { load_projects, type Project } from "../../services/loaders";
import { useCompleteAnalysis } from "./complete_analysis";
import { AUTOPILOT, load_local_evidence, load_search_evidence, type LocalEvidence, type SearchEvidence } from "./load";
import { type Period } from "./search_console";

// The analysis line's own hook, which follows every step of a run: through
// this module, the view's one way to the core.
export { useAnalysisView } from "./complete_analysis";

const EMPTY_LOCAL: LocalEvidence = { crawls: [], recommendations: [], gscProperty: "", schedules: [], reports: [], error: "" };
const EMPTY_SEARCH: SearchEvidence = { current: [], previous: [], keywords: [], previousKeywords: [], error: "" };

export function useOverview(projectId: string) {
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
  const {
    running: analysisRunning,
    run: run_analysis,
    cancel: cancel_analysis,
  } = useCompleteAnalysis(project, () => {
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

  return {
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
    toggleSchedule: () => void toggle_schedule(),
    analysisRunning,
    runAnalysis: run_analysis,
    cancelAnalysis: cancel_analysis,
  };
}
