// The Overview's side of the complete SEO analysis: it starts the page's one
// run for the shown project and follows the published state while that
// state is this project's, and cancels it. When a run of this project stops
// at 100 percent, `onFinished` reloads what the run changed. The view itself
// follows only whether a run is going (`useCompleteAnalysis`); the stage
// line follows every step (`useAnalysisView`), so a run's progress redraws
// that line, not the whole dashboard.
import { useEffect, useRef, useState } from "react";
import { cancel_pipeline, IDLE_STATE, STAGES, start_pipeline, subscribe_pipeline, type PipelineProject, type PipelineState } from "../../services/pipeline";

export interface AnalysisView {
  running: boolean;
  cancelling: boolean;
  progress: number;
  stage: string;
  error: string;
}

export const IDLE_ANALYSIS: AnalysisView = { running: false, cancelling: false, progress: 0, stage: "", error: "" };

// What the view shows of the published state for one project.
export function analysis_view(state: PipelineState, projectId: string): AnalysisView {
  if (!projectId || state.projectId !== projectId) return IDLE_ANALYSIS;
  return {
    running: state.running,
    cancelling: state.running && state.stage === STAGES.cancelling,
    progress: state.progress,
    stage: state.stage,
    error: state.error ?? "",
  };
}

// A run stopped at 100 percent: the moment to reload.
export const finished = (before: PipelineState, after: PipelineState): boolean => before.running && !after.running && after.progress === 100;

// What the view shows of the published state for one project, on every
// change (each run of rows read, each step).
export function useAnalysisView(projectId: string): AnalysisView {
  const [analysis, setAnalysis] = useState<AnalysisView>(IDLE_ANALYSIS);
  useEffect(() => subscribe_pipeline((state) => setAnalysis(analysis_view(state, projectId))), [projectId]);
  return analysis;
}

export function useCompleteAnalysis(project: PipelineProject | null, onFinished: () => void): { running: boolean; run: () => void; cancel: () => void } {
  const projectId = project ? String(project.id) : "";
  // Changes only as a run starts or stops: a progress step renders nothing here.
  const [running, setRunning] = useState(false);
  const finishedRef = useRef(onFinished);
  finishedRef.current = onFinished;

  useEffect(() => {
    let last: PipelineState = IDLE_STATE;
    return subscribe_pipeline((state) => {
      const mine = state.projectId === projectId;
      if (mine && finished(last, state)) finishedRef.current();
      last = state;
      setRunning(analysis_view(state, projectId).running);
    });
  }, [projectId]);

  const run = () => {
    if (!project || running) return;
    // The failure (or the cancel) is on screen through the published state.
    start_pipeline(project).catch(() => undefined);
  };
  const cancel = () => {
    if (running) cancel_pipeline();
  };
  return { running, run, cancel };
}
