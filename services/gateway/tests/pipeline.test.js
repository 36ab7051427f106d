// The calls of the page's complete SEO analysis, in the shapes it makes
// them: the settings with the Search Console property, the property's
// keyword rows of the default window, the project's enabled visibility
// prompts and their runs, and the report it posts (kept byte for byte).

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startTestGateway } from "./harness.js";

let gw;
let token;
let project;
before(async () => {
  gw = await startTestGateway();
  ({ token, project } = await gw.signInDemo());
  await gw.control("POST", "/google", { email: "demo@pellark.test", gsc: true, ga4: true });
});
after(() => gw.close());

const api = async (method, path, body) => {
  const res = await gw.call(method, path, { token, body });
  assert.ok(res.status >= 200 && res.status < 300, `${method} ${path}: ${res.status} ${JSON.stringify(res.body)}`);
  return res.body;
};

test("the settings' property gives the same keyword rows on every read, 28 days by default", async () => {
  const settings = await api("GET", "/settings");
  await api("PUT", "/settings", { ...settings, gscProperty: "https://shop.example/", ga4Property: "properties/1" });
  const { gscProperty } = await api("GET", "/settings");
  assert.equal(gscProperty, "https://shop.example/");
  const path = `/keywords/gsc?property=${encodeURIComponent(gscProperty)}`;
  const first = await api("GET", path);
  assert.equal(first.days, 28);
  assert.ok(first.rows.length > 0);
  assert.ok(first.rows.every((r) => r.keys.length === 2 && r.keys[1].startsWith("https://shop.example/")));
  assert.deepEqual((await api("GET", path)).rows, first.rows);
});

test("a project's prompt runs and archives its answers; the report comes back as posted", async () => {
  const prompt = await api("POST", "/visibility/prompts", { projectId: project.id, prompt: "best shop", engines: ["openai", "gemini"] });
  const listed = await api("GET", "/visibility/prompts");
  assert.ok(listed.some((p) => p.id === prompt.id && p.projectId === project.id && p.enabled === true));
  await api("POST", `/visibility/prompts/${prompt.id}/run`);
  const results = await api("GET", `/visibility/results?projectId=${project.id}`);
  assert.deepEqual(
    results
      .filter((r) => r.promptId === prompt.id)
      .map((r) => r.engine)
      .sort(),
    ["gemini", "openai"],
  );

  const content = '<!doctype html><h1>Complete SEO Analysis — Shop &amp; &lt;co&gt;</h1><p class="meta">x</p>';
  const report = await api("POST", "/reports", { projectId: project.id, name: "Complete SEO Analysis — 1/2/2026, 10:00:00", content });
  assert.ok(report.id);
  const stored = (await api("GET", `/reports?projectId=${project.id}`)).find((r) => r.id === report.id);
  assert.equal(stored.content, content);
  assert.equal(stored.name, "Complete SEO Analysis — 1/2/2026, 10:00:00");
});
