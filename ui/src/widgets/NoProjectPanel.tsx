// The panel a project-bound view shows while no project is selected: its own
// title and sentence, and "Manage projects", which opens Projects.
import type { ReactNode } from "react";
import { FolderKanban } from "lucide-react";
import { StatePanel } from "../design/components";

export function NoProjectPanel(props: { title?: string; open: (view: string) => void; children: ReactNode }) {
  return (
    <StatePanel
      icon={<FolderKanban size={22} />}
      title={props.title ?? "No project selected"}
      action={
        <button type="button" className="btn primary" onClick={() => props.open("Projects")}>
          Manage projects
        </button>
      }
    >
      {props.children}
    </StatePanel>
  );
}
