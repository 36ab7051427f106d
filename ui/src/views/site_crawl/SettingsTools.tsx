// The tools of the crawl settings panel: the URL-rule preview, the browser
// login capture, login profiles in the keychain, configuration profiles,
// saved segments, and the proxy-pool and PAC checks. Each loads its own list
// when the project is known and reports failures in the view's error line.
import { useCallback, useEffect, useState } from "react";
import { Trash2 } from "lucide-react";
import { list_crawl_segments, save_crawl_segment, delete_crawl_segment } from "../../api/crawls";
import {
  capture_browser_session,
  clear_proxy_health,
  delete_auth_profile,
  delete_config_profile,
  diagnose_proxy_pool,
  list_auth_profiles,
  list_config_profiles,
  list_proxy_health,
  load_auth_profile,
  preview_url_rules,
  resolve_proxy_pac,
  save_auth_profile,
  save_config_profile,
} from "../../api/crawl_tools";
import { useAsync, useBusy } from "../../hooks";
import { error_text } from "../../lib/errors";
import type {
  AuthProfileInput,
  AuthProfileSummary,
  CapturedBrowserSession,
  CrawlConfigProfile,
  CrawlOptions,
  CrawlSegment,
  PacResolution,
  ProxyDiagnostic,
  ProxyHealth,
} from "../../records";
import { format_date_time } from "../../widgets/format";
import { Select, type SelectOption } from "../../widgets/Select";
import { useSiteCrawl } from "./context";
import { login_fields_text, parse_login_fields, profile_config_json, restore_profile, type CrawlForm } from "./crawl_form";
import type { FormProps } from "./CrawlSettings";
import { TextArea, TextField } from "./fields";
import { diagnostic_line, health_class, health_texts, pac_route_text, parse_session_actions, preview_caption, url_rule_options } from "./settings_tools";

const NAME_LIMIT = 80;
const name_ok = (name: string) => name.trim() !== "" && name.trim().length <= NAME_LIMIT;

// A project list read when the project is known, and again on demand; kept
// here, or handed to `store` (a stable function) when given.
function useProjectList<T>(
  load: (projectId: string) => Promise<T[]>,
  report: (error: unknown) => void,
  store?: (list: T[]) => void,
): [T[], () => Promise<void>, (list: T[]) => void] {
  const { state } = useSiteCrawl();
  const projectId = state.projectId;
  const [list, setList] = useState<T[]>([]);
  const reload = useCallback(async () => {
    if (!projectId) return;
    try {
      (store ?? setList)(await load(projectId));
    } catch (error) {
      report(error);
    }
  }, [load, projectId, report, store]);
  useEffect(() => {
    void reload();
  }, [reload]);
  return [list, reload, setList];
}

// Runs one command at a time, with its busy flag; failures go to the error line.
// A saved-item list with its delete button, and the name field that saves
// the current form under a new name.
function SavedPicker(props: {
  label: string;
  placeholder: string;
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  deleteLabel: string;
  onDelete: () => void;
  nameLabel: string;
  name: string;
  setName: (name: string) => void;
  saveLabel: string;
  onSave: () => void;
  busy: boolean;
}) {
  const { state } = useSiteCrawl();
  return (
    <>
      <div className="sc-field wide">
        <span className="sc-label">{props.label}</span>
        <div className="row">
          <Select
            className="grow"
            label={props.label}
            placeholder={props.placeholder}
            value={props.value}
            options={props.options}
            disabled={props.busy || !state.projectId}
            onChange={props.onChange}
            rechoose
          />
          <button
            type="button"
            className="btn icon"
            aria-label={props.deleteLabel}
            title={props.deleteLabel}
            disabled={props.busy || !props.value}
            onClick={props.onDelete}
          >
            <Trash2 size={16} aria-hidden="true" />
          </button>
        </div>
      </div>
      <div className="row sc-inline">
        <TextField label={props.nameLabel} value={props.name} onChange={props.setName} maxLength={NAME_LIMIT} />
        <button type="button" className="btn" disabled={props.busy || !state.projectId || !name_ok(props.name)} onClick={props.onSave}>
          {props.saveLabel}
        </button>
      </div>
    </>
  );
}

export function UrlRulePreview({ form }: { form: CrawlForm }) {
  const { state } = useSiteCrawl();
  const [previewUrl, setPreviewUrl] = useState("");
  const input = previewUrl.trim() || state.startUrl.trim();
  // The core applies the crawler's own rules; only the newest answer counts.
  const options = JSON.stringify(url_rule_options(form));
  const preview = useAsync(() => preview_url_rules(input, JSON.parse(options) as CrawlOptions), [input, options], { enabled: Boolean(input) });
  return (
    <div className="sc-tool wide" aria-label="URL rule preview" role="group">
      <TextField
        label="Preview URL"
        value={previewUrl}
        onChange={setPreviewUrl}
        placeholder={state.startUrl || "https://example.com/page?utm_source=mail"}
        wide
      />
      {!input ? (
        <p className="sc-tool-error">Enter a URL to preview.</p>
      ) : preview.error !== undefined ? (
        <p className="sc-tool-error">{error_text(preview.error)}</p>
      ) : preview.data ? (
        <div className="sc-result" aria-busy={preview.loading}>
          <span className="sc-label">Result</span>
          <code className="sc-code">{preview.data.url}</code>
          <span className="caption">{preview_caption(preview.data)}</span>
        </div>
      ) : null}
    </div>
  );
}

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

export function LoginProfiles({ form, setForm, report }: FormProps) {
  const { state } = useSiteCrawl();
  const [profiles, reload] = useProjectList<AuthProfileSummary>(list_auth_profiles, report);
  const [selected, setSelected] = useState("");
  const [name, setName] = useState("");
  const [busy, run] = useBusy(report);
  const choose = (value: string) =>
    run(async () => {
      setSelected(value);
      const profile = await load_auth_profile(state.projectId, value);
      setForm((f) => ({ ...f, loginUrl: profile.loginUrl ?? "", cookies: profile.cookies ?? "", loginFields: login_fields_text(profile.loginFields) }));
    });
  const save = () =>
    run(async () => {
      const trimmed = name.trim();
      const profile: AuthProfileInput = {
        projectId: state.projectId,
        name: trimmed,
        loginUrl: form.loginUrl,
        loginFields: parse_login_fields(form.loginFields),
        cookies: form.cookies,
      };
      await save_auth_profile(profile);
      setSelected(trimmed);
      setName("");
      await reload();
    });
  const remove = () =>
    run(async () => {
      await delete_auth_profile(state.projectId, selected);
      setSelected("");
      await reload();
    });
  const options = profiles.map((p) => ({ value: p.name, label: p.name, description: p.loginUrl || "Cookie session" }));
  return (
    <div className="sc-tool wide" role="group" aria-label="Login profiles">
      <SavedPicker
        label="Saved authentication profile"
        placeholder="Select a Keychain profile"
        value={selected}
        options={options}
        onChange={(value) => void choose(value)}
        deleteLabel="Delete saved profile"
        onDelete={() => void remove()}
        nameLabel="Profile name"
        name={name}
        setName={setName}
        saveLabel="Save securely"
        onSave={() => void save()}
        busy={busy}
      />
      <p className="caption">Credentials and cookies are stored in macOS Keychain; SQLite keeps only the profile name and login URL.</p>
    </div>
  );
}

export function ConfigProfiles({ form, setForm, report }: FormProps) {
  const { state, update } = useSiteCrawl();
  const [profiles, reload] = useProjectList<CrawlConfigProfile>(list_config_profiles, report);
  const [selected, setSelected] = useState("");
  const [name, setName] = useState("");
  const [busy, run] = useBusy(report);
  const choose = (value: string) => {
    setSelected(value);
    const profile = profiles.find((p) => String(p.id) === value);
    if (!profile) return;
    try {
      const restored = restore_profile(form, profile.configJson);
      setForm(restored.form);
      if (restored.renderMode) update({ renderMode: restored.renderMode });
    } catch (error) {
      report(`Could not load crawl profile: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  const archive = () =>
    run(async () => {
      await save_config_profile(state.projectId, name.trim(), profile_config_json(form, state.renderMode));
      await reload();
      // The archive is listed but not chosen, so choosing it later restores it.
      setSelected("");
      setName("");
    });
  const remove = () =>
    run(async () => {
      await delete_config_profile(state.projectId, Number(selected));
      setSelected("");
      await reload();
    });
  const options = profiles.map((p) => ({ value: String(p.id), label: p.name, description: format_date_time(p.updatedAt) }));
  return (
    <div className="sc-tool wide">
      <SavedPicker
        label="Crawl configuration profiles"
        placeholder="Select a configuration profile"
        value={selected}
        options={options}
        onChange={choose}
        deleteLabel="Delete configuration profile"
        onDelete={() => void remove()}
        nameLabel="Configuration name"
        name={name}
        setName={setName}
        saveLabel="Archive current configuration"
        onSave={() => void archive()}
        busy={busy}
      />
    </div>
  );
}

const SEGMENT_FIELDS = [
  { value: "url", label: "URL" },
  { value: "title", label: "Page title" },
  { value: "contentType", label: "Content type" },
  { value: "indexability", label: "Indexability" },
  { value: "status", label: "Status code" },
];

const SEGMENT_OPERATORS = [
  { value: "contains", label: "Contains" },
  { value: "equals", label: "Equals" },
  { value: "startsWith", label: "Starts with" },
  { value: "regex", label: "Regular expression" },
  { value: "range", label: "Numeric range" },
];

export function SavedSegments({ report }: { report: (error: unknown) => void }) {
  const { state, update } = useSiteCrawl();
  const projectId = state.projectId;
  const [name, setName] = useState("");
  const [field, setField] = useState("url");
  const [operator, setOperator] = useState("contains");
  const [value, setValue] = useState("");
  const [busy, run] = useBusy(report);
  const store = useCallback((segments: CrawlSegment[]) => update({ segments }), [update]);
  const [, reload] = useProjectList<CrawlSegment>(list_crawl_segments, report, store);
  const save = () =>
    run(async () => {
      await save_crawl_segment(projectId, { name: name.trim(), field, operator, value });
      await reload();
      setName("");
      setValue("");
    });
  const remove = (segment: CrawlSegment) =>
    run(async () => {
      await delete_crawl_segment(projectId, segment.id);
      update((s) => (s.segment === `custom-${segment.id}` ? { segment: "all" } : {}));
      await reload();
    });
  return (
    <div className="sc-tool wide">
      <div className="sc-segment-form">
        <TextField label="Segment name" value={name} onChange={setName} maxLength={NAME_LIMIT} />
        <div className="sc-field">
          <span className="sc-label">Field</span>
          <Select label="Segment field" value={field} options={SEGMENT_FIELDS} onChange={setField} />
        </div>
        <div className="sc-field">
          <span className="sc-label">Operator</span>
          <Select label="Segment operator" value={operator} options={SEGMENT_OPERATORS} onChange={setOperator} />
        </div>
        <TextField label="Segment value" value={value} onChange={setValue} placeholder={operator === "range" ? "200-299" : "Value"} />
        <button type="button" className="btn" disabled={busy || !projectId || !name_ok(name) || !value.trim()} onClick={() => void save()}>
          Save segment
        </button>
      </div>
      {state.segments.length ? (
        <ul className="sc-rows">
          {state.segments.map((segment) => (
            <li key={String(segment.id)} className="row spread">
              <span className="stack sc-tight">
                <span>{segment.name}</span>
                <span className="caption">
                  {segment.field} · {segment.operator} · {segment.value}
                </span>
              </span>
              <button
                type="button"
                className="btn icon small"
                aria-label={`Delete segment ${segment.name}`}
                disabled={busy}
                onClick={() => void remove(segment)}
              >
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export function ProxyTools({ form, report }: FormProps) {
  const { state } = useSiteCrawl();
  const [health, reloadHealth, setHealth] = useProjectList<ProxyHealth>(list_proxy_health, report);
  const [results, setResults] = useState<ProxyDiagnostic[]>([]);
  const [busy, run] = useBusy(report);
  const test = () =>
    run(async () => {
      const answer = await diagnose_proxy_pool(state.projectId, form.proxyUrl, state.startUrl);
      setResults(answer);
      await reloadHealth();
    });
  const reset = () =>
    run(async () => {
      await clear_proxy_health(state.projectId);
      setHealth([]);
    });
  return (
    <div className="sc-tool wide" role="group" aria-label="Proxy checks">
      <div className="row">
        <button
          type="button"
          className="btn"
          disabled={busy || !state.projectId || !form.proxyUrl.trim() || !state.startUrl.trim()}
          onClick={() => void test()}
        >
          {busy ? "Testing proxies…" : "Test proxy pool"}
        </button>
        <span className="caption">Credentials are used for the test but never displayed in results.</span>
      </div>
      {results.length ? (
        <ul className="sc-rows">
          {results.map((r, i) => (
            <li key={`${i}-${r.proxy}`} className="row spread">
              <span className="sc-url">{r.proxy}</span>
              <span className={r.reachable ? "pill ok" : "pill critical"}>{diagnostic_line(r)}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="row spread">
        <span className="sc-label">Persistent health score</span>
        <button type="button" className="btn small" disabled={busy || !state.projectId} onClick={() => void reset()}>
          Reset history
        </button>
      </div>
      {health.length ? (
        <ul className="sc-rows">
          {health.map((h) => {
            const texts = health_texts(h);
            return (
              <li key={h.proxy} className="row spread" title={texts.tooltip}>
                <span className="stack sc-tight">
                  <span className="sc-url">{h.proxy}</span>
                  <span className="caption">{texts.counts}</span>
                </span>
                <span className={`pill ${health_class(h.successRate)}`}>{texts.rate}</span>
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="caption">No proxy has been tested for this project.</p>
      )}
    </div>
  );
}

export function PacTool({ form, setForm, report }: FormProps) {
  const { state } = useSiteCrawl();
  const [result, setResult] = useState<PacResolution | null>(null);
  const [busy, run] = useBusy(report);
  const test = () =>
    run(async () => {
      setResult(await resolve_proxy_pac(state.startUrl, form.pacScript));
    });
  return (
    <div className="sc-tool wide" role="group" aria-label="PAC check">
      <TextArea
        label="PAC script"
        value={form.pacScript}
        rows={4}
        placeholder={'function FindProxyForURL(url, host) {\n  return "PROXY proxy.example:8080; DIRECT";\n}'}
        onChange={(pacScript) => {
          setResult(null);
          setForm((f) => ({ ...f, pacScript }));
        }}
      />
      <div className="row">
        <button type="button" className="btn" disabled={busy || !form.pacScript.trim() || !state.startUrl.trim()} onClick={() => void test()}>
          {busy ? "Resolving PAC…" : "Test PAC for crawl URL"}
        </button>
        <span className="caption">Use PAC or the manual proxy pool above. PAC execution is isolated and limited to 5 seconds.</span>
      </div>
      {result ? (
        <div className="sc-result">
          <code className="sc-code">{result.raw}</code>
          <span className="caption">{pac_route_text(result)}</span>
        </div>
      ) : null}
    </div>
  );
}
