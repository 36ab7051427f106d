// What the shell hands every view: a way to open another view, and the
// selected project ("" when none is selected). The shell remounts a view when
// the selected project changes, so a view may read `projectId` once.
import type { ReactNode } from "react";

export interface ViewProps {
  open: (id: string) => void;
  projectId: string;
}

export type ViewComponent = (props: ViewProps) => ReactNode;
