// The stand-in's whole state: the records of every account, kept in memory
// while it runs and stored by store.js, plus what comes from the seed each
// start (help centre, notifications, rules, measurements). Accounts own
// projects; every record a user creates carries the owner's id and is
// visible to that owner only.

import { hashPassword } from "./passwords.js";
import { dropIdleSessions } from "./sessions.js";
import { DAY_MS } from "./sim.js";

// Rows keyed by a numeric id handed out in order.
export class Table {
  constructor(rows = new Map(), nextId = 1) {
    this.rows = rows;
    this.nextId = Math.max(nextId, 1);
    for (const id of rows.keys()) if (id >= this.nextId) this.nextId = id + 1;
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

// Every table of numbered records, and the records kept by a key of their
// own (with the type of the key: a record id or a text); store.js keeps a
// table of each. `seededAccounts` holds the e-mail address of every seed
// account ever added, so that each is added once.
export const RECORD_TABLES = ["users", "projects", "passwordResets", ...OWNED_TABLES];
export const KEYED_MAPS = { sessions: "text", settings: "id", google: "id", brandVoice: "id", loginFailures: "text", seededAccounts: "text" };

// The state of `store` (empty when new) with the seed's accounts that it
// never added: an account made, changed or deleted since (a new password, a
// deleted project, a deleted account) stays as it is. Sessions idle too long
// are dropped.
export async function openState(seed, store, nowMs = Date.now()) {
  const state = seedParts(seed, nowMs);
  const stored = store.load();
  for (const name of RECORD_TABLES) state[name] = new Table(stored.records[name], stored.counters[`${name}.nextId`] ?? 1);
  for (const name of Object.keys(KEYED_MAPS)) state[name] = stored.maps[name];
  state.sessionIds = stored.counters.sessionIds ?? 0;
  dropIdleSessions(state, nowMs);
  await addSeedAccounts(state, seed, nowMs);
  store.commit(state);
  return state;
}

// The state of `seed` alone, as a fresh store would hold it.
export async function buildState(seed, nowMs = Date.now()) {
  const state = seedParts(seed, nowMs);
  for (const name of RECORD_TABLES) state[name] = new Table();
  for (const name of Object.keys(KEYED_MAPS)) state[name] = new Map();
  state.sessionIds = 0;
  await addSeedAccounts(state, seed, nowMs);
  return state;
}

// What the seed gives every start and no request changes for good.
function seedParts(seed, nowMs) {
  return {
    helpCenter: seed.helpCenter ?? null,
    notifications: (seed.notifications ?? []).map((n) => materializeNotification(n, nowMs)),
    algorithmUpdates: seed.algorithmUpdates ?? [],
    seoRules: seed.seoRules ?? [],
    measurements: seed.measurements ?? { configured: false },
    ga4Shape: seed.ga4PropertiesShape === "properties" ? "properties" : "accountSummaries",
  };
}

async function addSeedAccounts(state, seed, nowMs) {
  const stamp = new Date(nowMs).toISOString();
  for (const account of seed.accounts ?? []) {
    const email = String(account.email).toLowerCase();
    if (state.seededAccounts.has(email)) continue;
    state.seededAccounts.set(email, { at: stamp });
    if (state.users.list((u) => u.email === email).length) continue;
    const passwordHash = account.passwordHash ?? (account.password ? await hashPassword(account.password) : null);
    const user = state.users.insert({
      email,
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
