// The browser login capture: the renderer runs the typed login steps on the
// form's login URL, and the cookies it captured replace the form's cookies
// and login fields.
import { useState, type Dispatch, type SetStateAction } from "react";
import { capture_browser_session } from "../../../api/crawl_tools";
import { useBusy } from "../../../hooks";
import type { CapturedBrowserSession } from "../../../records";
import type { CrawlForm } from "../../../analysis/crawl_form";
import { parse_session_actions, session_screenshot } from "../settings_tools";

export function useSessionCapture(form: CrawlForm, setForm: Dispatch<SetStateAction<CrawlForm>>, report: (error: unknown) => void) {
  const [actionsText, setActionsText] = useState("");
  const [busy, run] = useBusy(report);
  const [captured, setCaptured] = useState<CapturedBrowserSession | null>(null);
  const capture = () =>
    void run(async () => {
      if (!form.loginUrl.trim()) throw new Error("Enter the browser login URL first.");
      const actions = parse_session_actions(actionsText);
      const session = await capture_browser_session(form.loginUrl, actions);
      setForm((f) => ({ ...f, cookies: session.cookieHeader, loginFields: "" }));
      setCaptured(session);
    });
  return {
    actionsText,
    setActionsText,
    busy,
    canCapture: Boolean(form.loginUrl && actionsText.trim()),
    captured,
    screenshot: session_screenshot(captured),
    capture,
  };
}
