// Small components of the design base, on top of design.css.
import type { ReactNode } from "react";

export function ViewHeader(props: { kicker: string; title: string; description?: string; actions?: ReactNode }) {
  return (
    <header className="view-header">
      <div className="stack">
        <span className="kicker">{props.kicker}</span>
        <h1 className="title">{props.title}</h1>
        {props.description ? <p>{props.description}</p> : null}
      </div>
      {props.actions ? <div className="row">{props.actions}</div> : null}
    </header>
  );
}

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
