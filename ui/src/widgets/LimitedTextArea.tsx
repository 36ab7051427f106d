// A text field for pasted lists and exports that refuses text past `limit`
// characters: a paste before it is inserted (so a huge paste never reaches
// the field, which would take seconds to minutes to lay it out) and typed or
// dropped text on the change, each time saying why. The refusal goes to
// `onTooLarge` when the view shows it, else it is shown under the field
// until the next accepted change.
import { useState } from "react";
import { too_large_text } from "../lib/text";
import { FormError } from "./Field";

// What a pasted list or export may hold at most (UTF-16 code units): a list
// of thousands of URLs, keywords or domains.
const MAX_PASTE_TEXT = 1_000_000;
// A pasted keyword list: thousands of keywords, each compared with the
// others as the list changes.
export const MAX_KEYWORD_TEXT = 100_000;

export function LimitedTextArea(props: {
  value: string;
  onChange: (text: string) => void;
  what: string; // the field's name in the refusal: "URL list", "export", …
  limit?: number;
  onTooLarge?: (message: string) => void;
  className?: string;
  rows: number;
  placeholder?: string;
  disabled?: boolean;
  spellCheck?: boolean;
  id?: string;
  "aria-label"?: string;
  "aria-invalid"?: boolean;
  "aria-describedby"?: string;
}) {
  const [refusal, setRefusal] = useState("");
  const limit = props.limit ?? MAX_PASTE_TEXT;
  const refuse = (chars: number) => {
    const message = too_large_text(chars, limit, props.what);
    if (props.onTooLarge) props.onTooLarge(message);
    else setRefusal(message);
  };
  return (
    <>
      <textarea
        id={props.id}
        aria-label={props["aria-label"]}
        aria-invalid={props["aria-invalid"]}
        aria-describedby={props["aria-describedby"]}
        className={props.className}
        rows={props.rows}
        spellCheck={props.spellCheck ?? false}
        disabled={props.disabled}
        value={props.value}
        placeholder={props.placeholder}
        onPaste={(event) => {
          const field = event.currentTarget;
          const pasted = event.clipboardData.getData("text").length;
          const after = field.value.length - (field.selectionEnd - field.selectionStart) + pasted;
          if (after <= limit) return;
          event.preventDefault();
          refuse(after);
        }}
        onChange={(event) => {
          const text = event.target.value;
          if (text.length > limit) return refuse(text.length);
          setRefusal("");
          props.onChange(text);
        }}
      />
      <FormError text={refusal} />
    </>
  );
}
