// The Settings tab's state: the shared Google connection (with the wait for
// a consent given in the browser), the application's resource usage read
// every few seconds, and the account's crawler defaults (what the user typed
// wins over settings that arrive later).
import { useCallback, useEffect, useRef, useState } from "react";
import { both_connected, type GoogleStatus } from "../../analysis/google";
import { disconnect_google, load_google_status, open_google_consent } from "../../api/google";
import { load_settings, update_settings } from "../../api/settings";
import { get_system_usage } from "../../api/system";
import { useAsync, usePoll, useWindowEvent } from "../../hooks";
import { error_text } from "../../lib/errors";
import { EVENTS } from "../../lib/keys";
import type { SystemUsageSnapshot } from "../../records";
import { CRAWLER_DEFAULTS, crawler_defaults, type CrawlerDefaults } from "./account";

export const USAGE_INTERVAL_MS = 5000;
export const GOOGLE_WAIT_MS = 2500;
export const GOOGLE_WAIT_POLLS = 60;
const SAVED_MS = 2000;

export function useGoogleConnection() {
  const [status, setStatus] = useState<GoogleStatus | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState<"" | "connect" | "disconnect">("");
  // The wait for the consent to finish: a status poll, started afresh by each connect.
  const [waitRound, setWaitRound] = useState(0);
  const waiting = waitRound > 0;
  const polls = useRef(0);

  const reload = useCallback(async () => {
    try {
      const next = await load_google_status();
      setStatus(next);
      setError("");
      return next;
    } catch (failure) {
      setError(error_text(failure));
      return null;
    }
  }, []);

  const stop_waiting = useCallback(() => setWaitRound(0), []);

  useEffect(() => {
    void reload();
  }, [reload]);
  useWindowEvent("focus", () => void reload());
  useWindowEvent(EVENTS.googleAccountChange, () => void reload());

  usePoll(
    reload,
    (next) => {
      polls.current++;
      if (both_connected(next)) {
        stop_waiting();
        window.dispatchEvent(new CustomEvent(EVENTS.googleAccountChange, { detail: {} }));
      } else if (polls.current >= GOOGLE_WAIT_POLLS) {
        stop_waiting();
      }
    },
    { enabled: waiting, intervalMs: GOOGLE_WAIT_MS, immediate: false },
    [waitRound],
  );

  const connect = async () => {
    setBusy("connect");
    setError("");
    try {
      await open_google_consent();
    } catch (failure) {
      setError(error_text(failure));
      setBusy("");
      return;
    }
    setBusy("");
    polls.current = 0;
    setWaitRound((n) => n + 1);
  };

  const disconnect = async () => {
    stop_waiting();
    setBusy("disconnect");
    setError("");
    try {
      await disconnect_google("gsc");
      await disconnect_google("ga4");
      const next = await load_google_status();
      if (next.gsc?.connected || next.ga4?.connected) {
        setStatus(next);
        setError("Google is still connected. Please retry disconnecting.");
      } else {
        setStatus({ gsc: { connected: false }, ga4: { connected: false } });
        window.dispatchEvent(new CustomEvent(EVENTS.googleAccountChange, { detail: {} }));
      }
    } catch (failure) {
      setError(error_text(failure));
      void reload();
    } finally {
      setBusy("");
    }
  };

  const connected = Boolean(status?.gsc?.connected || status?.ga4?.connected);
  return { status, connected, error, busy, waiting, reload, stop_waiting, connect, disconnect };
}

export function useSystemUsage() {
  const [usage, setUsage] = useState<SystemUsageSnapshot | null>(null);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(false);

  const read = async () => {
    setLoading(true);
    try {
      return await get_system_usage();
    } finally {
      setLoading(false);
    }
  };
  const show = (next: SystemUsageSnapshot) => {
    setUsage(next);
    setError("");
  };
  const fail = (failure: unknown) => setError(error_text(failure, "Could not read system usage"));
  usePoll(read, show, { intervalMs: USAGE_INTERVAL_MS, onError: fail }, []);
  const refresh = () => read().then(show, fail);

  return { usage, error, loading, refresh };
}

export function useCrawlerDefaults() {
  const settings = useAsync(() => load_settings(), []);
  // The fields the user changed; the others show the account's values, so
  // settings that arrive after the first keystrokes never replace them.
  const [edits, setEdits] = useState<Partial<CrawlerDefaults>>({});
  const form: CrawlerDefaults = { ...(settings.data ? crawler_defaults(settings.data) : CRAWLER_DEFAULTS), ...edits };
  const [saveError, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const error = saveError || (settings.error ? error_text(settings.error, "Could not load settings") : "");

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const set = <K extends keyof CrawlerDefaults>(key: K, value: CrawlerDefaults[K]) => setEdits((e) => ({ ...e, [key]: value }));

  const save = async () => {
    setBusy(true);
    setError("");
    try {
      const answer = await update_settings({
        ...form,
        timeout: Number(form.timeout),
        maxUrls: Number(form.maxUrls),
        maxDepth: Number(form.maxDepth),
        concurrency: Number(form.concurrency),
      });
      settings.set(answer);
      setEdits({});
      setSaved(true);
    } catch (failure) {
      setError(error_text(failure, "Could not save settings"));
    } finally {
      setBusy(false);
    }
  };

  return { form, set, save, busy, saved, error, loaded: settings.data !== undefined };
}
