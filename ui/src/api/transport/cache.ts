// The command-result cache: one map for the page session. Concurrent callers
// of one key share one pending load; a failed load is never kept.
import { EVENTS } from "../../lib/keys";

interface Entry {
  expiresAt: number; // ms since the epoch; Infinity: no expiry
  value: Promise<unknown>;
}

const entries = new Map<string, Entry>();

export const REMOTE_LIFETIME_MS = 30_000;

export function cached_result<T>(key: string, loader: () => Promise<T>, lifetime = Infinity, force = false): Promise<T> {
  const present = entries.get(key);
  if (!force && present && present.expiresAt > Date.now()) return present.value as Promise<T>;
  const value = Promise.resolve().then(loader);
  const entry: Entry = { expiresAt: Date.now() + lifetime, value };
  entries.set(key, entry);
  value.catch(() => {
    if (entries.get(key) === entry) entries.delete(key);
  });
  return value;
}

export function cached_remote_result<T>(name: string, loader: () => Promise<T>, lifetime = REMOTE_LIFETIME_MS, force = false): Promise<T> {
  return cached_result(`remote:${name}`, loader, lifetime, force);
}

function drop_prefixed(prefixes: string[]): void {
  for (const key of [...entries.keys()]) {
    if (prefixes.some((prefix) => key.startsWith(prefix))) entries.delete(key);
  }
}

// Every "remote:{name}…" entry; every remote entry when no name is given.
export function drop_remote_results(name = ""): void {
  drop_prefixed([`remote:${name}`]);
}

// The crawl lists and recommendations of one project, or every crawl-derived
// entry (rows of crawls included) when no project is given.
export function drop_crawl_results(projectId?: string): void {
  if (projectId === undefined || projectId === "") {
    drop_prefixed(["local:crawl:", "local:crawl-views:", "local:recommendations:"]);
  } else {
    drop_prefixed([`local:crawl-views:${projectId}`, `local:recommendations:${projectId}`]);
  }
}

export function clear_cache(): void {
  for (const key of [...entries.keys()]) entries.delete(key);
}

// A settled value placed directly (the selected project after a change).
export function put_result(key: string, value: unknown, lifetime = Infinity): void {
  entries.set(key, { expiresAt: Date.now() + lifetime, value: Promise.resolve(value) });
}

export function cached_keys(): string[] {
  return [...entries.keys()];
}

// "pellark-project-change" empties the cache, then records the new selection.
// Installed once by the shell; returns the remover.
export function follow_project_changes(win: Window = window): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<{ projectId?: unknown }>).detail;
    clear_cache();
    put_result("local:selected-project", detail?.projectId == null ? "" : String(detail.projectId));
  };
  win.addEventListener(EVENTS.projectChange, listener);
  return () => win.removeEventListener(EVENTS.projectChange, listener);
}
