// Bearer sessions. The secret a client signs in with is never stored: the
// session map is keyed by its SHA-256 digest. Each session also has an opaque
// handle, the only thing the session list shows and the key it is revoked by.
// A session not used for SESSION_IDLE_MS ends: it is dropped, and its bearer
// answers as an unknown one does.

import { createHash, randomBytes } from "node:crypto";
import { DAY_MS } from "./sim.js";

const LAST_SEEN_STEP_MS = 60 * 1000;
const SESSION_IDLE_MS = 30 * DAY_MS;

const digest = (token) => createHash("sha256").update(token).digest("base64url");

export function createSession(state, user, { userAgent, ipAddress }, nowMs) {
  const token = `pgw_${randomBytes(32).toString("base64url")}`;
  const stamp = new Date(nowMs).toISOString();
  const session = {
    id: ++state.sessionIds,
    handle: `ses_${randomBytes(18).toString("base64url")}`,
    userId: user.id,
    userAgent: String(userAgent ?? "").slice(0, 300),
    ipAddress: String(ipAddress ?? ""),
    createdAt: stamp,
    lastSeenAt: stamp,
  };
  state.sessions.set(digest(token), session);
  return { token, session };
}

// The session and user of an "Authorization: Bearer …" header, or null.
export function authenticate(state, header, nowMs) {
  const m = /^Bearer\s+(\S+)$/i.exec(String(header ?? "").trim());
  if (!m) return null;
  const key = digest(m[1]);
  const session = state.sessions.get(key);
  if (!session) return null;
  const user = state.users.get(session.userId);
  if (!user || sessionExpired(session, nowMs)) {
    state.sessions.delete(key);
    return null;
  }
  // Noted to the minute: a note on every request would make each one a write.
  if (!(nowMs - Date.parse(session.lastSeenAt) < LAST_SEEN_STEP_MS)) session.lastSeenAt = new Date(nowMs).toISOString();
  return { session, user };
}

// Whether `session` was last used SESSION_IDLE_MS or longer ago (or at a
// time that cannot be read).
function sessionExpired(session, nowMs) {
  return !(nowMs - Date.parse(session.lastSeenAt) < SESSION_IDLE_MS);
}

// Drops every session that has ended by idling.
export function dropIdleSessions(state, nowMs) {
  revokeSessions(state, (session) => sessionExpired(session, nowMs));
}

export function revokeSessions(state, predicate) {
  let count = 0;
  for (const [key, session] of state.sessions) {
    if (predicate(session)) {
      state.sessions.delete(key);
      count++;
    }
  }
  return count;
}

export function sessionView(session, current) {
  return {
    id: session.id,
    token: session.handle,
    userAgent: session.userAgent,
    ipAddress: session.ipAddress,
    current: session === current,
    createdAt: session.createdAt,
    lastSeenAt: session.lastSeenAt,
  };
}
