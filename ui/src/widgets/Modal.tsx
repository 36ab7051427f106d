// A small modal: title, content and a "×" close button. Focus stays inside
// while it is open and returns to where it was; Escape and a press on the
// backdrop close it.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Keeps Tab and Shift-Tab inside `box`: past the last of its focusable
// elements (those `selector` matches, outside hidden parts) focus wraps to the first.
export function cycle_focus(event: Pick<KeyboardEvent, "key" | "shiftKey" | "preventDefault">, box: HTMLElement, selector: string = FOCUSABLE): void {
  if (event.key !== "Tab") return;
  const items = [...box.querySelectorAll<HTMLElement>(selector)].filter((el) => !el.closest("[hidden]"));
  if (!items.length) {
    event.preventDefault();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  if (event.shiftKey && (document.activeElement === first || !box.contains(document.activeElement))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (document.activeElement === last || !box.contains(document.activeElement))) {
    event.preventDefault();
    first.focus();
  }
}

export function Modal(props: { title: string; onClose: () => void; children: ReactNode; footer?: ReactNode; closeLabel?: string; wide?: boolean }) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const first = box.current?.querySelector<HTMLElement>(FOCUSABLE);
    (first ?? box.current)?.focus();
    return () => before?.focus?.();
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      close.current();
      return;
    }
    if (box.current) cycle_focus(event, box.current);
  };

  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close.current();
      }}
    >
      <div
        ref={box}
        className={props.wide ? "modal wide" : "modal"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div className="modal-head">
          <h2 id={titleId} className="section-title">
            {props.title}
          </h2>
          <button type="button" className="btn ghost icon" aria-label={props.closeLabel ?? "Close"} onClick={() => close.current()}>
            ×
          </button>
        </div>
        <div className="modal-body">{props.children}</div>
        {props.footer ? <div className="modal-foot row">{props.footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
