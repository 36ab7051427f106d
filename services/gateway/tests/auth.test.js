// Sign-in, account and sessions.

import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { DEMO, TEMP_ACCOUNT, startTestGateway } from "./harness.js";

let gw;
before(async () => {
  gw = await startTestGateway({ loginMaxFailures: 3 });
});
beforeEach(() => gw.control("POST", "/reset", {}));
after(() => gw.close());

test("login answers a bearer token and the account; me and profile use it", async () => {
  const res = await gw.call("POST", "/auth/login", { body: { email: "Demo@Pellark.test", password: DEMO.password } });
  assert.equal(res.status, 200);
  assert.match(res.body.token, /^pgw_[A-Za-z0-9_-]{40,}$/);
  assert.deepEqual(Object.keys(res.body.user).sort(), ["createdAt", "email", "id", "mustChangePassword", "name", "role"]);
  assert.equal(res.body.user.mustChangePassword, false);
  const token = res.body.token;
  assert.equal((await gw.call("GET", "/auth/me", { token })).body.email, "demo@pellark.test");
  const renamed = await gw.call("PUT", "/auth/profile", { token, body: { name: "  Ada  " } });
  assert.equal(renamed.body.name, "Ada");
  assert.equal((await gw.call("PUT", "/auth/profile", { token, body: { name: " " } })).status, 400);
});

test("the temporary-password account must change its password before anything else", async () => {
  const login = await gw.call("POST", "/auth/login", { body: TEMP_ACCOUNT });
  assert.equal(login.body.user.mustChangePassword, true);
  const token = login.body.token;
  assert.equal((await gw.call("GET", "/auth/me", { token })).status, 200);
  const blocked = await gw.call("GET", "/projects", { token });
  assert.equal(blocked.status, 403);
  assert.match(blocked.body.error, /temporary password/);

  // The policy is enforced on the server; a wrong current password is a 400,
  // never a 401 (which would end the page's session).
  const policy = [
    ["Short1Aa", 400],
    ["alllowercase123", 400],
    ["ALLUPPERCASE123", 400],
    ["NoDigitsHereAtAll", 400],
    [TEMP_ACCOUNT.password, 400],
  ];
  for (const [newPassword, status] of policy) {
    const res = await gw.call("PUT", "/auth/password", { token, body: { currentPassword: TEMP_ACCOUNT.password, newPassword } });
    assert.equal(res.status, status, newPassword);
  }
  const wrongCurrent = await gw.call("PUT", "/auth/password", { token, body: { currentPassword: "nope", newPassword: "Brand-New-Pass-9" } });
  assert.equal(wrongCurrent.status, 400);

  const other = await gw.login(TEMP_ACCOUNT);
  const ok = await gw.call("PUT", "/auth/password", { token, body: { currentPassword: TEMP_ACCOUNT.password, newPassword: "Brand-New-Pass-9" } });
  assert.equal(ok.status, 204);
  assert.equal((await gw.call("GET", "/auth/me", { token })).body.mustChangePassword, false);
  assert.equal((await gw.call("GET", "/projects", { token })).status, 200);
  assert.equal((await gw.call("GET", "/auth/me", { token: other })).status, 401, "other sessions end with the change");
  assert.equal((await gw.call("POST", "/auth/login", { body: TEMP_ACCOUNT })).status, 401);
  await gw.login({ email: TEMP_ACCOUNT.email, password: "Brand-New-Pass-9" });
});

test("sessions are listed and revoked by opaque handles, never by bearer secrets", async () => {
  const first = await gw.login(DEMO, { "User-Agent": "Desk/1.0" });
  const second = await gw.login(DEMO, { "User-Agent": "Laptop/2.0" });
  const intruder = await gw.login(TEMP_ACCOUNT);
  const list = (await gw.call("GET", "/auth/sessions", { token: first })).body;
  assert.equal(list.length, 2);
  for (const s of list) {
    assert.deepEqual(Object.keys(s).sort(), ["createdAt", "current", "id", "ipAddress", "lastSeenAt", "token", "userAgent"]);
    assert.match(s.token, /^ses_/);
    assert.ok(![first, second].includes(s.token));
    assert.match(s.ipAddress, /^127\./);
  }
  const mine = list.find((s) => s.current);
  assert.equal(mine.userAgent, "Desk/1.0");
  const laptop = list.find((s) => !s.current);

  // Another account cannot remove it; its owner can, and that bearer dies.
  assert.equal((await gw.call("DELETE", `/auth/sessions/${laptop.token}`, { token: intruder })).status, 404);
  assert.equal((await gw.call("DELETE", `/auth/sessions/${laptop.token}`, { token: first })).status, 204);
  assert.equal((await gw.call("GET", "/auth/me", { token: second })).status, 401);
  assert.equal((await gw.call("DELETE", `/auth/sessions/${second}`, { token: first })).status, 404, "a bearer is not a handle");
  assert.equal((await gw.call("GET", "/auth/me", { token: first })).status, 200);
});

test("logout ends one session, logout-all every session of the account", async () => {
  const a = await gw.login();
  const b = await gw.login();
  const other = await gw.login(TEMP_ACCOUNT);
  assert.equal((await gw.call("POST", "/auth/logout", { token: a })).status, 204);
  assert.equal((await gw.call("GET", "/auth/me", { token: a })).status, 401);
  assert.equal((await gw.call("GET", "/auth/me", { token: b })).status, 200);
  const c = await gw.login();
  assert.equal((await gw.call("POST", "/auth/logout-all", { token: b })).status, 204);
  for (const t of [b, c]) assert.equal((await gw.call("GET", "/auth/me", { token: t })).status, 401);
  assert.equal((await gw.call("GET", "/auth/me", { token: other })).status, 200);
});

test("failed sign-ins are limited per account, the right password included", async () => {
  for (let i = 0; i < 3; i++) {
    assert.equal((await gw.call("POST", "/auth/login", { body: { email: DEMO.email, password: `wrong-${i}` } })).status, 401);
  }
  const locked = await gw.call("POST", "/auth/login", { body: DEMO });
  assert.equal(locked.status, 429);
  assert.ok(Number(locked.headers["retry-after"]) > 0);
  assert.equal((await gw.call("POST", "/auth/login", { body: TEMP_ACCOUNT })).status, 200, "other accounts are unaffected");
  await gw.control("POST", "/config", { loginWindowMs: 1 });
  try {
    assert.equal((await gw.call("POST", "/auth/login", { body: DEMO })).status, 200, "the lock ends with its window");
  } finally {
    await gw.control("POST", "/config", { loginWindowMs: 15 * 60 * 1000 });
  }
});

test("a burst of wrong passwords sent at once gets no more checks than the limit", async () => {
  await gw.control("POST", "/config", { loginMaxFailures: 5 });
  try {
    const burst = await Promise.all(
      Array.from({ length: 40 }, (_, i) => gw.call("POST", "/auth/login", { body: { email: DEMO.email, password: `wrong-${i}` } })),
    );
    const statuses = burst.map((res) => res.status);
    assert.deepEqual(
      [statuses.filter((s) => s === 401).length, statuses.filter((s) => s === 429).length],
      [5, 35],
      "only the first 5 are checked; the rest are refused before any check",
    );
    assert.equal((await gw.call("POST", "/auth/login", { body: DEMO })).status, 429);
  } finally {
    await gw.control("POST", "/config", { loginMaxFailures: 3 });
  }
});

test("deleting the account needs its password and removes everything of it", async () => {
  const token = await gw.login();
  assert.equal((await gw.call("DELETE", "/auth/account", { token, body: { password: "wrong" } })).status, 400);
  assert.equal((await gw.call("DELETE", "/auth/account", { token, body: {} })).status, 400);
  assert.equal((await gw.call("GET", "/auth/me", { token })).status, 200);
  assert.equal((await gw.call("DELETE", "/auth/account", { token, body: { password: DEMO.password } })).status, 204);
  assert.equal((await gw.call("GET", "/auth/me", { token })).status, 401);
  assert.equal((await gw.call("POST", "/auth/login", { body: DEMO })).status, 401);
  assert.equal(gw.gateway.state.projects.list().length, 0);
});

test("a password-reset request answers alike for known and unknown addresses", async () => {
  const known = await gw.call("POST", "/auth/password/request", { body: { email: DEMO.email } });
  const unknown = await gw.call("POST", "/auth/password/request", { body: { email: "ghost@pellark.test" } });
  assert.deepEqual([known.status, known.body], [unknown.status, unknown.body]);
  assert.equal((await gw.call("POST", "/auth/password/request", { body: {} })).status, 400);
});
