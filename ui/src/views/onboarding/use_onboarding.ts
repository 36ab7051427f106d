// The onboarding wizard's state: the first check, the full load (again every
// 10 s while the setup cannot be read), the Google connection with its wait
// for the consent, the first crawl followed until it ends, and each step's
// action. Components render what it answers.
import { useCallback, useEffect, useRef, useState } from "react";
import type { GoogleService, GoogleStatus } from "../../analysis/google";
import { validate_site_url } from "../../analysis/site_url";
import { control_crawl_job, get_crawl_job, start_crawl_job } from "../../api/crawl_jobs";
import { list_crawls } from "../../api/crawls";
import { load_google_status, load_property_list, open_google_consent } from "../../api/google";
import {
  create_project as create_gateway_project,
  list_projects,
  load_google_properties,
  load_selected_project,
  save_google_properties,
  save_selected_project,
  type Project,
} from "../../api/projects";
import { serp_search } from "../../api/search";
import { load_settings, update_settings } from "../../api/settings";
import { useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { start_poll, type PollOptions } from "../../lib/poll";
import type { CrawlJobStatus } from "../../records";
import { EVENTS } from "../../services/keys";
import { notify } from "../../services/notices";
import type { SelectOption } from "../../widgets/Select";
import {
  DRAFT_KEY,
  account_properties_for,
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
  type Status,
} from "./logic";

export const RETRY_MS = 10_000;
export const GOOGLE_FIRST_POLL_MS = 1200;
export const GOOGLE_POLL_MS = 2500;
export const GOOGLE_POLLS = 60;
export const CRAWL_POLL_MS = 1200;
const CRAWL_LIMIT = 10_000;

export type CrawlState = "idle" | "running" | "paused" | "stopped" | "completed" | "failed";
export type Message = { text: string; level: "warning" | "info" } | null;

export const STEPS = [
  { title: "Project", subtitle: "Create the website project" },
  { title: "Google data", subtitle: "Connect your Google accounts" },
  { title: "Site crawl", subtitle: "Collect technical evidence" },
  { title: "SERP evidence", subtitle: "Set up search evidence" },
];

const EMPTY_STATUS: Status = { project: null, gsc: false, ga4: false, gscProperty: "", ga4Property: "", crawl: false, serp: false };
export const SERVICES: { id: GoogleService; title: string; select: string }[] = [
  { id: "gsc", title: "Google Search Console", select: "Search Console property" },
  { id: "ga4", title: "Google Analytics 4", select: "GA4 property" },
];

async function save_onboarding_record(project: Project, patch: OnboardingRecord): Promise<void> {
  await update_settings((settings) => with_record(settings, project, patch, new Date()));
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

export function useOnboarding(props: { onGate: (open: boolean) => void }) {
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
  // The account's own projects while none of them is selected: another
  // account on this machine may have left its project selected.
  const [existing, setExisting] = useState<Project[]>([]);

  const alive = useMounted();
  const stopGooglePoll = useRef<() => void>(() => {});
  const stopCrawlPoll = useRef<() => void>(() => {});
  const firstLoad = useRef(true);
  const quietLoaded = useRef(new Set<string>());
  const statusRef = useRef(status);
  statusRef.current = status;

  const warn = (error: unknown, fallback = "Something went wrong") => setMessage({ text: error_text(error, fallback), level: "warning" });

  // -- Google ---------------------------------------------------------------

  const load_options = useCallback(
    async (service: GoogleService, quiet: boolean) => {
      if (!quiet) setBusy(true);
      try {
        const list = await load_property_list(service, quiet);
        if (alive.current) setOptions((all) => ({ ...all, [service]: list }));
      } catch (error) {
        if (!quiet && alive.current) warn(error, "Could not load Google properties");
      } finally {
        if (!quiet && alive.current) setBusy(false);
      }
    },
    [alive],
  );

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
  }, [load_options, alive]);

  // After the consent opened: the status every 2.5 s (the first after 1.2 s)
  // until both services connect or 60 checks went unanswered by Google.
  const poll_google = useCallback(() => {
    stopGooglePoll.current();
    let attempts = 0;
    const give_up = () => {
      if (++attempts < GOOGLE_POLLS) return;
      stop();
      if (alive.current) setMessage({ text: "Authorization is still pending. Finish the browser step or use Refresh data as a fallback.", level: "info" });
    };
    const stop = start_poll<boolean>({
      firstDelayMs: GOOGLE_FIRST_POLL_MS,
      intervalMs: GOOGLE_POLL_MS,
      round: () => status_check(),
      done: (connected) => connected,
      onAnswer: (connected) => {
        if (!connected) return give_up();
        setMessage(null);
        notify("Google account connected.", "success");
      },
      onError: give_up, // an unanswered attempt is only counted
    });
    stopGooglePoll.current = stop;
  }, [status_check, alive]);

  const connect_google = async () => {
    setBusy(true);
    try {
      await open_google_consent();
      setMessage({ text: "Authorize Google access in the browser. Pellark will refresh this step automatically.", level: "info" });
      poll_google();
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

  // The job every 1.2 s until it ends; a finished crawl counts its stored URLs.
  const follow_crawl = useCallback(
    (project: Project) => {
      stopCrawlPoll.current();
      const projectId = String(project.id);
      const projectName = project.name ?? "";
      const finish = async (job: CrawlJobStatus) => {
        let urls = 0;
        if (job.crawlId != null) {
          try {
            urls = (await list_crawls(projectId)).find((c) => c.id === job.crawlId)?.urlCount ?? 0;
          } catch (error) {
            warn(error);
          }
        }
        if (!alive.current) return;
        if (urls) setStatus((s) => ({ ...s, crawl: true }));
        setStep(3);
        notify(`Site crawl for ${projectName} is complete · ${urls} URLs saved.`, "success");
      };
      const options: PollOptions<CrawlJobStatus | null> = {
        immediate: false,
        intervalMs: CRAWL_POLL_MS,
        round: () => get_crawl_job(projectId),
        done: (job) => job !== null && (job.state === "failed" || job.state === "stopped" || job.state === "completed"),
        onAnswer: (job) => {
          if (!job || !alive.current) return;
          const state = job.state;
          setCrawlState(state);
          setCrawlNote(crawl_note(job.urlCount, state === "paused"));
          if (state === "failed") {
            const text = job.error || `Crawl ended as ${state}`;
            setMessage({ text, level: "warning" });
            notify(text, "error");
          } else if (state === "stopped") {
            setStatus((s) => ({ ...s, crawl: false }));
            setCrawlNote(`Crawl canceled · ${job.urlCount} URLs collected`);
            notify(`Site crawl for ${projectName} was canceled.`, "warning");
          } else if (state === "completed") {
            void finish(job);
          }
        },
        // an unanswered check is tried again at the next turn
      };
      stopCrawlPoll.current = start_poll(options);
    },
    [alive],
  );

  const start_crawl = async () => {
    const project = status.project;
    if (!project) return;
    const projectId = String(project.id);
    setBusy(true);
    try {
      const existing = await get_crawl_job(projectId);
      const active = existing && (existing.state === "running" || existing.state === "paused");
      if (!active) {
        await start_crawl_job(projectId, { startUrl: start_url(project.domain ?? ""), limit: CRAWL_LIMIT, options: null });
      }
      setCrawlState(active && existing.state === "paused" ? "paused" : "running");
      setCrawlNote(active ? crawl_note(existing.urlCount, existing.state === "paused") : "Starting background crawl…");
      notify(`Site crawl for ${project.name ?? ""} is running in the background.`, "info");
      follow_crawl(project);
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
      const job = await control_crawl_job(String(project.id), action);
      show_job(job);
      if (action === "stop") {
        stopCrawlPoll.current();
        setCrawlState("stopped");
        setStatus((s) => ({ ...s, crawl: false }));
        setCrawlNote(`Crawl canceled · ${job.urlCount} URLs collected`);
        notify(`Site crawl for ${project.name ?? ""} was canceled.`, "warning");
      } else if (action === "pause") {
        notify("Site crawl paused.", "info");
      } else {
        notify("Site crawl resumed.", "info");
        follow_crawl(project);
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
        list_projects({ silent: true }),
        load_selected_project(),
        load_settings({ silent: true }),
      ]);
      const settings = settingsAnswer;
      const listed = Array.isArray(projects) ? projects : [];
      const project = listed.find((p) => selected && String(p.id) === String(selected)) ?? null;
      const projectId = project ? String(project.id) : "";
      const draft = read_draft();
      const applies = draft_applies(draft, project);

      const stored = project ? await load_google_properties(projectId) : { gscProperty: "", ga4Property: "" };
      const lent = account_properties_for(settings, project);
      const gscProperty = choose_property(stored.gscProperty, lent.gscProperty, applies ? draft.gscProperty : "");
      const ga4Property = choose_property(stored.ga4Property, lent.ga4Property, applies ? draft.ga4Property : "");
      if (project && ((!stored.gscProperty.trim() && gscProperty) || (!stored.ga4Property.trim() && ga4Property))) {
        await save_google_properties(projectId, { gscProperty, ga4Property });
      }

      let crawl = false;
      let job: CrawlJobStatus | null = null;
      if (project) {
        try {
          const [newest] = await list_crawls(projectId);
          crawl = (newest?.urlCount ?? 0) > 0;
        } catch {
          // no stored crawl
        }
        try {
          job = await get_crawl_job(projectId);
        } catch {
          job = null;
        }
      }
      const jobActive = Boolean(job && (job.state === "running" || job.state === "paused"));
      if (job && jobActive) {
        crawl = false;
        show_job(job);
        follow_crawl(project!);
      } else if (job) {
        setCrawlState(job.state as CrawlState);
        if (job.state === "stopped" || job.state === "failed") crawl = false;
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
      setExisting(project ? [] : listed);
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
  }, [follow_crawl, alive]);

  // -- Lifecycle ----------------------------------------------------------------

  useEffect(() => {
    onGate(true);
    (async () => {
      try {
        const [selected, projects, settings] = await Promise.all([load_selected_project(), list_projects({ silent: true }), load_settings({ silent: true })]);
        const project = (Array.isArray(projects) ? projects : []).find((p) => selected && String(p.id) === String(selected)) ?? null;
        const check = first_check(project, settings);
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
      stopGooglePoll.current();
      stopCrawlPoll.current();
    };
    // Mounted once per project: the shell remounts the wizard on changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!retrying || phase === "finished") return;
    return start_poll({ round: full_load, onAnswer: () => {}, intervalMs: RETRY_MS, immediate: false });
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
      notify(`Could not sync project setup: ${error_text(error, "unknown error")}`, "warning"),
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

  // One of the account's projects becomes the selected one; the shell then
  // checks its setup again from the start.
  const open_existing = async (projectId: string) => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      await save_selected_project(projectId);
      window.dispatchEvent(new CustomEvent(EVENTS.projectChange, { detail: { projectId } }));
    } catch (error) {
      warn(error, "Could not open the project");
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const create_project = async () => {
    // An existing project's site was checked when it was made; its fields
    // are not editable here. Both fields are checked at once, so an empty
    // domain shows its error beside a missing name.
    const check = status.project ? ({ ok: true, origin: status.project.domain ?? "" } as const) : validate_site_url(domain);
    if (!check.ok) setDomainError(check.error);
    if (!name.trim()) {
      setMessage({ text: "Project name is required.", level: "warning" });
      return;
    }
    if (!check.ok) return;
    setBusy(true);
    setMessage(null);
    try {
      const project = status.project ?? (await create_gateway_project({ name: name.trim(), domain: check.origin }));
      const projectId = String(project.id);
      await save_selected_project(projectId);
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
      await update_settings({ gscProperty: status.gscProperty, ga4Property: status.ga4Property });
      await save_google_properties(String(project.id), status);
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
      await serp_search(keyword);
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

  const done = steps_done(status);
  return {
    phase,
    finished,
    step,
    setStep,
    status,
    setStatus,
    name,
    setName,
    domain,
    setDomain,
    domainError,
    setDomainError,
    query,
    setQuery,
    options,
    crawlState,
    crawlNote,
    crawlActive: crawlState === "running" || crawlState === "paused",
    readable,
    message,
    busy,
    loading,
    confirmCancel,
    setConfirmCancel,
    done,
    doneCount: done.filter(Boolean).length,
    google_state,
    connect_google,
    use_connected,
    start_crawl,
    control_crawl,
    create_project,
    existing,
    open_existing,
    save_google,
    analyze_serp,
  };
}

export type OnboardingState = ReturnType<typeof useOnboarding>;
