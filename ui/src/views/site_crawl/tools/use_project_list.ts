// The settings tools' shared parts: the saved-name limit and a project's
// list of saved items.
import { useCallback, useEffect, useState } from "react";
import { useSiteCrawl } from "../context";

export const NAME_LIMIT = 80;
export const name_ok = (name: string) => name.trim() !== "" && name.trim().length <= NAME_LIMIT;

// A project list read when the project is known, and again on demand; kept
// here, or handed to `store` (a stable function) when given.
export function useProjectList<T>(
  load: (projectId: string) => Promise<T[]>,
  report: (error: unknown) => void,
  store?: (list: T[]) => void,
): [T[], () => Promise<void>, (list: T[]) => void] {
  const { state } = useSiteCrawl();
  const projectId = state.projectId;
  const [list, setList] = useState<T[]>([]);
  const reload = useCallback(async () => {
    if (!projectId) return;
    try {
      (store ?? setList)(await load(projectId));
    } catch (error) {
      report(error);
    }
  }, [load, projectId, report, store]);
  useEffect(() => {
    void reload();
  }, [reload]);
  return [list, reload, setList];
}
