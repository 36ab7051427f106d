// A project's list of saved items (login profiles, configuration profiles,
// proxy health, segments), read when the project is known and again on
// demand; an answer for a project no longer on show is dropped.
import { useEffect, useRef } from "react";
import { useAsync } from "../../../hooks";
import { useSiteCrawl } from "../context";

export interface ProjectList<T> {
  list: T[];
  // Reads the list again; a failure goes to `report`.
  reload: () => Promise<void>;
  // Replaces the kept list by hand (after a local change the core confirmed).
  set: (list: T[]) => void;
}

// Each answer is kept here and also handed to `store` when given.
export function useProjectList<T>(load: (projectId: string) => Promise<T[]>, report: (error: unknown) => void, store?: (list: T[]) => void): ProjectList<T> {
  const { state } = useSiteCrawl();
  const projectId = state.projectId;
  const loaded = useAsync(() => load(projectId), [projectId], { enabled: Boolean(projectId), onData: store });
  const { error, reload, set } = loaded;
  const reporter = useRef(report);
  reporter.current = report;
  useEffect(() => {
    if (error !== undefined) reporter.current(error);
  }, [error]);
  return { list: loaded.data ?? [], reload: () => (projectId ? reload(true) : Promise.resolve()), set };
}
