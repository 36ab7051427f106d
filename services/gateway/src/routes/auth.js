// Health, sign-in, account and sessions.

import { HttpError, badRequest, notFound, objectBody, text } from "../http.js";
import { hashPassword, passwordPolicyError, verifyPassword } from "../passwords.js";
import { createSession, dropIdleSessions, revokeSessions, sessionView } from "../sessions.js";
import { deleteAccount } from "../state.js";
import { noContent, reply, stamp } from "../access.js";

export function userView(user) {
  return {
    id: user.id,
    name: user.name,
    email: user.email,
    role: user.role,
    mustChangePassword: user.mustChangePassword,
    createdAt: user.createdAt,
  };
}

const INVALID_LOGIN = "Invalid email or password";

// Failed sign-ins per account within a window; while the limit is reached
// every attempt for that account is refused, the right password included.
// Each attempt counts as failed from before its password check (which
// awaits), so attempts sent at once cannot all be checked before the first
// is counted; a right password then clears the count. Answers the seconds
// to wait when the attempt is refused, else null.
function reserveAttempt(ctx, key) {
  const { loginMaxFailures, loginWindowMs } = ctx.config;
  const now = ctx.now();
  let entry = ctx.state.loginFailures.get(key);
  if (!entry || now - entry.firstAt >= loginWindowMs) entry = { count: 0, firstAt: now };
  if (entry.count >= loginMaxFailures) return Math.ceil((loginWindowMs - (now - entry.firstAt)) / 1000);
  entry.count++;
  ctx.state.loginFailures.set(key, entry);
  return null;
}

async function login(ctx) {
  const body = objectBody(ctx.body);
  const email = text(body, "email", { required: true, max: 320 }).toLowerCase();
  const password = text(body, "password", { required: true, max: 256, trim: false });
  const retryAfter = reserveAttempt(ctx, email);
  if (retryAfter !== null) {
    throw new HttpError(429, "Too many sign-in attempts. Try again later.", { "Retry-After": String(retryAfter) });
  }
  const user = ctx.state.users.list((u) => u.email === email)[0];
  const ok = await verifyPassword(password, user?.passwordHash);
  if (!ok || !user) throw new HttpError(401, INVALID_LOGIN);
  ctx.state.loginFailures.delete(email);
  const { token } = createSession(ctx.state, user, ctx.client, ctx.now());
  return { token, user: userView(user) };
}

function passwordRequest(ctx) {
  const email = text(objectBody(ctx.body), "email", { required: true, max: 320 }).toLowerCase();
  // The answer is the same whether or not the account exists.
  if (ctx.state.users.list((u) => u.email === email).length) {
    ctx.state.passwordResets.insert({ email, requestedAt: stamp(ctx) });
  }
  return reply(202, { status: "sent" });
}

function updateProfile(ctx) {
  ctx.user.name = text(objectBody(ctx.body), "name", { required: true, max: 120 });
  return userView(ctx.user);
}

async function changePassword(ctx) {
  const body = objectBody(ctx.body);
  const current = text(body, "currentPassword", { required: true, max: 256, trim: false });
  const next = body.newPassword;
  // A wrong current password is a 400: a 401 would end the caller's session.
  if (!(await verifyPassword(current, ctx.user.passwordHash))) throw badRequest("Current password is incorrect");
  const policy = passwordPolicyError(next);
  if (policy) throw badRequest(policy);
  if (next === current) throw badRequest("The new password must differ from the current one.");
  ctx.user.passwordHash = await hashPassword(next);
  ctx.user.mustChangePassword = false;
  // Every other device signs in again with the new password.
  revokeSessions(ctx.state, (s) => s.userId === ctx.user.id && s !== ctx.session);
  return noContent();
}

function listSessions(ctx) {
  dropIdleSessions(ctx.state, ctx.now());
  return [...ctx.state.sessions.values()]
    .filter((s) => s.userId === ctx.user.id)
    .sort((a, b) => b.id - a.id)
    .map((s) => sessionView(s, ctx.session));
}

function deleteSession(ctx) {
  const handle = ctx.params.handle;
  const removed = revokeSessions(ctx.state, (s) => s.userId === ctx.user.id && s.handle === handle);
  if (!removed) throw notFound("Session not found");
  return noContent();
}

async function deleteOwnAccount(ctx) {
  const password = text(objectBody(ctx.body), "password", { required: true, max: 256, trim: false });
  if (!(await verifyPassword(password, ctx.user.passwordHash))) throw badRequest("Password is incorrect");
  deleteAccount(ctx.state, ctx.user.id);
  return noContent();
}

export const routes = [
  { method: "GET", path: "/health", auth: false, handler: (ctx) => ({ status: "ok", time: stamp(ctx) }) },
  { method: "POST", path: "/auth/login", auth: false, handler: login },
  { method: "POST", path: "/auth/password/request", auth: false, handler: passwordRequest },
  { method: "GET", path: "/auth/me", passwordChange: true, handler: (ctx) => userView(ctx.user) },
  { method: "PUT", path: "/auth/profile", handler: updateProfile },
  { method: "PUT", path: "/auth/password", passwordChange: true, handler: changePassword },
  { method: "GET", path: "/auth/sessions", handler: listSessions },
  { method: "DELETE", path: "/auth/sessions/:handle", passwordChange: true, handler: deleteSession },
  {
    method: "POST",
    path: "/auth/logout",
    passwordChange: true,
    handler: (ctx) => {
      revokeSessions(ctx.state, (s) => s === ctx.session);
      return noContent();
    },
  },
  {
    method: "POST",
    path: "/auth/logout-all",
    passwordChange: true,
    handler: (ctx) => {
      revokeSessions(ctx.state, (s) => s.userId === ctx.user.id);
      return noContent();
    },
  },
  { method: "DELETE", path: "/auth/account", handler: deleteOwnAccount },
];
