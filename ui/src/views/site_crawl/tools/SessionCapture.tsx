// The browser login capture: scripted login steps run by the renderer, the
// captured cookies taken into the form; its state lives in use_session_capture.
import { count_text } from "../../../lib/text";
import type { FormProps } from "../form_props";
import { TextArea } from "../fields";
import { useSessionCapture } from "./use_session_capture";

export function SessionCapture({ form, setForm, report }: FormProps) {
  const session = useSessionCapture(form, setForm, report);
  const { captured, busy } = session;
  return (
    <div className="sc-tool wide" role="group" aria-label="Browser login capture">
      <TextArea
        label="Multi-step browser login actions"
        value={session.actionsText}
        onChange={session.setActionsText}
        rows={4}
        placeholder={"fill | #email | user@example.com\nclick | button[type=submit]"}
        hint="One action per line: fill | selector | value, click | selector, press | selector | key, waitFor | selector, navigate | URL, or wait | milliseconds. Maximum 30 actions and 60 seconds."
      />
      <div className="row">
        <button type="button" className="btn" disabled={busy || !session.canCapture} onClick={session.capture}>
          {busy ? "Capturing session…" : "Run browser login & capture cookies"}
        </button>
        {captured ? (
          <span className="caption sc-url">
            {count_text(captured.cookieCount, "cookie")} captured · {captured.finalUrl}
          </span>
        ) : null}
      </div>
      {captured && session.screenshot ? (
        <figure className="sc-shot">
          <figcaption className="caption">Final authenticated browser state</figcaption>
          <img src={session.screenshot} alt="Final authenticated browser state" />
        </figure>
      ) : null}
    </div>
  );
}
