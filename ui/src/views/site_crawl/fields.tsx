// Labelled form controls of the crawl settings: text, number, multi-line
// text and a switch row, each bound to one value.
import { useId, type ReactNode } from "react";
import { Switch } from "../../widgets/Switch";

interface Labelled {
  label: string;
  hint?: ReactNode;
  wide?: boolean;
}

export function TextField(
  props: Labelled & {
    value: string;
    onChange: (value: string) => void;
    placeholder?: string;
    disabled?: boolean;
    type?: "text" | "url" | "password";
    maxLength?: number;
  },
) {
  const id = useId();
  return (
    <div className={props.wide ? "sc-field wide" : "sc-field"}>
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type={props.type ?? "text"}
        value={props.value}
        placeholder={props.placeholder}
        disabled={props.disabled}
        maxLength={props.maxLength}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => props.onChange(e.target.value)}
      />
      {props.hint ? <span className="caption">{props.hint}</span> : null}
    </div>
  );
}

export function NumberField(props: Labelled & { value: number; onChange: (typed: string) => void; min?: number; max?: number; step?: number }) {
  const id = useId();
  return (
    <div className="sc-field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type="number"
        inputMode="numeric"
        value={Number.isFinite(props.value) ? String(props.value) : ""}
        min={props.min}
        max={props.max}
        step={props.step}
        onChange={(e) => props.onChange(e.target.value)}
      />
      {props.hint ? <span className="caption">{props.hint}</span> : null}
    </div>
  );
}

export function TextArea(props: Labelled & { value: string; onChange: (value: string) => void; placeholder?: string; rows?: number }) {
  const id = useId();
  return (
    <div className={props.wide === false ? "sc-field" : "sc-field wide"}>
      <label htmlFor={id}>{props.label}</label>
      <textarea
        id={id}
        rows={props.rows ?? 3}
        value={props.value}
        placeholder={props.placeholder}
        spellCheck={false}
        onChange={(e) => props.onChange(e.target.value)}
      />
      {props.hint ? <span className="caption">{props.hint}</span> : null}
    </div>
  );
}

export function SwitchField(props: { label: string; checked: boolean; onChange: (checked: boolean) => void; hint?: string }) {
  return (
    <div className="sc-switch">
      <Switch checked={props.checked} onChange={props.onChange} label={props.label} showLabel />
      {props.hint ? <span className="caption">{props.hint}</span> : null}
    </div>
  );
}

// A titled group of the settings panel.
export function Section(props: { title: string; note?: ReactNode; children: ReactNode; wide?: boolean; aside?: ReactNode }) {
  return (
    <section className={props.wide ? "sc-section wide" : "sc-section"} aria-label={props.title}>
      <div className="row spread">
        <h3 className="sc-section-title">{props.title}</h3>
        {props.aside}
      </div>
      {props.note ? <p className="caption">{props.note}</p> : null}
      <div className="sc-fields">{props.children}</div>
    </section>
  );
}
