// The browser login capture: scripted login steps run by the renderer, the
// captured cookies taken into the form.
import { useState } from "react";
import { capture_browser_session } from "../../../api/crawl_tools";
import { useBusy } from "../../../hooks";
import type { CapturedBrowserSession } from "../../../records";
import type { FormProps } from "../CrawlSettings";
import { TextArea } from "../fields";
import { parse_session_actions } from "../settings_tools";

export function SessionCapture({ form, setForm, report }: FormProps) {
  const [actionsText, setActionsText] = useState("");
  const [busy, run] = useBusy(report);
  const [captured, setCaptured] = useState<CapturedBrowserSession | null>(null);
  const capture = () =>
    run(async () => {
      if (!form.loginUrl.trim()) throw new Error("Enter the browser login URL first.");
      const actions = parse_session_actions(actionsText);
      const session = await capture_browser_session(form.loginUrl, actions);
      setForm((f) => ({ ...f, cookies: session.cookieHeader, loginFields: "" }));
      setCaptured(session);
    });
  const screenshot = captured?.screenshotDataUrl?.startsWith("data:image/") ? captured.screenshotDataUrl : "";
  return (
    <div className="sc-tool wide" role="group" aria-label="Browser login capture">
      <TextArea
        label="Multi-step browser login actions"
        value={actionsText}
        onChange={setActionsText}
        rows={4}
        placeholder={"fill | #email | user@example.com\nclick | button[type=submit]"}
        hint="One action per line: fill | selector | value, click | selector, press | selector | key, waitFor | selector, navigate | URL, or wait | milliseconds. Maximum 30 actions and 60 seconds."
      />
      <div className="row">
        <button type="button" className="btn" disabled={busy || !form.loginUrl || !actionsText.trim()} onClick={() => void capture()}>
          {busy ? "Capturing session…" : "Run browser login & capture cookies"}
        </button>
        {captured ? (
          <span className="caption sc-url">
            {captured.cookieCount} cookies captured · {captured.finalUrl}
          </span>
        ) : null}
      </div>
      {captured && screenshot ? (
        <figure className="sc-shot">
          <figcaption className="caption">Final authenticated browser state</figcaption>
          <img src={screenshot} alt="Final authenticated browser state" />
        </figure>
      ) : null}
    </div>
  );
}
