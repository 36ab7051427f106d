// The test-control routes the page and end-to-end tests drive.

import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { DEMO, startTestGateway } from "./harness.js";

let gw;
before(async () => {
  gw = await startTestGateway();
});
beforeEach(() => gw.control("POST", "/reset", {}));
after(() => gw.close());

test("an injection answers a status, a body or a delay for one route", async () => {
  const token = await gw.login();
  await gw.control("POST", "/inject", { method: "GET", path: "/pellark/api/projects", status: 503, body: { error: { message: "Maintenance" } }, times: 1 });
  const failed = await gw.call("GET", "/projects", { token });
  assert.deepEqual([failed.status, failed.body], [503, { error: { message: "Maintenance" } }]);
  assert.equal((await gw.call("GET", "/projects", { token })).status, 200, "times: 1 is used up");

  await gw.control("POST", "/inject", { path: "/pellark/api/settings", status: 502, rawBody: "" });
  const empty = await gw.call("GET", "/settings", { token });
  assert.deepEqual([empty.status, empty.body], [502, ""]);
  await gw.control("POST", "/inject", { path: "/pellark/api/health", delayMs: 150 });
  const started = Date.now();
  assert.equal((await gw.call("GET", "/health")).status, 200);
  assert.ok(Date.now() - started >= 140);
  await gw.control("DELETE", "/inject");
  assert.equal((await gw.call("GET", "/settings", { token })).status, 200);
  assert.equal((await gw.control("POST", "/inject", { path: "no-slash", status: 500 })).status, 400);
});

test("offline drops every connection until it is switched back", async () => {
  await gw.control("POST", "/offline", { offline: true });
  await assert.rejects(gw.call("GET", "/health"));
  await assert.rejects(gw.call("GET", "//v1/apps/pellark/notifications?after="));
  await gw.control("POST", "/offline", { offline: false });
  assert.equal((await gw.call("GET", "/health")).status, 200);
});

test("the request log records method, path, query and status, never credentials", async () => {
  await gw.control("DELETE", "/requests");
  const token = await gw.login();
  await gw.call("GET", "/serp/search?q=seo", { token });
  const log = (await gw.control("GET", "/requests")).body;
  assert.deepEqual(
    log.map((e) => [e.method, e.path, e.status]),
    [
      ["POST", "/pellark/api/auth/login", 200],
      ["GET", "/pellark/api/serp/search", 200],
    ],
  );
  assert.deepEqual(log[1].query, { q: "seo" });
  assert.ok(!JSON.stringify(log).includes(token) && !JSON.stringify(log).includes(DEMO.password));
});

test("revoking tokens, loading a fixture and resetting", async () => {
  const token = await gw.login();
  assert.deepEqual((await gw.control("POST", "/revoke", {})).body, { revoked: 1 });
  assert.equal((await gw.call("GET", "/auth/me", { token })).status, 401);

  const fixture = {
    accounts: [
      {
        email: "e2e@pellark.test",
        password: "Fixture-Pass-123",
        name: "E2E",
        projects: [{ name: "Local", domain: "http://127.0.3.9:8080" }],
        google: { gsc: true, ga4: true },
      },
    ],
  };
  assert.equal((await gw.control("POST", "/fixture", fixture)).status, 200);
  assert.equal((await gw.call("POST", "/auth/login", { body: DEMO })).status, 401);
  const e2e = await gw.login({ email: "e2e@pellark.test", password: "Fixture-Pass-123" });
  assert.equal((await gw.call("GET", "/projects", { token: e2e })).body[0].domain, "http://127.0.3.9:8080");
  assert.equal((await gw.call("GET", "/integrations/google/status", { token: e2e })).body.gsc.connected, true);
  assert.ok((await gw.call("GET", "/help-center", { token: e2e })).body.topics, "unnamed parts come from the start seed");

  await gw.control("POST", "/reset", {});
  assert.equal((await gw.call("GET", "/auth/me", { token: e2e })).status, 401);
  await gw.login(DEMO);
});
