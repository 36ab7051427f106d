// Onboarding's rules without components: the per-project record in the
// account settings, the local completion mark and draft, which property
// applies, which steps are done and where the wizard starts.
import { same_host } from "../../services/same_host";
import { site_key } from "../../analysis/site_url";
import type { Project } from "../../services/loaders";
import { read_json } from "../../lib/storage";
import { DRAFT_KEY } from "../../services/keys";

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
  return `${count} URLs collected${paused ? " · paused" : ""}`;
}

export function start_url(domain: string): string {
  return /^https?:\/\//i.test(domain) ? domain : `https://${domain}`;
}
