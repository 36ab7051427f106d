// The selected project of a view: the id the shell handed over, then the id
// of every "pellark-project-change" event ("" when none is selected).
import { useEffect, useState } from "react";
import { EVENTS } from "../../services/keys";

export function use_project_id(initial: string): string {
  const [projectId, setProjectId] = useState(initial);
  useEffect(() => {
    const listener = (event: Event) => {
      const id = (event as CustomEvent<{ projectId?: unknown }>).detail?.projectId;
      setProjectId(id == null ? "" : String(id));
    };
    window.addEventListener(EVENTS.projectChange, listener);
    return () => window.removeEventListener(EVENTS.projectChange, listener);
  }, []);
  return projectId;
}
