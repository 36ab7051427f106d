// A right-hand drawer over the view: the page behind takes no focus or
// clicks, Tab stays inside, Escape and a press on the backdrop close it, and
// focus goes back where it was.
import { useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { cycle_focus } from "../../../widgets/Modal";
import { usePageHold } from "../../../hooks";

export function Drawer(props: { kicker: string; title: ReactNode; subtitle?: ReactNode; onClose: () => void; children: ReactNode; label: string }) {
  const titleId = useId();
  const panel = useRef<HTMLElement>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;

  usePageHold(panel);

  return createPortal(
    <div className="perf-drawer-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close.current()}>
      <aside
        ref={panel}
        className="perf-drawer"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            close.current();
            return;
          }
          if (panel.current) cycle_focus(e, panel.current);
        }}
      >
        <header className="perf-drawer-head">
          <div className="stack grow">
            <span className="kicker">{props.kicker}</span>
            <h2 className="section-title perf-wrap" id={titleId}>
              {props.title}
            </h2>
            {props.subtitle ? <span className="caption perf-wrap">{props.subtitle}</span> : null}
          </div>
          <button type="button" className="btn ghost icon" aria-label={props.label} onClick={() => close.current()}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="perf-drawer-body">{props.children}</div>
      </aside>
    </div>,
    document.body,
  );
}
