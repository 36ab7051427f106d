// The page's clockwork that lives outside any view, mounted by the shell:
// the background loop (while signed in and past the password change), the
// scheduler (while the layout is shown and the onboarding gate is closed)
// and the update button in the top bar. Each stops when unmounted; the
// background loop also starts again when the selected project changes. The
// loops and the update model live in use_background.
import type { ReactNode } from "react";
import { Download, LoaderCircle, RefreshCw, X } from "lucide-react";
import { button_busy, button_label, button_title, message_heading } from "../services/updater";
import { useBackgroundLoop, useScheduler, useUpdateButton } from "./use_background";

export function BackgroundLoop(): ReactNode {
  useBackgroundLoop();
  return null;
}

export function Scheduler(): ReactNode {
  useScheduler();
  return null;
}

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
