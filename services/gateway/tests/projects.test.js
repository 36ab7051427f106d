// Projects with numeric ids, ownership, and the whole-object account settings.

import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { TEMP_ACCOUNT, startTestGateway } from "./harness.js";

let gw;
let token;
before(async () => {
  gw = await startTestGateway();
});
beforeEach(async () => {
  await gw.control("POST", "/reset", {});
  token = await gw.login();
});
after(() => gw.close());

test("projects are created, listed, edited and deleted by numeric id", async () => {
  const seeded = (await gw.call("GET", "/projects", { token })).body;
  assert.equal(seeded.length, 1);
  const made = await gw.call("POST", "/projects", { token, body: { name: "Shop", domain: "Shop.Example.org", language: "English", market: "Global" } });
  assert.equal(made.status, 201);
  assert.equal(typeof made.body.id, "number");
  assert.deepEqual(Object.keys(made.body).sort(), ["createdAt", "domain", "id", "language", "market", "name", "updatedAt"]);
  assert.equal(made.body.domain, "https://shop.example.org");
  // A local test site on a loopback address and port is a valid project.
  const local = await gw.call("POST", "/projects", { token, body: { name: "Local", domain: "http://127.0.3.9:8080/" } });
  assert.equal(local.body.domain, "http://127.0.3.9:8080");

  const edited = await gw.call("PUT", `/projects/${made.body.id}`, { token, body: { ...made.body, name: "Shop 2", market: "Poland" } });
  assert.equal(edited.status, 200);
  assert.deepEqual([edited.body.name, edited.body.market, edited.body.domain], ["Shop 2", "Poland", "https://shop.example.org"]);
  assert.equal((await gw.call("GET", "/projects", { token })).body.length, 3);
  assert.equal((await gw.call("DELETE", `/projects/${made.body.id}`, { token })).status, 204);
  assert.equal((await gw.call("DELETE", `/projects/${made.body.id}`, { token })).status, 404);
  assert.deepEqual(
    (await gw.call("GET", "/projects", { token })).body.map((p) => p.name),
    ["Example Site", "Local"],
  );
});

test("a second project of the same host is refused, whatever the scheme; another account may add it", async () => {
  const again = await gw.call("POST", "/projects", { token, body: { name: "Again", domain: "http://EXAMPLE.com" } });
  assert.deepEqual([again.status, again.body.error], [409, "A project with this website URL already exists in your account"]);
  // Another port is another site.
  assert.equal((await gw.call("POST", "/projects", { token, body: { name: "Port", domain: "https://example.com:8443" } })).status, 201);
  const other = await gw.login(TEMP_ACCOUNT);
  await gw.call("PUT", "/auth/password", { token: other, body: { currentPassword: TEMP_ACCOUNT.password, newPassword: "Another-Passw0rd-9" } });
  assert.equal((await gw.call("POST", "/projects", { token: other, body: { name: "Mine", domain: "example.com" } })).status, 201);
  assert.equal((await gw.call("GET", "/projects", { token })).body.length, 2);
});

test("a project site must be an http(s) root without credentials", async () => {
  const cases = [
    ["", "Website domain is required."],
    ["ftp://example.com", "Website URL must use http:// or https://."],
    ["https://user:pw@example.com", "Website URL cannot contain a username or password."],
    ["https://example.com/blog", "Enter the website root without a path, query or fragment."],
    ["https://example.com/?q=1", "Enter the website root without a path, query or fragment."],
    ["https://exa mple.com", "Enter a valid website URL, for example https://example.com."],
  ];
  for (const [domain, error] of cases) {
    const res = await gw.call("POST", "/projects", { token, body: { name: "X", domain } });
    assert.deepEqual([res.status, res.body.error], [400, error], domain);
  }
  assert.equal((await gw.call("POST", "/projects", { token, body: { domain: "https://a.example" } })).status, 400);
});

test("another account's project answers 404 and stays untouched", async () => {
  const other = await gw.login(TEMP_ACCOUNT);
  await gw.call("PUT", "/auth/password", { token: other, body: { currentPassword: TEMP_ACCOUNT.password, newPassword: "Other-Account-77" } });
  const [mine] = (await gw.call("GET", "/projects", { token })).body;
  assert.deepEqual((await gw.call("GET", "/projects", { token: other })).body, []);
  assert.equal((await gw.call("PUT", `/projects/${mine.id}`, { token: other, body: { name: "Hijacked" } })).status, 404);
  assert.equal((await gw.call("DELETE", `/projects/${mine.id}`, { token: other })).status, 404);
  assert.equal((await gw.call("GET", `/reports?projectId=${mine.id}`, { token: other })).status, 404);
  assert.equal((await gw.call("GET", "/projects", { token })).body[0].name, "Example Site");
});

test("settings are read and replaced as one whole object", async () => {
  const loaded = (await gw.call("GET", "/settings", { token })).body;
  assert.equal(loaded.maxUrls, 500);
  const next = { ...loaded, maxUrls: 100, gscProperty: "sc-domain:example.com", projectOnboarding: { 1: { serp: true, complete: false } } };
  const put = await gw.call("PUT", "/settings", { token, body: next });
  assert.deepEqual(put.body, next);
  assert.deepEqual((await gw.call("GET", "/settings", { token })).body, next);
  const replaced = await gw.call("PUT", "/settings", { token, body: { only: "this" } });
  assert.deepEqual((await gw.call("GET", "/settings", { token })).body, replaced.body);
  for (const raw of ["[]", '"text"', "null"]) {
    assert.equal((await gw.call("PUT", "/settings", { token, raw })).status, 400, raw);
  }
});

test("deleting a project removes the records that belong to it", async () => {
  const [project] = (await gw.call("GET", "/projects", { token })).body;
  const report = await gw.call("POST", "/reports", { token, body: { projectId: project.id, name: "R", content: "<p>x</p>" } });
  await gw.call("POST", "/schedules", { token, body: { projectId: project.id, name: "S", cadence: "weekly", action: "report" } });
  assert.equal(report.status, 201);
  await gw.call("DELETE", `/projects/${project.id}`, { token });
  assert.deepEqual((await gw.call("GET", "/reports", { token })).body, []);
  assert.deepEqual((await gw.call("GET", "/schedules", { token })).body, []);
});
