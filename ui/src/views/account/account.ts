// The account page's logic without components: byte sizes, initials, the
// project clean-up after a deletion, the next selection,
// the session list's order.
import type { Project } from "../../services/loaders";
import { DRAFT_KEY } from "../../lib/keys";
import { read_json } from "../../lib/storage";

export { DRAFT_KEY };

export type AccountTab = "profile" | "projects" | "settings";

export const TAB_VIEWS: Record<AccountTab, string> = { profile: "Profile", projects: "Projects", settings: "Settings" };

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function format_bytes(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return "0 B";
  let unit = 0;
  let size = value;
  while (size >= 1024 && unit < UNITS.length - 1) {
    size /= 1024;
    unit++;
  }
  const shown = size >= 10 || unit === 0 ? Math.round(size).toString() : size.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}

export function initials(name: string | undefined, email: string | undefined, fallback: string): string {
  const source = [name, email, fallback].find((text) => text && text.trim()) ?? "";
  return source
    .trim()
    .split(/\s+/)
    .map((word) => word[0] ?? "")
    .slice(0, 2)
    .join("")
    .toUpperCase();
}

// ---------------------------------------------------------------------------
// What a project deletion removes from local storage.

export const LIGHTHOUSE_RESULTS_KEY = "seo-local-lighthouse-results";

export function project_local_keys(id: string): string[] {
  return [
    `tracked-keywords:${id}`,
    `seo-lighthouse-custom-urls:${id}`,
    `seo-onboarding-status-v1-${id}`,
    `seo-onboarding-status-v2-${id}`,
    `seo-onboarding-google-connections-v1-${id}`,
    `seo-onboarding-google-skipped-${id}`,
    `seo-onboarding-serp-${id}`,
    `research-content-opportunities-${id}`,
    `seo-cluster-analysis-${id}`,
  ];
}

// Removes the project's keys, its onboarding draft and its local Lighthouse
// results; values that cannot be read are left as they are.
export function remove_project_local_data(id: string, storage: Storage = localStorage): void {
  for (const key of project_local_keys(id)) storage.removeItem(key);
  const draft = read_json(storage, DRAFT_KEY) as { projectId?: unknown } | undefined;
  if (draft && typeof draft === "object" && draft.projectId != null && String(draft.projectId) === id) storage.removeItem(DRAFT_KEY);
  const results = read_json(storage, LIGHTHOUSE_RESULTS_KEY);
  if (Array.isArray(results)) {
    const kept = results.filter((entry) => !(entry && typeof entry === "object" && String((entry as { projectId?: unknown }).projectId) === id));
    if (kept.length !== results.length) storage.setItem(LIGHTHOUSE_RESULTS_KEY, JSON.stringify(kept));
  }
}

// The selection after deleting `deleted`: the stored one while it remains,
// else the first remaining project, else none.
export function next_selected_project(stored: string, deleted: string, remaining: Project[]): string {
  if (stored && stored !== deleted && remaining.some((p) => String(p.id) === stored)) return stored;
  return remaining.length ? String(remaining[0].id) : "";
}

// ---------------------------------------------------------------------------
// Google.

export interface GoogleSetup {
  gsc: boolean;
  ga4: boolean;
  completed: number;
  total: 2;
  configured: boolean;
}

export function google_setup(properties: { gscProperty?: string; ga4Property?: string } | null): GoogleSetup {
  const gsc = Boolean(properties?.gscProperty?.trim());
  const ga4 = Boolean(properties?.ga4Property?.trim());
  const completed = Number(gsc) + Number(ga4);
  return { gsc, ga4, completed, total: 2, configured: completed === 2 };
}

// ---------------------------------------------------------------------------
// Sessions.

export type { AccountSession as Session } from "../../api/account";
import type { AccountSession as Session } from "../../api/account";

export function session_time(session: Session): number {
  const time = Date.parse(session.lastSeenAt || session.createdAt || "");
  return Number.isNaN(time) ? 0 : time;
}

export function session_key(session: Session, index: number): string {
  if (session.id != null && session.id !== "") return String(session.id);
  return `${session.createdAt || session.lastSeenAt || "session"}-${index}`;
}

// ---------------------------------------------------------------------------
// Crawler defaults of the account settings.

export interface CrawlerDefaults {
  userAgent: string;
  timeout: number;
  maxUrls: number;
  maxDepth: number;
  includeRegex: string;
  excludeRegex: string;
  respectRobots: boolean;
  removeQuery: boolean;
  customHeaders: string;
  concurrency: number;
}

export const CRAWLER_DEFAULTS: CrawlerDefaults = {
  userAgent: "Pellark/0.1",
  timeout: 20,
  maxUrls: 500,
  maxDepth: 0,
  includeRegex: "",
  excludeRegex: "",
  respectRobots: true,
  removeQuery: false,
  customHeaders: "",
  concurrency: 4,
};

export function crawler_defaults(settings: Record<string, unknown>): CrawlerDefaults {
  const text = (key: keyof CrawlerDefaults) => (typeof settings[key] === "string" ? (settings[key] as string) : (CRAWLER_DEFAULTS[key] as string));
  const number = (key: keyof CrawlerDefaults) => {
    const value = Number(settings[key]);
    return settings[key] == null || settings[key] === "" || !Number.isFinite(value) ? (CRAWLER_DEFAULTS[key] as number) : value;
  };
  const flag = (key: keyof CrawlerDefaults) => (typeof settings[key] === "boolean" ? (settings[key] as boolean) : (CRAWLER_DEFAULTS[key] as boolean));
  return {
    userAgent: text("userAgent"),
    timeout: number("timeout"),
    maxUrls: number("maxUrls"),
    maxDepth: number("maxDepth"),
    includeRegex: text("includeRegex"),
    excludeRegex: text("excludeRegex"),
    respectRobots: flag("respectRobots"),
    removeQuery: flag("removeQuery"),
    customHeaders: text("customHeaders"),
    concurrency: number("concurrency"),
  };
}
