// The Settings tab: the shared Google connection, live resource usage of
// the application, and the account's crawler defaults.
import { useCallback, useEffect, useRef, useState } from "react";
import { both_connected, type GoogleStatus } from "../../analysis/google";
import { disconnect_google, load_google_status, open_google_consent } from "../../api/google";
import { load_settings, update_settings } from "../../api/settings";
import { get_system_usage } from "../../api/system";
import { useAsync, usePoll, useWindowEvent } from "../../hooks";
import { error_text } from "../../lib/errors";
import { Cpu, Database, HardDrive, MemoryStick, RefreshCw } from "lucide-react";
import { EVENTS } from "../../services/keys";
import type { SystemUsageSnapshot } from "../../records";
import { Checkbox } from "../../widgets/Switch";
import { Select } from "../../widgets/Select";
import { CRAWLER_DEFAULTS, crawler_defaults, format_bytes, type CrawlerDefaults } from "./account";
import { Field, FormError } from "../../widgets/Field";

export const USAGE_INTERVAL_MS = 5000;
export const GOOGLE_WAIT_MS = 2500;
export const GOOGLE_WAIT_POLLS = 60;
const SAVED_MS = 2000;

export function SettingsTab() {
  return (
    <div className="stack">
      <GooglePanel />
      <UsagePanel />
      <CrawlerDefaultsForm />
    </div>
  );
}

function GooglePanel() {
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
  return (
    <section className="card stack" aria-label="Google account">
      <div className="row spread">
        <div className="stack tight">
          <h2 className="section-title">Google account</h2>
          <p className="muted">One connection for all projects. Choose Search Console and GA4 properties in each project.</p>
        </div>
        <span className={status === null ? "pill" : connected ? "pill ok" : "pill warning"}>
          {status === null ? "Checking…" : connected ? "Connected" : "Not connected"}
        </span>
      </div>
      <div className="row">
        <button type="button" className="btn primary" disabled={status === null || busy !== "" || waiting} onClick={() => void connect()}>
          {waiting ? "Waiting for Google…" : "Connect Google account"}
        </button>
        {waiting ? (
          <button type="button" className="btn secondary" onClick={stop_waiting}>
            Stop waiting
          </button>
        ) : null}
        {connected ? (
          <button type="button" className="btn secondary" disabled={busy !== ""} onClick={() => void disconnect()}>
            {busy === "disconnect" ? "Disconnecting…" : "Disconnect account"}
          </button>
        ) : null}
        <button type="button" className="btn ghost" onClick={() => void reload()}>
          Check connection
        </button>
      </div>
      <FormError text={error} />
      <p className="caption">Missing a property? Ask its owner to grant access to your connected Google account.</p>
      <p className="caption">
        {connected
          ? "Disconnecting affects all projects. Saved properties and crawl results are kept."
          : "Connect Google to load properties available to your account."}
      </p>
    </section>
  );
}

function UsageCard(props: { icon: React.ReactNode; title: string; value: string; lines: string[]; bar?: number }) {
  return (
    <div className="usage-card">
      <div className="row">
        <span className="usage-icon" aria-hidden="true">
          {props.icon}
        </span>
        <span className="kicker">{props.title}</span>
      </div>
      <span className="figure">{props.value}</span>
      {props.lines.map((line) => (
        <span className="caption" key={line}>
          {line}
        </span>
      ))}
      {props.bar !== undefined ? (
        <div className="bar" role="progressbar" aria-label={props.title} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(props.bar)}>
          <span style={{ width: `${Math.max(0, Math.min(100, props.bar))}%` }} />
        </div>
      ) : null}
    </div>
  );
}

const ratio = (used: number, total: number) => (total > 0 ? (used / total) * 100 : 0);

function UsagePanel() {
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

  const u = usage;
  const pending = "Loading…";
  return (
    <section className="card stack" aria-label="System usage">
      <div className="row spread">
        <div className="stack tight">
          <h2 className="section-title">System usage</h2>
          <p className="muted">Live resource usage by Pellark and its local data.</p>
        </div>
        <button type="button" className="btn secondary" onClick={() => void refresh()}>
          <RefreshCw size={16} aria-hidden="true" className={loading ? "spin" : undefined} />
          Refresh
        </button>
      </div>
      <FormError text={error} />
      <div className="usage-grid">
        <UsageCard
          icon={<Cpu size={16} />}
          title="CPU"
          value={u ? `${u.processCpuPercent.toFixed(1)}%` : "—"}
          lines={[u ? `Application process · ${u.logicalCpuCount} logical cores` : pending]}
          bar={u ? Math.min(100, u.processCpuPercent) : 0}
        />
        <UsageCard
          icon={<MemoryStick size={16} />}
          title="Memory"
          value={u ? format_bytes(u.processMemoryBytes) : "—"}
          lines={[u ? `Application process · ${format_bytes(u.systemMemoryUsedBytes)} of ${format_bytes(u.systemMemoryTotalBytes)} system` : pending]}
          bar={u ? ratio(u.systemMemoryUsedBytes, u.systemMemoryTotalBytes) : 0}
        />
        <UsageCard
          icon={<Database size={16} />}
          title="Local SQL database"
          value={u ? format_bytes(u.localDatabaseBytes) : "—"}
          lines={u ? ["SQLite database, WAL and shared-memory files", `Total local app data: ${format_bytes(u.appDataBytes)}`] : [pending]}
        />
        <UsageCard
          icon={<HardDrive size={16} />}
          title="Disk space"
          value={u ? `${format_bytes(u.diskAvailableBytes)} free` : "—"}
          lines={[u ? `${format_bytes(u.diskTotalBytes - u.diskAvailableBytes)} used of ${format_bytes(u.diskTotalBytes)}` : pending]}
          bar={u ? ratio(u.diskTotalBytes - u.diskAvailableBytes, u.diskTotalBytes) : 0}
        />
      </div>
    </section>
  );
}

function CrawlerDefaultsForm() {
  const settings = useAsync(load_settings, []);
  const [form, setForm] = useState<CrawlerDefaults>(CRAWLER_DEFAULTS);
  const [saveError, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const error = saveError || (settings.error ? error_text(settings.error, "Could not load settings") : "");

  useEffect(() => {
    if (settings.data) setForm(crawler_defaults(settings.data));
  }, [settings.data]);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const set = <K extends keyof CrawlerDefaults>(key: K, value: CrawlerDefaults[K]) => setForm((f) => ({ ...f, [key]: value }));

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
      setSaved(true);
    } catch (failure) {
      setError(error_text(failure, "Could not save settings"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="card stack"
      aria-label="Crawler defaults"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div className="row spread">
        <h2 className="section-title">Crawler defaults</h2>
        <button type="submit" className="btn primary" disabled={busy || settings.data === undefined}>
          {saved ? "Saved" : busy ? "Saving…" : "Save settings"}
        </button>
      </div>
      <FormError text={error} />
      <div className="field-grid">
        <Field label="User agent">
          <input className="input" value={form.userAgent} onChange={(e) => set("userAgent", e.target.value)} />
        </Field>
        <Field label="Request timeout">
          <input className="input" type="number" min={1} max={120} required value={form.timeout} onChange={(e) => set("timeout", e.target.valueAsNumber)} />
        </Field>
        <div className="field">
          <span className="field-label">Default URL limit</span>
          <Select
            label="Default URL limit"
            value={String(form.maxUrls)}
            options={[
              { value: "100", label: "Quick crawl", description: "Up to 100 URLs" },
              { value: "500", label: "Deep crawl", description: "Up to 500 URLs" },
            ]}
            onChange={(value) => set("maxUrls", Number(value))}
          />
        </div>
        <Field label="Maximum depth">
          <input className="input" type="number" min={0} required value={form.maxDepth} onChange={(e) => set("maxDepth", e.target.valueAsNumber)} />
        </Field>
        <Field label="Include URL regex">
          <input className="input" value={form.includeRegex} onChange={(e) => set("includeRegex", e.target.value)} />
        </Field>
        <Field label="Exclude URL regex">
          <input className="input" value={form.excludeRegex} onChange={(e) => set("excludeRegex", e.target.value)} />
        </Field>
      </div>
      <div className="row wrap">
        <Checkbox label="Respect robots.txt" checked={form.respectRobots} onChange={(on) => set("respectRobots", on)} />
        <Checkbox label="Remove URL query strings" checked={form.removeQuery} onChange={(on) => set("removeQuery", on)} />
      </div>
      <Field label="Default custom request headers">
        <textarea
          className="input"
          rows={3}
          placeholder="Header: value, one per line"
          value={form.customHeaders}
          onChange={(e) => set("customHeaders", e.target.value)}
        />
      </Field>
    </form>
  );
}
