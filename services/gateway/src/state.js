// The stand-in's whole state, in memory, built from a seed (services/gateway/
// seed.json or a fixture a test loads). Accounts own projects; every record a
// user creates carries the owner's id and is visible to that owner only.

import { hashPassword } from "./passwords.js";
import { DAY_MS } from "./sim.js";

// Rows keyed by a numeric id handed out in order.
export class Table {
  constructor() {
    this.rows = new Map();
    this.nextId = 1;
  }

  insert(fields) {
    const row = { id: this.nextId++, ...fields };
    this.rows.set(row.id, row);
    return row;
  }

  get(id) {
    return this.rows.get(id);
  }

  delete(id) {
    return this.rows.delete(id);
  }

  list(predicate = () => true) {
    return [...this.rows.values()].filter(predicate);
  }

  deleteWhere(predicate) {
    for (const [id, row] of this.rows) if (predicate(row)) this.rows.delete(id);
  }
}

// Tables whose rows belong to a user (ownerId) and, most of them, to a
// project (projectId); a project or account deletion sweeps them.
export const OWNED_TABLES = [
  "reports",
  "schedules",
  "alerts",
  "content",
  "experiments",
  "prompts",
  "visibilityResults",
  "recommendations",
  "autopilotRuns",
  "schemas",
  "supportMessages",
];

export async function buildState(seed, nowMs = Date.now()) {
  const state = {
    users: new Table(),
    sessions: new Map(), // bearer-token digest → session
    sessionIds: 0,
    projects: new Table(),
    settings: new Map(), // userId → settings object
    google: new Map(), // userId → { gsc, ga4, pendingAt, consentState }
    brandVoice: new Map(), // projectId → profile
    loginFailures: new Map(), // lower-case e-mail → { count, firstAt }
    passwordResets: [],
    helpCenter: seed.helpCenter ?? null,
    notifications: (seed.notifications ?? []).map((n) => materializeNotification(n, nowMs)),
    algorithmUpdates: seed.algorithmUpdates ?? [],
    seoRules: seed.seoRules ?? [],
    measurements: seed.measurements ?? { configured: false },
    ga4Shape: seed.ga4PropertiesShape === "properties" ? "properties" : "accountSummaries",
  };
  for (const name of OWNED_TABLES) state[name] = new Table();

  const stamp = new Date(nowMs).toISOString();
  for (const account of seed.accounts ?? []) {
    const passwordHash = account.passwordHash ?? (account.password ? await hashPassword(account.password) : null);
    const user = state.users.insert({
      email: String(account.email).toLowerCase(),
      name: account.name ?? "",
      role: account.role ?? "Owner",
      passwordHash,
      mustChangePassword: account.mustChangePassword === true,
      createdAt: stamp,
    });
    state.settings.set(user.id, structuredClone(account.settings ?? {}));
    const google = account.google ?? {};
    state.google.set(user.id, { gsc: google.gsc === true, ga4: google.ga4 === true, pendingAt: null, consentState: null });
    for (const p of account.projects ?? []) {
      state.projects.insert({
        ownerId: user.id,
        name: p.name,
        domain: p.domain,
        language: p.language ?? "English",
        market: p.market ?? "Global",
        createdAt: stamp,
        updatedAt: stamp,
      });
    }
    for (const a of account.alerts ?? []) {
      state.alerts.insert({ ownerId: user.id, kind: a.kind ?? "info", message: a.message ?? "", createdAt: stamp, read: false });
    }
  }
  return state;
}

// Seeded notifications carry their dates relative to the start of the
// stand-in, so the feed never runs stale.
function materializeNotification(n, nowMs) {
  const { publishedDaysAgo, expiresInDays, ...rest } = n;
  const item = { ...rest };
  if (publishedDaysAgo !== undefined) item.published_at = new Date(nowMs - publishedDaysAgo * DAY_MS).toISOString();
  if (expiresInDays !== undefined) item.expires_at = new Date(nowMs + expiresInDays * DAY_MS).toISOString();
  return item;
}

export function deleteProjectData(state, projectId) {
  for (const name of OWNED_TABLES) state[name].deleteWhere((row) => row.projectId === projectId);
  state.brandVoice.delete(projectId);
  state.projects.delete(projectId);
}

export function deleteAccount(state, userId) {
  for (const p of state.projects.list((row) => row.ownerId === userId)) deleteProjectData(state, p.id);
  for (const name of OWNED_TABLES) state[name].deleteWhere((row) => row.ownerId === userId);
  for (const [digest, session] of state.sessions) if (session.userId === userId) state.sessions.delete(digest);
  state.settings.delete(userId);
  state.google.delete(userId);
  state.users.delete(userId);
}
