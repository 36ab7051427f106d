// The onboarding wizard's state: the first check, the full load (again every
// 10 s while the setup cannot be read), the draft kept while the wizard is
// open, and each step's action. The Google connection and the first crawl
// have their own hooks; the reads are in load.ts and the rules in logic.ts.
// Components render what it answers.
import { useCallback, useEffect, useRef, useState } from "react";
import type { GoogleService } from "../../analysis/google";
import { validate_site_url } from "../../analysis/site_url";
import { create_project as create_gateway_project, save_google_properties, save_selected_project, type Project } from "../../api/projects";
import { US_DESKTOP, search_serp } from "../../api/serp";
import { update_settings } from "../../api/settings";
import { useBusy, useMounted, usePoll } from "../../hooks";
import { error_text } from "../../lib/errors";
import { EVENTS } from "../../lib/keys";
import { notify } from "../../lib/notices";
import { load_setup, save_onboarding_record, setup_complete, type Setup } from "./load";
import { DRAFT_KEY, complete, serp_key, starting_step, steps_done, write_draft, write_mark, type Message, type Status } from "./logic";
import { useGoogleConnection } from "./use_google_connection";
import { useOnboardingCrawl } from "./use_onboarding_crawl";

export { GOOGLE_FIRST_POLL_MS, GOOGLE_POLL_MS, GOOGLE_POLLS } from "./use_google_connection";
export { CRAWL_POLL_MS } from "./use_onboarding_crawl";
export type { CrawlState, Message } from "./logic";

export const RETRY_MS = 10_000;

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

// The selected project becomes `projectId`; the shell then checks its setup
// again from the start.
function select_project(projectId: string): Promise<void> {
  return save_selected_project(projectId).then(() => void window.dispatchEvent(new CustomEvent(EVENTS.projectChange, { detail: { projectId } })));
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
  const [message, setMessage] = useState<Message>(null);
  const [loading, setLoading] = useState(false);
  const [retrying, setRetrying] = useState(false);
  const [confirmCancel, setConfirmCancel] = useState(false);
  // The account's own projects while none of them is selected: another
  // account on this machine may have left its project selected.
  const [existing, setExisting] = useState<Project[]>([]);

  const alive = useMounted();
  const firstLoad = useRef(true);
  const warn = useCallback((error: unknown, fallback = "Something went wrong") => setMessage({ text: error_text(error, fallback), level: "warning" }), []);
  const [busy, run] = useBusy(warn);

  const google = useGoogleConnection({ status, setStatus, setMessage, run, shown: phase === "shown" && step === 1 });
  const crawl = useOnboardingCrawl({ setStatus, setStep, setMessage, warn, run });
  const { show: showJob, follow: followCrawl, setState: setCrawlState } = crawl;
  const { setReadable } = google;

  // -- Full load --------------------------------------------------------------

  const apply_setup = useCallback(
    (setup: Setup) => {
      const { status: next, draft, applies, job } = setup;
      const project = next.project;
      if (job && setup.jobActive && project) {
        showJob(job);
        followCrawl(project);
      } else if (job) {
        setCrawlState(job.state);
      }
      setReadable(setup.googleReadable);
      setExisting(project ? [] : setup.listed);
      if (firstLoad.current) {
        firstLoad.current = false;
        setStep(starting_step({ project: project !== null, googleReady: steps_done(next)[1], crawlStored: next.crawl, jobActive: setup.jobActive }));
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
      setRetrying(!setup.googleReadable);
    },
    [showJob, followCrawl, setCrawlState, setReadable],
  );

  const full_load = useCallback(async () => {
    setLoading(true);
    setMessage(null);
    try {
      const setup = await load_setup();
      if (alive.current) apply_setup(setup);
    } catch (error) {
      if (!alive.current) return;
      warn(error, "Could not check the project setup");
      setRetrying(true);
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [apply_setup, alive, warn]);

  // -- Lifecycle ----------------------------------------------------------------

  useEffect(() => {
    onGate(true);
    void (async () => {
      try {
        if (await setup_complete()) {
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
    // Mounted once per project: the shell remounts the wizard on changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  usePoll(full_load, () => {}, { enabled: retrying && phase !== "finished", intervalMs: RETRY_MS, immediate: false }, [phase]);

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

  // -- Step actions -------------------------------------------------------------

  const open_existing = (projectId: string) =>
    run(async () => {
      setMessage(null);
      try {
        await select_project(projectId);
      } catch (error) {
        warn(error, "Could not open the project");
      }
    });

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
    await run(async () => {
      setMessage(null);
      const project = status.project ?? (await create_gateway_project({ name: name.trim(), domain: check.origin }));
      await select_project(String(project.id));
      if (!alive.current) return;
      setStatus((s) => ({ ...s, project }));
      setName(project.name ?? name);
      setDomain(project.domain ?? check.origin);
      setStep(1);
    });
  };

  const save_google = async () => {
    const project = status.project;
    if (!project || !status.gscProperty || !status.ga4Property) {
      setMessage({ text: "Connect both services and select both properties.", level: "warning" });
      return;
    }
    await run(async () => {
      setMessage(null);
      await update_settings({ gscProperty: status.gscProperty, ga4Property: status.ga4Property });
      await save_google_properties(String(project.id), status);
      setStep(2);
    });
  };

  const analyze_serp = async () => {
    const project = status.project;
    const keyword = query.trim();
    if (!project || !keyword) {
      setMessage({ text: "Enter a representative keyword.", level: "warning" });
      return;
    }
    await run(async () => {
      setMessage(null);
      await search_serp(keyword, US_DESKTOP);
      await save_onboarding_record(project, { serp: true });
      localStorage.setItem(serp_key(String(project.id)), "true");
      if (alive.current) setStatus((s) => ({ ...s, serp: true }));
    });
  };

  const project = status.project;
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
    options: google.options,
    crawlState: crawl.state,
    crawlNote: crawl.note,
    crawlActive: crawl.active,
    readable: google.readable,
    message,
    busy,
    loading,
    confirmCancel,
    setConfirmCancel,
    done,
    doneCount: done.filter(Boolean).length,
    google_state: google.google_state,
    connect_google: google.connect,
    use_connected: google.use_connected,
    start_crawl: () => (project ? crawl.start(project) : Promise.resolve(false)),
    control_crawl: (action: "pause" | "resume" | "stop") => (project ? crawl.control(project, action) : Promise.resolve(false)),
    create_project,
    existing,
    open_existing,
    save_google,
    analyze_serp,
  };
}

export type OnboardingState = ReturnType<typeof useOnboarding>;
