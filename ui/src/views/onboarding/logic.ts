// Onboarding's rules without components: the per-project record in the
// account settings, the local completion mark and draft, which property
// applies, which steps are done and where the wizard starts, the remembered
// Google connection, and what the first crawl's job answers mean.
import { count_text } from "../../lib/text";
import { same_host } from "../../services/same_host";
import { site_key } from "../../analysis/site_url";
import type { Project } from "../../services/loaders";
import { read_json } from "../../lib/storage";
import { DRAFT_KEY } from "../../lib/keys";
import type { CrawlJobState, CrawlJobStatus } from "../../records";
import { job_under_way } from "../../analysis/job_state";

export { DRAFT_KEY };

export interface OnboardingRecord {
  serp?: boolean;
  complete?: boolean;
  domain?: string;
  updatedAt?: string;
}

export type Settings = Record<string, unknown>;

export const mark_key = (id: string) => `seo-onboarding-status-v2-${id}`;
export const google_key = (id: string) => `seo-onboarding-google-connections-v1-${id}`;
export const serp_key = (id: string) => `seo-onboarding-serp-${id}`;

function records_of(settings: Settings | null | undefined): Record<string, OnboardingRecord> {
  const all = settings?.projectOnboarding;
  return all && typeof all === "object" && !Array.isArray(all) ? (all as Record<string, OnboardingRecord>) : {};
}

// The project's record; one written for another host reads as empty.
export function record_of(settings: Settings | null | undefined, project: Project): OnboardingRecord {
  const record = records_of(settings)[String(project.id)];
  if (!record || typeof record !== "object" || !same_host(record.domain, project.domain)) return {};
  return record;
}

// The settings with the project's record overlaid by `patch`.
export function with_record(settings: Settings, project: Project, patch: OnboardingRecord, now: Date): Settings {
  const all = records_of(settings);
  const id = String(project.id);
  return {
    ...settings,
    projectOnboarding: {
      ...all,
      [id]: { ...record_of(settings, project), ...patch, domain: project.domain, updatedAt: now.toISOString() },
    },
  };
}

export function mark_counts(project: Project, storage: Storage = localStorage): boolean {
  const mark = read_json(storage, mark_key(String(project.id))) as { complete?: unknown; domain?: string } | undefined;
  return Boolean(mark && mark.complete === true && same_host(mark.domain, project.domain));
}

export function write_mark(project: Project, now: Date, storage: Storage = localStorage): void {
  storage.setItem(
    mark_key(String(project.id)),
    JSON.stringify({ complete: true, projectId: project.id, domain: project.domain, completedAt: now.toISOString() }),
  );
}

// The first check: whether the selected project's onboarding is complete,
// and whether the settings record must be written to say so.
export function first_check(project: Project | null, settings: Settings, storage: Storage = localStorage): { done: boolean; writeRecord: boolean } {
  if (!project) return { done: false, writeRecord: false };
  const recorded = record_of(settings, project).complete === true;
  if (recorded) return { done: true, writeRecord: false };
  return mark_counts(project, storage) ? { done: true, writeRecord: true } : { done: false, writeRecord: false };
}

export interface Draft {
  projectId?: number;
  step: number;
  projectName: string;
  domain: string;
  gscProperty: string;
  ga4Property: string;
  serpQuery: string;
}

const EMPTY_DRAFT: Draft = { step: 0, projectName: "", domain: "", gscProperty: "", ga4Property: "", serpQuery: "" };

export function read_draft(storage: Storage = localStorage): Draft {
  const raw = read_json(storage, DRAFT_KEY);
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return { ...EMPTY_DRAFT };
  const d = raw as Record<string, unknown>;
  const text = (key: string) => (typeof d[key] === "string" ? (d[key] as string) : "");
  const step = Number(d.step);
  const id = Number(d.projectId);
  return {
    ...(d.projectId != null && Number.isFinite(id) ? { projectId: id } : {}),
    step: Number.isInteger(step) && step >= 0 && step <= 3 ? step : 0,
    projectName: text("projectName"),
    domain: text("domain"),
    gscProperty: text("gscProperty"),
    ga4Property: text("ga4Property"),
    serpQuery: text("serpQuery"),
  };
}

export function write_draft(draft: Draft, storage: Storage = localStorage): void {
  storage.setItem(DRAFT_KEY, JSON.stringify(draft));
}

// A draft lends its values only to its own project (or when it names none).
export function draft_applies(draft: Draft, project: Project | null): boolean {
  return draft.projectId === undefined || (project !== null && String(draft.projectId) === String(project.id));
}

// The account settings hold the properties of whichever project was chosen
// last. They lend themselves to this project only when their Search Console
// property names its site (a URL prefix of the same host, or a domain
// property covering it); another site's pair is never copied, Analytics
// included, since an Analytics id names no site of its own.
export function account_properties_for(
  settings: { gscProperty?: unknown; ga4Property?: unknown } | null | undefined,
  project: Project | null,
): { gscProperty: string; ga4Property: string } {
  const none = { gscProperty: "", ga4Property: "" };
  const gsc = typeof settings?.gscProperty === "string" ? settings.gscProperty.trim() : "";
  if (!project || !gsc) return none;
  const domain = /^sc-domain:/i.exec(gsc) ? gsc.slice("sc-domain:".length).toLowerCase().replace(/\.$/, "") : "";
  const host = site_key(project.domain).replace(/:\d+$/, "");
  const covers = domain ? host === domain || host.endsWith(`.${domain}`) || same_host(domain, project.domain) : same_host(gsc, project.domain);
  if (!covers) return none;
  return { gscProperty: gsc, ga4Property: typeof settings?.ga4Property === "string" ? settings.ga4Property : "" };
}

// The stored property, else the account's, else the applicable draft's.
export function choose_property(stored: string | undefined, account: unknown, draft: string | undefined): string {
  for (const value of [stored, typeof account === "string" ? account : "", draft]) {
    if (value && value.trim()) return value;
  }
  return "";
}

export interface Status {
  project: Project | null;
  gsc: boolean;
  ga4: boolean;
  gscProperty: string;
  ga4Property: string;
  crawl: boolean;
  serp: boolean;
}

export function steps_done(status: Status): [boolean, boolean, boolean, boolean] {
  return [
    status.project !== null,
    status.gsc && status.ga4 && Boolean(status.gscProperty.trim()) && Boolean(status.ga4Property.trim()),
    status.crawl,
    status.serp,
  ];
}

export function complete(status: Status): boolean {
  return steps_done(status).every(Boolean);
}

// Where the first full load starts the wizard.
export function starting_step(input: { project: boolean; googleReady: boolean; crawlStored: boolean; jobActive: boolean }): number {
  if (!input.project) return 0;
  if (!input.googleReady) return 1;
  if (!input.crawlStored || input.jobActive) return 2;
  return 3;
}

export function crawl_note(count: number, paused: boolean): string {
  return `${count_text(count, "URL")} collected${paused ? " · paused" : ""}`;
}

export function start_url(domain: string): string {
  return /^https?:\/\//i.test(domain) ? domain : `https://${domain}`;
}

// The line at the foot of the wizard.
export type Message = { text: string; level: "warning" | "info" } | null;

// -- Google ---------------------------------------------------------------

export interface GoogleFlags {
  gsc: boolean;
  ga4: boolean;
}

// The last connection state Google answered for the project, kept for when
// the status cannot be read.
export function remember_google(projectId: string, flags: GoogleFlags, now: Date, storage: Storage = localStorage): void {
  storage.setItem(google_key(projectId), JSON.stringify({ ...flags, verifiedAt: now.toISOString() }));
}

export function remembered_google(projectId: string, storage: Storage = localStorage): GoogleFlags {
  const value = read_json(storage, google_key(projectId)) as { gsc?: unknown; ga4?: unknown } | null | undefined;
  return { gsc: value?.gsc === true, ga4: value?.ga4 === true };
}

export function google_flags(answer: { gsc?: { connected?: boolean } | null; ga4?: { connected?: boolean } | null }): GoogleFlags {
  return { gsc: Boolean(answer.gsc?.connected), ga4: Boolean(answer.ga4?.connected) };
}

// A service's line: whether it is connected, and whether Google said so now.
export function google_state(connected: boolean, readable: boolean): string {
  if (connected) return readable ? "Connected" : "Saved · verification pending";
  return readable ? "Waiting for Google account" : "Status unavailable";
}

// -- Crawl ----------------------------------------------------------------

export type CrawlState = "idle" | "running" | "paused" | "stopped" | "completed" | "failed";

export const crawl_active = job_under_way;

export const canceled_note = (count: number) => `Crawl canceled · ${count_text(count, "URL")} collected`;

// What the full load makes of the newest stored crawl and the project's job:
// a stored crawl counts only when it has rows and no later job is running,
// paused, stopped or failed.
export function crawl_evidence(newestUrlCount: number, job: Pick<CrawlJobStatus, "state"> | null): { crawl: boolean; jobActive: boolean } {
  const jobActive = crawl_active(job?.state);
  const ended_without = job?.state === "stopped" || job?.state === "failed";
  return { crawl: newestUrlCount > 0 && !jobActive && !ended_without, jobActive };
}

// What one polled answer of the followed job shows: its state and note, and
// for a job that ended, the message, the notice and whether the step is done.
export interface CrawlAnswer {
  state: CrawlJobState;
  note: string;
  warning?: string; // the wizard's message line
  notice?: { text: string; kind: "error" | "warning" };
  crawlDone?: false; // the crawl step is not done
  completed: boolean; // the job completed: its stored rows decide the step
}

export function crawl_answer(job: CrawlJobStatus, projectName: string): CrawlAnswer {
  const state = job.state;
  const answer: CrawlAnswer = { state, note: crawl_note(job.urlCount, state === "paused"), completed: state === "completed" };
  if (state === "failed") {
    const text = job.error || `Crawl ended as ${state}`;
    return { ...answer, warning: text, notice: { text, kind: "error" } };
  }
  if (state === "stopped") {
    return { ...answer, note: canceled_note(job.urlCount), crawlDone: false, notice: { text: `Site crawl for ${projectName} was canceled.`, kind: "warning" } };
  }
  return answer;
}

// Whether the followed job has ended (its poll stops).
export const crawl_ended = (job: Pick<CrawlJobStatus, "state"> | null) =>
  job !== null && (job.state === "failed" || job.state === "stopped" || job.state === "completed");

// The selected project among the account's; null when it is not listed.
export function selected_project(projects: unknown, selected: unknown): Project | null {
  const listed = Array.isArray(projects) ? (projects as Project[]) : [];
  return listed.find((p) => selected && String(p.id) === String(selected)) ?? null;
}
