// The shell's project list and selection: loaded once, kept current with the
// project events (deleted, changed, saved), chosen through the selector.
import { useCallback, useRef, useState } from "react";
import { useAsync, useWindowEvent } from "../hooks";
import { EVENTS } from "../lib/keys";
import { NO_PROJECTS, choose_project, copy_google_properties, handle_project_saved, load_project_state, type ProjectState } from "./projects";

export { project_mark, type ProjectState } from "./projects";

// The project list and selection, kept current with the project events.
export function useProjects(): [ProjectState, (id: string) => void, number] {
  const [gate, setGate] = useState(0); // the onboarding gate's remount key
  const force = useRef(false);
  const loaded = useAsync(() => load_project_state(force.current), [], {
    onData: (next) => {
      if (next.selected) copy_google_properties(next.selected).catch(() => undefined);
    },
  });
  const { set, reload } = loaded;
  const state = loaded.data ?? NO_PROJECTS;

  const changed = () => {
    setGate((g) => g + 1);
    force.current = true;
    void reload(true);
  };
  useWindowEvent(EVENTS.projectDeleted, changed);
  useWindowEvent(EVENTS.projectChange, changed);
  useWindowEvent<CustomEvent<{ project?: unknown }>>(EVENTS.projectSaved, (event) => {
    const project = event.detail?.project;
    set((s) => ({ ...(s ?? NO_PROJECTS), projects: handle_project_saved((s ?? NO_PROJECTS).projects, project) }));
  });

  const choose = useCallback(
    (id: string) => {
      void choose_project(id, (chosen) => set((s) => ({ ...(s ?? NO_PROJECTS), selected: chosen })));
    },
    [set],
  );

  return [state, choose, gate];
}
