// The audit set-up: scope, URL limit, goal, device and briefs, with the
// sources the audit can read, their coverage and the time it takes.
import { useId } from "react";
import { Select } from "../../../widgets/Select";
import { Checkbox } from "../../../widgets/Switch";
import { LimitedTextArea } from "../../../widgets/LimitedTextArea";
import { GOALS, LIMITS, limit_label, scope_text, type AutopilotSettings } from "../autopilot";

export function SetupCard(props: {
  settings: AutopilotSettings;
  disabled: boolean;
  onEdit: (patch: Partial<AutopilotSettings>) => void;
  sourcesText: string;
  coverage: number;
  analysed: number;
  estimate: string;
  saveError: string;
}) {
  const { settings, onEdit } = props;
  const urlsId = useId();
  return (
    <section className="card stack" aria-label="Audit set-up">
      <div className="row spread">
        <h2 className="section-title">Audit set-up</h2>
        <span className="pill">{props.estimate}</span>
      </div>
      <div className="ap-fields">
        <div className="field">
          <span className="field-label">Scope</span>
          <div className="tabs" role="radiogroup" aria-label="Scope">
            {(
              [
                ["site", "Whole site"],
                ["urls", "Selected URLs"],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={settings.scope === value}
                className={settings.scope === value ? "tab active" : "tab"}
                disabled={props.disabled}
                onClick={() => onEdit({ scope: value })}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
        <div className="field">
          <span className="field-label">URL limit</span>
          <Select
            label="URL limit"
            value={settings.limit}
            options={LIMITS.map((l) => ({ value: l, label: limit_label(l) }))}
            onChange={(limit) => onEdit({ limit })}
            disabled={props.disabled}
          />
        </div>
        <div className="field ap-wide">
          <span className="field-label">Goal</span>
          <Select
            label="Goal"
            value={settings.goal}
            options={GOALS.map((g) => ({ value: g, label: g }))}
            onChange={(goal) => onEdit({ goal })}
            disabled={props.disabled}
          />
        </div>
        <div className="field">
          <span className="field-label">Device</span>
          <div className="tabs" role="radiogroup" aria-label="Device">
            {(["mobile", "desktop"] as const).map((device) => (
              <button
                key={device}
                type="button"
                role="radio"
                aria-checked={settings.device === device}
                className={settings.device === device ? "tab active" : "tab"}
                disabled={props.disabled}
                onClick={() => onEdit({ device })}
              >
                {device === "mobile" ? "Mobile" : "Desktop"}
              </button>
            ))}
          </div>
        </div>
      </div>
      {settings.scope === "urls" ? (
        <div className="field">
          <label htmlFor={urlsId}>Selected URLs</label>
          <LimitedTextArea
            id={urlsId}
            className="input"
            rows={3}
            what="URL list"
            placeholder="One URL per line"
            value={settings.selectedUrls}
            disabled={props.disabled}
            onChange={(selectedUrls) => onEdit({ selectedUrls })}
          />
        </div>
      ) : null}
      <Checkbox label="Write implementation briefs" checked={settings.briefs} disabled={props.disabled} onChange={(briefs) => onEdit({ briefs })} />
      <div className="ap-coverage">
        <div className="row spread">
          <span className="caption">Source coverage</span>
          <span className="ap-figure">{props.coverage}%</span>
        </div>
        <div className="bar" aria-hidden="true">
          <span style={{ width: `${props.coverage}%` }} />
        </div>
        <span className="caption">{props.sourcesText}</span>
        <span className="caption">{scope_text(props.analysed)}</span>
      </div>
      {props.saveError ? (
        <p className="form-error" role="alert">
          {props.saveError}
        </p>
      ) : null}
    </section>
  );
}
