// The Overview's side of the complete SEO analysis: it starts the page's one
// run for the shown project and follows the published state while that
// state is this project's, and cancels it. When a run of this project stops
// at 100 percent, `onFinished` reloads what the run changed.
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

export function useCompleteAnalysis(project: PipelineProject | null, onFinished: () => void): { analysis: AnalysisView; run: () => void; cancel: () => void } {
  const projectId = project ? String(project.id) : "";
  const [analysis, setAnalysis] = useState<AnalysisView>(IDLE_ANALYSIS);
  const finishedRef = useRef(onFinished);
  finishedRef.current = onFinished;

  useEffect(() => {
    let last: PipelineState = IDLE_STATE;
    return subscribe_pipeline((state) => {
      const mine = state.projectId === projectId;
      if (mine && finished(last, state)) finishedRef.current();
      last = state;
      setAnalysis(analysis_view(state, projectId));
    });
  }, [projectId]);

  const run = () => {
    if (!project || analysis.running) return;
    // The failure (or the cancel) is on screen through the published state.
    start_pipeline(project).catch(() => undefined);
  };
  const cancel = () => {
    if (analysis.running) cancel_pipeline();
  };
  return { analysis, run, cancel };
}
