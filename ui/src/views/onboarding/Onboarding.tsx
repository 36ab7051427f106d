// The onboarding wizard: four steps that stand over the workspace until the
// selected project has a project, Google data, a stored crawl and one search
// result lookup. It reports "open" to the shell from its mount until it is
// finished, and shows itself only after its first check.
import { useCallback, useEffect, useRef, useState } from "react";
import { Check, Pause, Play, Square } from "lucide-react";
import { invoke_command } from "../../bridge";
import { gateway_request } from "../../services/gateway";
import { EVENTS } from "../../services/keys";
import type { Project } from "../../services/loaders";
import { notify } from "../../services/notices";
import type { CrawlJobStatus, ProjectGoogleProperties } from "../../records";
import { Modal } from "../../widgets/Modal";
import { Select, type SelectOption } from "../../widgets/Select";
import type { GoogleService, GoogleStatus } from "../account/account";
import { Field } from "../account/Field";
import { load_property_list, message_of, open_google_consent, load_google_status } from "../account/google";
import { validate_site_url } from "../account/site_url";
import {
  DRAFT_KEY,
  choose_property,
  complete,
  crawl_note,
  draft_applies,
  first_check,
  google_key,
  read_draft,
  record_of,
  serp_key,
  start_url,
  starting_step,
  steps_done,
  with_record,
  write_draft,
  write_mark,
  type OnboardingRecord,
  type Settings,
  type Status,
} from "./logic";
import "../account/forms.css";
import "./onboarding.css";

export const RETRY_MS = 10_000;
export const GOOGLE_FIRST_POLL_MS = 1200;
export const GOOGLE_POLL_MS = 2500;
export const GOOGLE_POLLS = 60;
export const CRAWL_POLL_MS = 1200;
const CRAWL_LIMIT = 10_000;

type CrawlState = "idle" | "running" | "paused" | "stopped" | "completed" | "failed" | "interrupted";
type Message = { text: string; level: "warning" | "info" } | null;

const STEPS = [
  { title: "Project", subtitle: "Create the website project" },
  { title: "Google data", subtitle: "Connect your Google accounts" },
  { title: "Site crawl", subtitle: "Collect technical evidence" },
  { title: "SERP evidence", subtitle: "Set up search evidence" },
];

const EMPTY_STATUS: Status = { project: null, gsc: false, ga4: false, gscProperty: "", ga4Property: "", crawl: false, serp: false };
const SERVICES: { id: GoogleService; title: string; select: string }[] = [
  { id: "gsc", title: "Google Search Console", select: "Search Console property" },
  { id: "ga4", title: "Google Analytics 4", select: "GA4 property" },
];

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function save_onboarding_record(project: Project, patch: OnboardingRecord): Promise<void> {
  const settings = (await gateway_request<Settings>("/settings")) ?? {};
  await gateway_request("/settings", { method: "PUT", body: JSON.stringify(with_record(settings, project, patch, new Date())) });
}

function remember_google(projectId: string, status: { gsc: boolean; ga4: boolean }): void {
  localStorage.setItem(google_key(projectId), JSON.stringify({ ...status, verifiedAt: new Date().toISOString() }));
}

function remembered_google(projectId: string): { gsc: boolean; ga4: boolean } {
  try {
    const value = JSON.parse(localStorage.getItem(google_key(projectId)) ?? "null") as { gsc?: unknown; ga4?: unknown } | null;
    return { gsc: value?.gsc === true, ga4: value?.ga4 === true };
  } catch {
    return { gsc: false, ga4: false };
  }
}

export function Onboarding(props: { open: (viewId: string) => void; onGate: (open: boolean) => void }) {
  const { onGate } = props;
  const [phase, setPhase] = useState<"checking" | "shown" | "finished">("checking");
  const [step, setStep] = useState(0);
  const [status, setStatus] = useState<Status>(EMPTY_STATUS);
  const [name, setName] = useState("");
  const [domain, setDomain] = useState("");
  const [domainError, setDomainError] = useState("");
  const [query, setQuery] = useState("");
  const [options, setOptions] = useState<Record<GoogleService, SelectOption[]>>({ gsc: [], ga4: [] });
  const [crawlState, setCrawlState] = useState<CrawlState>("idle");
  const [crawlNote, setCrawlNote] = useState("");
  const [readable, setReadable] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const [busy, setBusy] = useState(false);
  const [loading, setLoading] = useState(false);
  const [retrying, setRetrying] = useState(false);
  const [confirmCancel, setConfirmCancel] = useState(false);

  const alive = useRef(true);
  const googlePoll = useRef(0);
  const crawlPoll = useRef(0);
  const firstLoad = useRef(true);
  const quietLoaded = useRef(new Set<string>());
  const statusRef = useRef(status);
  statusRef.current = status;

  const warn = (error: unknown, fallback = "Something went wrong") => setMessage({ text: message_of(error, fallback), level: "warning" });

  // -- Google ---------------------------------------------------------------

  const load_options = useCallback(async (service: GoogleService, quiet: boolean) => {
    if (!quiet) setBusy(true);
    try {
      const list = await load_property_list(service, quiet);
      if (alive.current) setOptions((all) => ({ ...all, [service]: list }));
    } catch (error) {
      if (!quiet && alive.current) warn(error, "Could not load Google properties");
    } finally {
      if (!quiet && alive.current) setBusy(false);
    }
  }, []);

  const status_check = useCallback(async (): Promise<boolean> => {
    const answer: GoogleStatus = await load_google_status(true);
    const flags = { gsc: Boolean(answer.gsc?.connected), ga4: Boolean(answer.ga4?.connected) };
    const project = statusRef.current.project;
    if (project) remember_google(String(project.id), flags);
    if (!alive.current) return false;
    setReadable(true);
    setStatus((s) => ({ ...s, ...flags }));
    for (const service of ["gsc", "ga4"] as const) if (flags[service]) void load_options(service, true);
    return flags.gsc && flags.ga4;
  }, [load_options]);

  const poll_google = useCallback(async () => {
    const id = ++googlePoll.current;
    for (let attempt = 0; attempt < GOOGLE_POLLS; attempt++) {
      await sleep(attempt === 0 ? GOOGLE_FIRST_POLL_MS : GOOGLE_POLL_MS);
      if (!alive.current || googlePoll.current !== id) return;
      try {
        if (await status_check()) {
          if (googlePoll.current !== id) return;
          setMessage(null);
          notify("Google account connected.", "success");
          return;
        }
      } catch {
        // an unanswered attempt is ignored
      }
    }
    if (alive.current && googlePoll.current === id) {
      setMessage({ text: "Authorization is still pending. Finish the browser step or use Refresh data as a fallback.", level: "info" });
    }
  }, [status_check]);

  const connect_google = async () => {
    setBusy(true);
    try {
      await open_google_consent();
      setMessage({ text: "Authorize Google access in the browser. Pellark will refresh this step automatically.", level: "info" });
      void poll_google();
    } catch (error) {
      warn(error);
    } finally {
      setBusy(false);
    }
  };

  const use_connected = async () => {
    setBusy(true);
    try {
      await status_check();
    } catch (error) {
      warn(error);
    } finally {
      setBusy(false);
    }
  };

  // -- Crawl ----------------------------------------------------------------

  const show_job = (job: CrawlJobStatus) => {
    setCrawlState(job.state as CrawlState);
    setCrawlNote(crawl_note(job.urlCount, job.state === "paused"));
  };

  const follow_crawl = useCallback(async (project: Project) => {
    const id = ++crawlPoll.current;
    const projectId = String(project.id);
    const projectName = project.name ?? "";
    for (;;) {
      await sleep(CRAWL_POLL_MS);
      if (!alive.current || crawlPoll.current !== id) return;
      let job: CrawlJobStatus | null;
      try {
        job = await invoke_command<CrawlJobStatus | null>("get_crawl_job", { projectId });
      } catch {
        continue;
      }
      if (!alive.current || crawlPoll.current !== id) return;
      if (!job) continue;
      const state = job.state as CrawlState;
      setCrawlState(state);
      setCrawlNote(crawl_note(job.urlCount, state === "paused"));
      if (state === "failed" || state === "interrupted") {
        const text = job.error || `Crawl ended as ${state}`;
        setCrawlState("failed");
        setMessage({ text, level: "warning" });
        notify(text, "error");
        return;
      }
      if (state === "stopped") {
        setStatus((s) => ({ ...s, crawl: false }));
        setCrawlNote(`Crawl canceled · ${job.urlCount} URLs collected`);
        notify(`Site crawl for ${projectName} was canceled.`, "warning");
        return;
      }
      if (state === "completed") {
        let rows: unknown[] = [];
        if (job.crawlId != null) {
          try {
            rows = (await invoke_command<unknown[]>("load_crawl", { crawlId: job.crawlId })) ?? [];
          } catch (error) {
            warn(error);
          }
        }
        if (!alive.current || crawlPoll.current !== id) return;
        if (rows.length) setStatus((s) => ({ ...s, crawl: true }));
        setStep(3);
        notify(`Site crawl for ${projectName} is complete · ${rows.length} URLs saved.`, "success");
        return;
      }
    }
  }, []);

  const start_crawl = async () => {
    const project = status.project;
    if (!project) return;
    const projectId = String(project.id);
    setBusy(true);
    try {
      const existing = await invoke_command<CrawlJobStatus | null>("get_crawl_job", { projectId });
      const active = existing && (existing.state === "running" || existing.state === "paused");
      if (!active) {
        await invoke_command("start_crawl_job", { projectId, startUrl: start_url(project.domain ?? ""), limit: CRAWL_LIMIT, options: null });
      }
      setCrawlState(active && existing.state === "paused" ? "paused" : "running");
      setCrawlNote(active ? crawl_note(existing.urlCount, existing.state === "paused") : "Starting background crawl…");
      notify(`Site crawl for ${project.name ?? ""} is running in the background.`, "info");
      void follow_crawl(project);
    } catch (error) {
      warn(error);
    } finally {
      setBusy(false);
    }
  };

  const control_crawl = async (action: "pause" | "resume" | "stop") => {
    const project = status.project;
    if (!project) return;
    setBusy(true);
    try {
      const job = await invoke_command<CrawlJobStatus>("control_crawl_job", { projectId: String(project.id), action });
      show_job(job);
      if (action === "stop") {
        crawlPoll.current++;
        setCrawlState("stopped");
        setStatus((s) => ({ ...s, crawl: false }));
        setCrawlNote(`Crawl canceled · ${job.urlCount} URLs collected`);
        notify(`Site crawl for ${project.name ?? ""} was canceled.`, "warning");
      } else if (action === "pause") {
        notify("Site crawl paused.", "info");
      } else {
        notify("Site crawl resumed.", "info");
        void follow_crawl(project);
      }
    } catch (error) {
      warn(error);
    } finally {
      setBusy(false);
    }
  };

  // -- Full load --------------------------------------------------------------

  const full_load = useCallback(async () => {
    setLoading(true);
    setMessage(null);
    try {
      const [projects, selected, settingsAnswer] = await Promise.all([
        gateway_request<Project[]>("/projects", { silent: true }),
        invoke_command<string | null>("load_selected_project"),
        gateway_request<Settings>("/settings", { silent: true }),
      ]);
      const settings = settingsAnswer ?? {};
      const project = (Array.isArray(projects) ? projects : []).find((p) => selected && String(p.id) === String(selected)) ?? null;
      const projectId = project ? String(project.id) : "";
      const draft = read_draft();
      const applies = draft_applies(draft, project);

      const stored = project ? await invoke_command<ProjectGoogleProperties>("load_project_google_properties", { projectId }) : { gscProperty: "", ga4Property: "" };
      const gscProperty = choose_property(stored.gscProperty, settings.gscProperty, applies ? draft.gscProperty : "");
      const ga4Property = choose_property(stored.ga4Property, settings.ga4Property, applies ? draft.ga4Property : "");
      if (project && ((!stored.gscProperty.trim() && gscProperty) || (!stored.ga4Property.trim() && ga4Property))) {
        await invoke_command("save_project_google_properties", { projectId, gscProperty, ga4Property });
      }

      let crawl = false;
      let job: CrawlJobStatus | null = null;
      if (project) {
        try {
          const rows = await invoke_command<unknown[] | null>("load_latest_crawl", { projectId });
          crawl = Array.isArray(rows) && rows.length > 0;
        } catch {
          // no stored crawl
        }
        try {
          job = await invoke_command<CrawlJobStatus | null>("get_crawl_job", { projectId });
        } catch {
          job = null;
        }
      }
      const jobActive = Boolean(job && (job.state === "running" || job.state === "paused"));
      if (job && jobActive) {
        crawl = false;
        show_job(job);
        void follow_crawl(project!);
      } else if (job) {
        setCrawlState(job.state as CrawlState);
        if (job.state === "stopped" || job.state === "failed" || (job.state as string) === "interrupted") crawl = false;
      }

      const serp = Boolean(project && (record_of(settings, project).serp === true || localStorage.getItem(serp_key(projectId)) === "true"));

      let google = project ? remembered_google(projectId) : { gsc: false, ga4: false };
      let googleReadable = false;
      try {
        const answer = await load_google_status(true);
        google = { gsc: Boolean(answer.gsc?.connected), ga4: Boolean(answer.ga4?.connected) };
        if (project) remember_google(projectId, google);
        googleReadable = true;
      } catch {
        // the remembered state stays
      }
      if (!alive.current) return;
      setReadable(googleReadable);
      const next: Status = { project, ...google, gscProperty, ga4Property, crawl, serp };
      if (firstLoad.current) {
        firstLoad.current = false;
        setStep(starting_step({ project: project !== null, googleReady: steps_done(next)[1], crawlStored: crawl, jobActive }));
        if (applies) {
          setQuery(draft.serpQuery);
          if (!project) {
            setName(draft.projectName);
            setDomain(draft.domain);
          }
        }
      }
      setStatus(next);
      if (project) {
        setName(project.name ?? "");
        setDomain(project.domain ?? "");
      }
      if (!applies) {
        setQuery("");
        localStorage.removeItem(DRAFT_KEY);
      }
      setRetrying(!googleReadable);
    } catch (error) {
      if (!alive.current) return;
      warn(error, "Could not check the project setup");
      setRetrying(true);
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [follow_crawl]);

  // -- Lifecycle ----------------------------------------------------------------

  useEffect(() => {
    alive.current = true;
    onGate(true);
    (async () => {
      try {
        const [selected, projects, settings] = await Promise.all([
          invoke_command<string | null>("load_selected_project"),
          gateway_request<Project[]>("/projects", { silent: true }),
          gateway_request<Settings>("/settings", { silent: true }),
        ]);
        const project = (Array.isArray(projects) ? projects : []).find((p) => selected && String(p.id) === String(selected)) ?? null;
        const check = first_check(project, settings ?? {});
        if (check.done && project) {
          if (check.writeRecord) await save_onboarding_record(project, { serp: true, complete: true }).catch(() => undefined);
          localStorage.removeItem(DRAFT_KEY);
          if (!alive.current) return;
          setPhase("finished");
          onGate(false);
          return;
        }
      } catch {
        // the full load reports it
      }
      await full_load();
      if (alive.current) setPhase("shown");
    })();
    return () => {
      alive.current = false;
      googlePoll.current++;
      crawlPoll.current++;
    };
    // Mounted once per project: the shell remounts the wizard on changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!retrying || phase === "finished") return;
    const timer = setInterval(() => void full_load(), RETRY_MS);
    return () => clearInterval(timer);
  }, [retrying, phase, full_load]);

  const finished = phase === "finished";
  const isComplete = complete(status);

  // Every change is kept in the draft while the wizard is open.
  useEffect(() => {
    if (phase !== "shown" || isComplete) return;
    write_draft({
      ...(status.project ? { projectId: Number(status.project.id) } : {}),
      step,
      projectName: name,
      domain,
      gscProperty: status.gscProperty,
      ga4Property: status.ga4Property,
      serpQuery: query,
    });
  }, [phase, isComplete, step, status.project, status.gscProperty, status.ga4Property, name, domain, query]);

  useEffect(() => {
    if (phase !== "shown" || !isComplete || !status.project) return;
    const project = status.project;
    write_mark(project, new Date());
    localStorage.removeItem(DRAFT_KEY);
    setPhase("finished");
    onGate(false);
    void save_onboarding_record(project, { serp: true, complete: true }).catch((error) =>
      notify(`Could not sync project setup: ${message_of(error, "unknown error")}`, "warning"),
    );
  }, [phase, isComplete, status.project, onGate]);

  // On the Google step, a connected service's empty list is loaded once.
  useEffect(() => {
    if (phase !== "shown" || step !== 1 || !status.project || !readable) return;
    for (const service of ["gsc", "ga4"] as const) {
      const key = `${status.project.id}:${service}`;
      if (status[service] && options[service].length === 0 && !quietLoaded.current.has(key)) {
        quietLoaded.current.add(key);
        void load_options(service, true);
      }
    }
  }, [phase, step, status, readable, options, load_options]);

  if (phase !== "shown" || finished) return null;

  // -- Steps ----------------------------------------------------------------------

  const done = steps_done(status);
  const doneCount = done.filter(Boolean).length;
  const crawlActive = crawlState === "running" || crawlState === "paused";

  const create_project = async () => {
    if (!name.trim()) {
      setMessage({ text: "Project name is required.", level: "warning" });
      return;
    }
    // An existing project's site was checked when it was made; its fields
    // are not editable here.
    const check = status.project ? ({ ok: true, origin: status.project.domain ?? "" } as const) : validate_site_url(domain);
    if (!check.ok) {
      setDomainError(check.error);
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const project =
        status.project ??
        (await gateway_request<Project>("/projects", {
          method: "POST",
          silent: true,
          body: JSON.stringify({ name: name.trim(), domain: check.origin, language: "English", market: "Global" }),
        }));
      const projectId = String(project.id);
      await invoke_command("save_selected_project", { projectId });
      window.dispatchEvent(new CustomEvent(EVENTS.projectChange, { detail: { projectId } }));
      if (!alive.current) return;
      setStatus((s) => ({ ...s, project }));
      setName(project.name ?? name);
      setDomain(project.domain ?? check.origin);
      setStep(1);
    } catch (error) {
      warn(error);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const save_google = async () => {
    const project = status.project;
    if (!project || !status.gscProperty || !status.ga4Property) {
      setMessage({ text: "Connect both services and select both properties.", level: "warning" });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const settings = (await gateway_request<Settings>("/settings")) ?? {};
      await gateway_request("/settings", {
        method: "PUT",
        body: JSON.stringify({ ...settings, gscProperty: status.gscProperty, ga4Property: status.ga4Property }),
      });
      await invoke_command("save_project_google_properties", { projectId: String(project.id), gscProperty: status.gscProperty, ga4Property: status.ga4Property });
      setStep(2);
    } catch (error) {
      warn(error);
    } finally {
      setBusy(false);
    }
  };

  const analyze_serp = async () => {
    const project = status.project;
    const keyword = query.trim();
    if (!project || !keyword) {
      setMessage({ text: "Enter a representative keyword.", level: "warning" });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      await gateway_request(`/serp/search?q=${encodeURIComponent(keyword)}&country=us&language=en&device=desktop`);
      await save_onboarding_record(project, { serp: true });
      localStorage.setItem(serp_key(String(project.id)), "true");
      if (alive.current) setStatus((s) => ({ ...s, serp: true }));
    } catch (error) {
      warn(error);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const google_state = (service: GoogleService) => {
    const connected = status[service];
    if (connected) return readable ? "Connected" : "Saved · verification pending";
    return readable ? "Waiting for Google account" : "Status unavailable";
  };

  const crawl_controls = crawlActive ? (
    <div className="row">
      {crawlState === "paused" ? (
        <button type="button" className="btn secondary" disabled={busy} onClick={() => void control_crawl("resume")}>
          <Play size={16} aria-hidden="true" />
          Resume crawl
        </button>
      ) : (
        <button type="button" className="btn secondary" disabled={busy} onClick={() => void control_crawl("pause")}>
          <Pause size={16} aria-hidden="true" />
          Pause crawl
        </button>
      )}
      <button type="button" className="btn secondary" disabled={busy} onClick={() => setConfirmCancel(true)}>
        <Square size={16} aria-hidden="true" />
        Cancel crawl
      </button>
    </div>
  ) : null;

  const crawl_block = crawlNote ? (
    <div className="onboarding-crawl" role="status">
      <span className={crawlActive ? "pulse" : "pulse idle"} aria-hidden="true" />
      <span className="grow">{crawlNote}</span>
      {crawl_controls}
    </div>
  ) : (
    crawl_controls
  );

  let content: React.ReactNode;
  let main: React.ReactNode = null;
  if (step === 0) {
    content = (
      <>
        <StepHead title="Create your project" text="Add the website that Pellark should analyze." />
        <div className="field-row">
          <Field label="Project name">
            <input className="input" placeholder="Orvantis" value={name} disabled={Boolean(status.project)} onChange={(e) => setName(e.target.value)} />
          </Field>
          <Field label="Website domain" error={domainError}>
            <input
              className="input"
              placeholder="example.com"
              value={domain}
              disabled={Boolean(status.project)}
              onChange={(e) => {
                setDomain(e.target.value.toLowerCase());
                setDomainError("");
              }}
              onBlur={() => {
                if (!domain.trim()) return;
                const check = validate_site_url(domain);
                if (check.ok) {
                  setDomain(check.origin);
                  setDomainError("");
                } else setDomainError(check.error);
              }}
            />
          </Field>
        </div>
      </>
    );
    main = (
      <button type="button" className="btn primary" disabled={busy} onClick={() => void create_project()}>
        {status.project ? "Continue" : busy ? "Creating…" : "Create project"}
      </button>
    );
  } else if (step === 1) {
    const both = status.gsc && status.ga4;
    content = (
      <>
        <StepHead title="Connect Google data" text="Link one Google account, then choose the Search Console and Analytics properties used for this project." />
        <span className="pill warning">Required — one authorization covers Search Console and Analytics</span>
        <div className="row onboarding-connect">
          <button
            type="button"
            className="btn primary"
            disabled={!readable || busy}
            onClick={() => void (status.gsc || status.ga4 ? use_connected() : connect_google())}
          >
            {status.gsc || status.ga4 ? "Use connected Google account" : "Connect Google account"}
          </button>
          <span className="caption">After Google confirms access, Pellark refreshes this step and loads properties automatically.</span>
        </div>
        <div className="onboarding-cards">
          {SERVICES.map((service) => {
            const key = service.id === "gsc" ? "gscProperty" : "ga4Property";
            const list = options[service.id];
            const value = status[key];
            const shown = value && !list.some((o) => o.value === value) ? [{ value, label: value }, ...list] : list;
            return (
              <div className="onboarding-card" key={service.id}>
                <div className="row spread">
                  <strong>{service.title}</strong>
                  <span className={status[service.id] && readable ? "pill ok" : "pill"}>{google_state(service.id)}</span>
                </div>
                {status[service.id] ? (
                  <Select
                    label={service.select}
                    value={value}
                    options={shown}
                    placeholder={list.length ? "Select property" : "Loading properties…"}
                    onChange={(v) => setStatus((s) => ({ ...s, [key]: v }))}
                  />
                ) : (
                  <span className="caption">Connect Google once to enable this data source.</span>
                )}
              </div>
            );
          })}
        </div>
        <div className="onboarding-summary">
          <strong>Google data sources</strong>
          <span className="caption">
            {!readable
              ? "Saved selections are preserved. Waiting for the API to verify the connections."
              : both
                ? "Both connections are ready. Select their project properties above."
                : "Connect Google account and select both properties to continue."}
          </span>
        </div>
      </>
    );
    main = (
      <button type="button" className="btn primary" disabled={busy || !done[1]} onClick={() => void save_google()}>
        Save &amp; continue
      </button>
    );
  } else if (step === 2) {
    content = (
      <>
        <StepHead
          title="Run the first site crawl"
          text={`The crawler collects technical and on-page evidence for ${status.project?.domain ?? domain}. You can configure SERP evidence while it runs.`}
        />
        {crawl_block}
        {!status.crawl && !crawlActive ? (
          <div className="row">
            <button type="button" className="btn primary" disabled={busy} onClick={() => void start_crawl()}>
              {busy ? "Starting…" : crawlState === "stopped" ? "Restart crawl" : "Run crawl in background"}
            </button>
          </div>
        ) : null}
      </>
    );
    main =
      status.crawl || crawlActive ? (
        <button type="button" className="btn primary" disabled={busy} onClick={() => setStep(3)}>
          Continue to SERP evidence
        </button>
      ) : null;
  } else {
    content = (
      <>
        <StepHead title="Collect live SERP evidence" text="Enter one representative query for the project." />
        {crawlActive ? crawl_block : null}
        <Field label="Representative keyword">
          <input
            className="input"
            placeholder="technical seo audit"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void analyze_serp();
            }}
          />
        </Field>
      </>
    );
    main = (
      <button type="button" className="btn primary" disabled={busy} onClick={() => void analyze_serp()}>
        {busy ? "Analyzing SERP…" : "Analyze SERP"}
      </button>
    );
  }

  return (
    <div className="onboarding-backdrop">
      <div className="onboarding" role="dialog" aria-modal="true" aria-labelledby="onboarding-title">
        <aside className="onboarding-side" aria-label="Project setup">
          <strong id="onboarding-title" className="section-title">
            Project setup
          </strong>
          <span className="caption">{doneCount} of 4 completed</span>
          <div className="bar" role="progressbar" aria-label="Project setup progress" aria-valuemin={0} aria-valuemax={4} aria-valuenow={doneCount}>
            <span style={{ width: `${(doneCount / 4) * 100}%` }} />
          </div>
          <ol className="onboarding-steps">
            {STEPS.map((s, index) => {
              const enabled = index === 0 || done[index - 1] || (index === 3 && crawlActive);
              const note = done[index]
                ? "Complete"
                : index === 2 && crawlState === "paused"
                  ? "Paused"
                  : index === 2 && crawlState === "running"
                    ? "Running in background"
                    : s.subtitle;
              return (
                <li key={s.title}>
                  <button
                    type="button"
                    className={index === step ? "onboarding-step current" : "onboarding-step"}
                    aria-current={index === step ? "step" : undefined}
                    disabled={!enabled}
                    onClick={() => setStep(index)}
                  >
                    <span className={done[index] ? "step-mark done" : "step-mark"} aria-hidden="true">
                      {done[index] ? <Check size={14} /> : index + 1}
                    </span>
                    <span className="stack tight">
                      <strong>{s.title}</strong>
                      <span className="caption">{note}</span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ol>
        </aside>
        <section className="onboarding-main">
          <div className="onboarding-content stack">
            <span className="kicker">
              STEP {step + 1} OF {4}
            </span>
            {content}
          </div>
          <footer className="onboarding-foot">
            <span className={message ? `onboarding-message ${message.level}` : "onboarding-message"} role={message ? "status" : undefined}>
              {message?.text ?? (loading ? "Checking setup…" : "")}
            </span>
            <button type="button" className="btn secondary" disabled={step === 0 || busy} onClick={() => setStep((s) => Math.max(0, s - 1))}>
              Back
            </button>
            {main}
          </footer>
        </section>
      </div>
      {confirmCancel ? (
        <Modal
          title="Cancel crawl"
          onClose={() => setConfirmCancel(false)}
          footer={
            <>
              <button type="button" className="btn secondary" onClick={() => setConfirmCancel(false)}>
                Keep crawling
              </button>
              <button
                type="button"
                className="btn danger"
                onClick={() => {
                  setConfirmCancel(false);
                  void control_crawl("stop");
                }}
              >
                Cancel crawl
              </button>
            </>
          }
        >
          <p>Cancel this crawl? Collected URLs will not complete the onboarding step.</p>
        </Modal>
      ) : null}
    </div>
  );
}

function StepHead(props: { title: string; text: string }) {
  return (
    <div className="stack tight">
      <h2 className="title">{props.title}</h2>
      <p className="muted">{props.text}</p>
    </div>
  );
}
