// "Add monitor": a right-hand drawer in three steps (Endpoint, Checks,
// Alerts) with the name, URL, expected response, frequency and channels.
import { useEffect, useId, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { ALERT_CHANNELS, EXPECTED_CHOICES, FREQUENCIES, expected_choice } from "../monitoring";
import type { MonitorDraft } from "../use_monitoring";

export interface MonitorDrawerProps {
  draft: MonitorDraft;
  onChange: (draft: MonitorDraft) => void;
  creating: boolean;
  message: string;
  onCreate: () => void;
  onClose: () => void;
}

export function MonitorDrawer({ draft, onChange, creating, message, onCreate, onClose }: MonitorDrawerProps) {
  const id = useId();
  const panel = useRef<HTMLElement>(null);
  const [step, setStep] = useState(0);
  const set = (patch: Partial<MonitorDraft>) => onChange({ ...draft, ...patch });
  const toggle = (channel: string) =>
    set({ alertChannels: draft.alertChannels.includes(channel) ? draft.alertChannels.filter((c) => c !== channel) : [...draft.alertChannels, channel] });

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    panel.current?.querySelector<HTMLElement>("input")?.focus();
    return () => before?.focus?.();
  }, []);

  return createPortal(
    <div className="mon-drawer-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <aside
        ref={panel}
        className="mon-drawer"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <header className="mon-drawer-head">
          <div className="stack grow">
            <span className="kicker">LOCAL MONITOR</span>
            <h2 className="section-title" id={`${id}-title`}>
              Add monitor
            </h2>
          </div>
          <button type="button" className="btn ghost icon" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <ol className="mon-steps" aria-label="Steps">
          {["Endpoint", "Checks", "Alerts"].map((label, i) => (
            <li key={label}>
              <button
                type="button"
                className={step === i ? "mon-step active" : "mon-step"}
                aria-current={step === i ? "step" : undefined}
                onClick={() => setStep(i)}
              >
                <span className="mon-step-n">{i + 1}</span>
                {label}
              </button>
            </li>
          ))}
        </ol>
        <form
          className="mon-drawer-body"
          onSubmit={(e) => {
            e.preventDefault();
            onCreate();
          }}
        >
          <fieldset className="mon-section" onFocus={() => setStep(0)}>
            <legend className="kicker">Endpoint</legend>
            <div className="field">
              <label htmlFor={`${id}-name`}>Monitor name</label>
              <input
                id={`${id}-name`}
                className="input"
                value={draft.name}
                placeholder="e.g. Homepage availability"
                onChange={(e) => set({ name: e.target.value })}
              />
            </div>
            <div className="field">
              <label htmlFor={`${id}-url`}>URL or endpoint</label>
              <input id={`${id}-url`} className="input" value={draft.url} placeholder="https://example.com/" onChange={(e) => set({ url: e.target.value })} />
            </div>
          </fieldset>
          <fieldset className="mon-section" onFocus={() => setStep(1)}>
            <legend className="kicker">Checks</legend>
            <span className="field-label">Expected response</span>
            <div className="mon-choices" role="radiogroup" aria-label="Expected response">
              {EXPECTED_CHOICES.map((c) => (
                <button
                  key={c.label}
                  type="button"
                  role="radio"
                  aria-checked={expected_choice(draft.expectedStatus) === c.value}
                  className={expected_choice(draft.expectedStatus) === c.value ? "mon-choice active" : "mon-choice"}
                  onClick={() => set({ expectedStatus: c.value })}
                >
                  {c.label}
                </button>
              ))}
            </div>
            <div className="field">
              <label htmlFor={`${id}-freq`}>Frequency</label>
              <select id={`${id}-freq`} className="input" value={draft.intervalMinutes} onChange={(e) => set({ intervalMinutes: Number(e.target.value) })}>
                {FREQUENCIES.map((f) => (
                  <option key={f.value} value={f.value}>
                    {f.label}
                  </option>
                ))}
              </select>
            </div>
          </fieldset>
          <fieldset className="mon-section" onFocus={() => setStep(2)}>
            <legend className="kicker">Alerts</legend>
            <span className="field-label">Alert channels</span>
            {ALERT_CHANNELS.map((c) => (
              <label key={c.id} className="row mon-check">
                <input type="checkbox" checked={draft.alertChannels.includes(c.id)} onChange={() => toggle(c.id)} />
                {c.label}
              </label>
            ))}
          </fieldset>
          {message ? (
            <p className="field-error" role="alert">
              {message}
            </p>
          ) : null}
          <footer className="mon-drawer-foot">
            <button type="button" className="btn secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn primary" disabled={creating}>
              {creating ? "Creating…" : "Create monitor"}
            </button>
          </footer>
        </form>
      </aside>
    </div>,
    document.body,
  );
}
