// The SEO AI Autopilot's state: what the view loads on open (the project,
// its reports, the account settings, the Google status, schedules and
// recommendations, then the Search Console rows), the addresses of the
// newest crawl's rows (read a run at a time beside it, with progress and
// Cancel), the
// project's settings saved whole 350 ms after the last edit, the schedule
// behind the on/off switch, the reports polled every 15 s, and the actions of
// the approval queue.
import { useCallback, useEffect, useRef, useState } from "react";
import { load_google_status } from "../../api/google";
import { list_projects, type Project } from "../../api/projects";
import { list_reports, type StoredReport } from "../../api/reports";
import { load_settings, update_settings, type Settings } from "../../api/settings";
import { QUIET } from "../../api/notice";
import { create_schedule, delete_schedule, list_schedules, type Schedule } from "../../api/schedules";
import { search_console_keywords } from "../../api/search";
import {
  list_autopilot_recommendations,
  measure_recommendation,
  publish_recommendation,
  review_recommendation,
  type ReviewDecision,
} from "../../api/autopilot";
import { search_console_rows, type SearchConsoleRow } from "../../analysis/autopilot_proposals";
import { useAsync, useBusy, useCrawlRead, useMounted, usePoll, useScheduleRuns } from "../../hooks";
import { error_text } from "../../lib/errors";
import { write_export } from "../../services/export";
import type { FieldRow } from "../../services/crawl_fields";
import { load_crawl_views, load_latest_crawl_rows } from "../../services/loaders";
import {
  AUTOPILOT_ACTION,
  DISABLED_TEXT,
  NO_DOCUMENT_TEXT,
  NO_PROJECT_TEXT,
  PUBLISH_MESSAGE,
  REVIEW_MESSAGES,
  REVIEW_NOTES,
  SCHEDULE_NAME,
  export_file_name,
  measure_message,
  project_schedules,
  project_settings,
  report_findings,
  scheduled_text,
  with_project_settings,
  type AutopilotSettings,
  type Finding,
  type Recommendation,
} from "./autopilot";

export const SAVE_DELAY_MS = 350;
export const REPORT_POLL_MS = 15_000;
export const SAVE_FAILED = "Could not save Autopilot settings";

// What the view needs of the crawl: the rows' addresses (the URLs in scope
// and whether the crawler is a source).
const CRAWL_FIELDS = ["url"] as const;
type CrawlAddress = FieldRow<(typeof CRAWL_FIELDS)[number]>;

export interface Message {
  text: string;
  kind: "success" | "error" | "info";
}

interface Loaded {
  project: Project | null;
  settings: Settings;
  schedules: Schedule[];
  recommendations: Recommendation[];
  reports: StoredReport[];
  searchConsole: SearchConsoleRow[];
}

const list = <T>(answer: unknown): T[] => (Array.isArray(answer) ? (answer as T[]) : []);

async function load_all(projectId: string): Promise<Loaded> {
  const [projects, reports, settings, google, schedules, recommendations] = await Promise.all([
    list_projects({ silent: true }),
    list_reports(projectId),
    load_settings({ silent: true }),
    load_google_status(true).catch(() => null),
    list_schedules(),
    list_autopilot_recommendations(projectId),
  ]);
  const property = typeof settings.gscProperty === "string" ? settings.gscProperty.trim() : "";
  let searchConsole: SearchConsoleRow[] = [];
  if (google?.gsc?.connected === true && property) {
    searchConsole = await search_console_keywords(property).then(
      (answer) => search_console_rows(answer.rows),
      () => [],
    );
  }
  return {
    project: list<Project>(projects).find((p) => String(p.id) === projectId) ?? null,
    settings,
    schedules: list(schedules),
    recommendations: list(recommendations),
    reports: list(reports),
    searchConsole,
  };
}

export function useAutopilot(projectId: string) {
  const live = useMounted();
  const [message, setMessage] = useState<Message | null>(null);
  const say = useCallback((text: string, kind: Message["kind"]) => live.current && setMessage({ text, kind }), [live]);
  const fail = useCallback((error: unknown) => say(error_text(error), "error"), [say]);

  // ---- the first load, and the settings it hands over
  const [settings, setSettings] = useState<AutopilotSettings | null>(null);
  const account = useRef<Settings>({});
  const data = useAsync(async () => (projectId ? load_all(projectId) : null), [projectId], {
    onData: (loaded) => {
      if (!loaded) return;
      account.current = loaded.settings;
      setSettings(project_settings(loaded.settings, projectId));
    },
  });
  const loaded = data.data ?? null;
  const ready = settings !== null;

  // ---- the newest crawl's addresses: without a readable crawl the crawler
  // is simply not a source; a stopped read leaves none (a part of the crawl
  // would count the URLs in scope wrongly). A reload after a scheduled run
  // keeps what was shown when it fails.
  const read = useCrawlRead();
  const { run: runRead } = read;
  const [crawl, setCrawl] = useState<CrawlAddress[] | null>(null);
  const read_crawl = useCallback(
    (force: boolean, signal?: AbortSignal) =>
      runRead(
        (options) => (force ? load_crawl_views(projectId, true) : Promise.resolve()).then(() => load_latest_crawl_rows(projectId, CRAWL_FIELDS, options)),
        signal,
      ),
    [projectId, runRead],
  );
  useEffect(() => {
    setCrawl(null);
    if (!projectId) return;
    const abort = new AbortController();
    void read_crawl(false, abort.signal)
      .catch((): CrawlAddress[] => [])
      .then((rows) => live.current && !abort.signal.aborted && setCrawl(rows));
    return () => abort.abort();
  }, [projectId, read_crawl, live]);

  // ---- settings: saved whole once edits have been quiet for a moment
  const [revision, setRevision] = useState(0);
  const [saveError, setSaveError] = useState("");
  const latest = useRef<AutopilotSettings | null>(null);
  latest.current = settings;
  const pending = useRef(false);

  const save = useCallback(async () => {
    const current = latest.current;
    if (!current || !projectId) return;
    pending.current = false;
    try {
      account.current = await update_settings((stored) => with_project_settings(stored, projectId, current));
      if (live.current) setSaveError("");
    } catch (error) {
      if (live.current) setSaveError(error_text(error, SAVE_FAILED));
    }
  }, [projectId, live]);

  useEffect(() => {
    if (revision === 0) return;
    const timer = setTimeout(() => void save(), SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [revision, save]);

  // An edit made just before the view closes is still saved.
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => () => void (pending.current && saveRef.current()), []);

  const edit = (patch: Partial<AutopilotSettings>) => {
    if (!ready) return;
    setSettings((s) => (s ? { ...s, ...patch } : s));
    pending.current = true;
    setRevision((r) => r + 1);
  };

  // ---- reports, polled while the view is open
  const [reports, setReports] = useState<StoredReport[] | null>(null);
  usePoll(
    () => list_reports(projectId),
    (answer) => setReports(list(answer)),
    { intervalMs: REPORT_POLL_MS, immediate: false, enabled: Boolean(projectId) && loaded !== null, onError: () => undefined },
    [projectId],
  );

  // ---- the schedule behind the switch
  const [schedules, setSchedules] = useState<Schedule[] | null>(null);
  const mine = project_schedules(schedules ?? loaded?.schedules ?? [], projectId);
  const [switching, setSwitching] = useState(false);

  const change_schedule = async (cadence: string | null, done: string) => {
    if (switching || !projectId) return;
    setSwitching(true);
    try {
      for (const s of mine) await delete_schedule(s.id, QUIET);
      if (cadence) await create_schedule({ projectId: Number(projectId), name: SCHEDULE_NAME, cadence, action: AUTOPILOT_ACTION }, QUIET);
      const all = await list_schedules();
      if (live.current) setSchedules(list(all));
      say(done, "success");
    } catch (error) {
      fail(error);
      const all = await list_schedules().catch(() => null);
      if (all && live.current) setSchedules(list(all));
    } finally {
      if (live.current) setSwitching(false);
    }
  };

  const toggle = (on: boolean) => {
    const cadence = settings?.cadence ?? "weekly";
    return on ? change_schedule(cadence, scheduled_text(cadence)) : change_schedule(null, DISABLED_TEXT);
  };

  const set_cadence = (cadence: AutopilotSettings["cadence"]) => {
    edit({ cadence });
    if (mine.length) void change_schedule(cadence, scheduled_text(cadence));
  };

  // ---- the action plan of a report, and its export
  const [plan, setPlan] = useState<{ report: StoredReport; findings: Finding[] } | null>(null);

  const open_report = (report: StoredReport) => {
    const found = report_findings(report.content);
    if ("error" in found) {
      setPlan(null);
      say(found.error, "error");
    } else {
      setMessage(null);
      setPlan({ report, findings: found.findings });
    }
  };

  const export_report = async (report: StoredReport) => {
    if (!projectId) return say(NO_PROJECT_TEXT, "error");
    if (typeof report.content !== "string" || report.content === "") return say(NO_DOCUMENT_TEXT, "error");
    // The export writer tells where the file went.
    await write_export(projectId, export_file_name(report), report.content).catch(fail);
  };

  // ---- the approval queue
  const [recommendations, setRecommendations] = useState<Recommendation[] | null>(null);
  const [acting, act] = useBusy(fail);

  const after = (text: string) => async () => {
    say(text, "success");
    const next = await list_autopilot_recommendations(projectId);
    if (live.current) setRecommendations(list(next));
  };

  const review = (rec: Recommendation, decision: ReviewDecision) =>
    act(async () => {
      await review_recommendation(rec.id, decision, REVIEW_NOTES[decision]);
      await after(REVIEW_MESSAGES[decision])();
    });

  const publish = (rec: Recommendation) =>
    act(async () => {
      await publish_recommendation(rec.id);
      await after(PUBLISH_MESSAGE)();
    });

  const measure = (rec: Recommendation) =>
    act(async () => {
      if (rec.experimentId === null || rec.experimentId === undefined) return;
      await measure_recommendation(rec.id, rec.experimentId);
      await after(measure_message(rec))();
    });

  // ---- what the scheduler just did for this project: a scheduled audit
  // crawls, posts proposals and a report and moves its schedule on. Each list keeps what
  // it showed when its reload fails.
  useScheduleRuns(() => {
    if (!loaded) return;
    void Promise.allSettled([
      read_crawl(true).then((rows) => live.current && setCrawl(rows)),
      list_autopilot_recommendations(projectId).then((next) => live.current && setRecommendations(list(next))),
      list_reports(projectId).then((next) => live.current && setReports(list(next))),
      list_schedules().then((next) => live.current && setSchedules(list(next))),
    ]);
  }, projectId);

  return {
    loading: Boolean(projectId) && data.loading && data.data === undefined,
    loadError: data.error === undefined ? "" : error_text(data.error),
    project: loaded?.project ?? null,
    crawl: crawl ?? [],
    read,
    searchConsole: loaded?.searchConsole ?? [],
    settings,
    edit,
    saveError,
    schedules: mine,
    switching,
    toggle,
    set_cadence,
    reports: reports ?? loaded?.reports ?? [],
    plan,
    open_report,
    close_plan: () => setPlan(null),
    export_report,
    recommendations: recommendations ?? loaded?.recommendations ?? [],
    acting,
    review,
    publish,
    measure,
    message,
    dismiss: () => setMessage(null),
  };
}
