// Small components of the design base, on top of design.css.
import type { ReactNode } from "react";

// A view's header: the shared page header (widgets/PageHeader).
export { PageHeader as ViewHeader } from "../widgets/PageHeader";

// An empty, loading or error state: never blank, a sentence and the action
// that fixes it.
export function StatePanel(props: { icon: ReactNode; title: string; children: ReactNode; action?: ReactNode }) {
  return (
    <div className="state">
      <span className="state-icon" aria-hidden="true">
        {props.icon}
      </span>
      <h2 className="section-title">{props.title}</h2>
      <p>{props.children}</p>
      {props.action}
    </div>
  );
}
