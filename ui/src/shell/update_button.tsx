// The update button in the top bar; its model lives in use_update_button.
import type { ReactNode } from "react";
import { Download, LoaderCircle, RefreshCw, X } from "lucide-react";
import { button_busy, button_label, button_title, message_heading } from "../services/updater";
import { useUpdateButton } from "./use_update_button";

export function UpdateButton(): ReactNode {
  const { view, press, dismiss } = useUpdateButton();
  const busy = button_busy(view.state);
  const Icon = busy ? LoaderCircle : view.state === "available" ? Download : RefreshCw;
  return (
    <div className="update-holder">
      <button type="button" className={`btn ghost update-button ${view.state}`} title={button_title(view)} disabled={busy} onClick={press}>
        <Icon size={16} aria-hidden="true" className={busy ? "spin" : undefined} />
        {button_label(view)}
      </button>
      {view.message ? (
        <div className={`update-feedback ${view.state === "unavailable" ? "warning" : "info"}`} role="status" aria-live="polite">
          <div className="stack">
            <strong>{message_heading(view)}</strong>
            <span>{view.message}</span>
          </div>
          <button type="button" className="btn ghost small" onClick={dismiss}>
            <X size={14} aria-hidden="true" />
            Dismiss
          </button>
        </div>
      ) : null}
    </div>
  );
}
