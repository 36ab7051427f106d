// A labelled form field with an optional hint and error below it.
import { useId, type ReactElement, cloneElement, type ReactNode } from "react";

export function Field(props: {
  label: string;
  children: ReactElement<{ id?: string; "aria-invalid"?: boolean; "aria-describedby"?: string }>;
  error?: string;
  hint?: ReactNode;
}) {
  const id = useId();
  const noteId = `${id}-note`;
  const note = props.error || props.hint;
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      {cloneElement(props.children, { id, "aria-invalid": props.error ? true : undefined, "aria-describedby": note ? noteId : undefined })}
      {props.error ? (
        <span id={noteId} className="field-error">
          {props.error}
        </span>
      ) : props.hint ? (
        <span id={noteId} className="caption">
          {props.hint}
        </span>
      ) : null}
    </div>
  );
}

// A failure shown inside the form or dialog that caused it; nothing without one.
export function FormError({ text }: { text: string }) {
  return text ? (
    <p className="form-error" role="alert">
      {text}
    </p>
  ) : null;
}
