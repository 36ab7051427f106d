// A switch (a button with the switch role) and a labelled checkbox.
import { useId } from "react";

export function Switch(props: { checked: boolean; onChange: (checked: boolean) => void; label: string; disabled?: boolean; showLabel?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.showLabel ? undefined : props.label}
      disabled={props.disabled}
      className={props.checked ? "switch on" : "switch"}
      onClick={() => props.onChange(!props.checked)}
    >
      <span className="switch-track" aria-hidden="true">
        <span className="switch-thumb" />
      </span>
      {props.showLabel ? <span>{props.label}</span> : null}
    </button>
  );
}

export function Checkbox(props: { checked: boolean; onChange: (checked: boolean) => void; label: string; disabled?: boolean }) {
  const id = useId();
  return (
    <span className="checkbox">
      <input id={id} type="checkbox" checked={props.checked} disabled={props.disabled} onChange={(e) => props.onChange(e.target.checked)} />
      <label htmlFor={id}>{props.label}</label>
    </span>
  );
}
