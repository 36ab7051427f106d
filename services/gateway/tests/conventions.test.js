// Conventions every path shares: 401 rules, error shape, 404/405, body
// limits, CORS preflight, and the control routes' own guard.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { DEMO, startTestGateway } from "./harness.js";

let gw;
before(async () => {
  gw = await startTestGateway({ bodyLimit: 64 * 1024 });
});
after(() => gw.close());

// One protected path per family, with the method the page uses.
const PROTECTED = [
  ["GET", "/auth/me"],
  ["GET", "/auth/sessions"],
  ["PUT", "/auth/profile"],
  ["DELETE", "/auth/account"],
  ["GET", "/projects"],
  ["GET", "/settings"],
  ["GET", "/integrations/google/status"],
  ["GET", "/keywords/gsc?property=x"],
  ["GET", "/serp/search?q=x"],
  ["GET", "/schedules"],
  ["GET", "/reports"],
  ["GET", "/help-center"],
  ["POST", "/support/contact"],
  ["GET", "/seo/rules"],
  ["GET", "/algorithm/updates"],
  ["POST", "/ai/generate"],
  ["GET", "/visibility/prompts"],
  ["GET", "/autopilot/recommendations"],
  ["GET", "/extraction-schemas"],
  ["GET", "/integrations/expired-domains"],
];

test("a missing, unknown or revoked bearer token gets 401 on every protected path", async () => {
  const token = await gw.login();
  assert.equal((await gw.call("POST", "/auth/logout", { token })).status, 204);
  for (const [method, path] of PROTECTED) {
    for (const t of [undefined, "pgw_unknown", token]) {
      const res = await gw.call(method, path, { token: t, body: method === "GET" ? undefined : {} });
      assert.equal(res.status, 401, `${method} ${path} with ${t ?? "no token"}`);
      assert.deepEqual(res.body, { error: "Authentication required" });
    }
  }
});

test("health, login and password reset need no token", async () => {
  assert.equal((await gw.call("GET", "/health")).status, 200);
  assert.equal((await gw.call("POST", "/auth/password/request", { body: { email: "nobody@pellark.test" } })).status, 202);
  const bad = await gw.call("POST", "/auth/login", { body: { email: "demo@pellark.test", password: "wrong password" } });
  assert.equal(bad.status, 401);
  assert.deepEqual(bad.body, { error: "Invalid email or password" });
});

test("unknown paths, wrong methods and bad bodies get clear errors", async () => {
  const token = await gw.login();
  const cases = [
    ["GET", "/nothing-here", undefined, 404],
    ["PATCH", "/projects", undefined, 405],
    ["POST", "/projects", "{not json", 400],
    ["POST", "/projects", "[1,2]", 400],
    ["PUT", "/projects/abc", "{}", 400],
    ["PUT", "/projects/999", "{}", 404],
    ["POST", "/projects", JSON.stringify({ name: "x".repeat(70 * 1024), domain: "https://a.example" }), 413],
  ];
  for (const [method, path, raw, status] of cases) {
    const res = await gw.call(method, path, { token, raw });
    assert.equal(res.status, status, `${method} ${path}`);
    assert.equal(typeof res.body.error, "string");
  }
  const wrong = await gw.call("PATCH", "/projects", { token });
  assert.equal(wrong.headers.allow, "GET, POST");
});

test("CORS preflight answers the page origins and refuses others", async () => {
  const preflight = (origin, method = "POST") =>
    gw.call("OPTIONS", "/projects", {
      headers: { Origin: origin, "Access-Control-Request-Method": method, "Access-Control-Request-Headers": "authorization,content-type" },
    });
  for (const origin of ["pellark://app", "http://127.0.0.1:41234", "http://localhost:5173"]) {
    const res = await preflight(origin);
    assert.equal(res.status, 204, origin);
    assert.equal(res.headers["access-control-allow-origin"], origin);
    assert.match(res.headers["access-control-allow-headers"], /Authorization/);
    assert.match(res.headers["access-control-allow-methods"], /DELETE/);
  }
  for (const [origin, method] of [
    ["https://evil.example", "POST"],
    ["http://127.0.0.1.evil.example", "GET"],
    ["pellark://app", "PATCH"],
  ]) {
    const res = await preflight(origin, method);
    assert.equal(res.status, 403, `${origin} ${method}`);
    assert.equal(res.headers["access-control-allow-origin"], undefined);
  }
  const actual = await gw.call("GET", "/health", { headers: { Origin: "pellark://app" } });
  assert.equal(actual.headers["access-control-allow-origin"], "pellark://app");
  const foreign = await gw.call("GET", "/health", { headers: { Origin: "https://evil.example" } });
  assert.equal(foreign.headers["access-control-allow-origin"], undefined);
  assert.equal(foreign.status, 403);
});

test("a web page of another origin, or under a rebound name, gets no answer and causes nothing", async () => {
  const login = { email: DEMO.email, password: "wrong password" };
  const attempts = [
    // An auto-submitted text/plain form and a no-cors fetch from a public page.
    ["POST", "/auth/login", { raw: JSON.stringify(login), headers: { Origin: "https://evil.example", "Content-Type": "text/plain" } }, 403],
    ["POST", "/auth/login", { body: login, headers: { Origin: "null" } }, 403],
    // DNS rebinding: the page's own origin, under a name that is not ours.
    ["POST", "/auth/login", { body: login, headers: { Host: `rebind.example:${new URL(gw.url).port}` } }, 421],
    ["GET", "//__control/requests", { headers: { Host: "rebind.example" } }, 421],
    ["POST", "//__control/reset", { raw: "{}", headers: { "Content-Type": "text/plain" } }, 415],
    ["GET", "//__control/requests", { headers: { "Sec-Fetch-Site": "cross-site" } }, 403],
  ];
  await gw.control("DELETE", "/requests");
  for (const [method, path, options, status] of attempts) {
    const res = await gw.call(method, path, options);
    assert.equal(res.status, status, `${method} ${path} ${JSON.stringify(options.headers)}`);
  }
  // None of the refused requests was logged, nor did a refused sign-in
  // count against the account: four real failures leave the fifth try open.
  assert.deepEqual((await gw.control("GET", "/requests")).body, []);
  for (let i = 0; i < 4; i++) assert.equal((await gw.call("POST", "/auth/login", { body: login })).status, 401);
  assert.equal((await gw.call("POST", "/auth/login", { body: DEMO })).status, 200);
  await gw.control("POST", "/reset", {});
});

test("control routes refuse browser requests and are absent without the flag", async () => {
  const fromPage = await gw.call("POST", "//__control/reset", { body: {}, headers: { Origin: "http://127.0.0.1:5555" } });
  assert.equal(fromPage.status, 403);
  const plain = await startTestGateway({ control: false });
  try {
    assert.equal((await plain.control("POST", "/reset", {})).status, 404);
    assert.equal((await plain.control("GET", "/requests")).status, 404);
  } finally {
    await plain.close();
  }
});
