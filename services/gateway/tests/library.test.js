// SEO rules and their evaluation, extraction schemas, help centre, support.

import assert from "node:assert/strict";
import { test } from "node:test";
import { withDemoGateway } from "./harness.js";

let gw;
let token;
let project;
withDemoGateway((ready) => ({ gw, token, project } = ready));

test("executable rules are listed as the rule loader filters them", async () => {
  const rules = (await gw.call("GET", "/seo/rules?executionMode=local&status=executable", { token })).body;
  assert.ok(Array.isArray(rules) && rules.length >= 5);
  for (const r of rules) {
    assert.deepEqual([r.executionMode, r.status, typeof r.detectorId], ["local", "executable", "string"]);
    for (const key of ["code", "name", "severity", "confidence", "recommendation", "impact", "applicablePageTypes"]) assert.ok(key in r, key);
    assert.deepEqual(
      Object.keys(r.condition)
        .filter((k) => k !== "value")
        .sort(),
      ["field", "operator"],
    );
  }
  const all = (await gw.call("GET", "/seo/rules", { token })).body;
  assert.ok(all.length > rules.length);
});

test("an evaluation finds the rules each page breaks", async () => {
  const page = (url, facts, pageType = "html") => ({ url, pageType, language: "", facts });
  const good = {
    url: "u",
    status: 200,
    title: "T",
    meta_description: "D",
    h1: "H",
    canonical: "c",
    word_count: 900,
    internal_inlinks: 3,
    structured_data_count: 1,
  };
  const pages = [
    page("https://example.com/", good),
    page("https://example.com/thin", { ...good, word_count: 50, title: "" }),
    page("https://example.com/thin", { ...good, word_count: 50 }),
    page("https://example.com/img.png", { status: 404 }, "asset"),
    // A redirect's and a 404's HTML notice: rules for pages pass them by.
    page("https://example.com/old", { status: 301, title: "", h1: "", word_count: 0 }, "redirect"),
    page("https://example.com/gone", { status: 404, title: "", h1: "", word_count: 0 }, "error"),
  ];
  const res = await gw.call("POST", "/seo/evaluations", { token, body: { projectId: project.id, pages } });
  assert.equal(res.status, 200);
  assert.equal(typeof res.body.evaluationId, "string");
  const byCode = Object.fromEntries(res.body.findings.map((f) => [f.code, f]));
  assert.deepEqual(Object.keys(byCode).sort(), ["SEO-ERROR-STATUS", "SEO-THIN-CONTENT", "SEO-TITLE-MISSING"]);
  assert.deepEqual(byCode["SEO-THIN-CONTENT"].affectedUrls, ["https://example.com/thin"], "each URL once");
  assert.deepEqual(byCode["SEO-ERROR-STATUS"].affectedUrls, ["https://example.com/img.png", "https://example.com/gone"], "rules for all page types");
  assert.ok(Array.isArray(byCode["SEO-TITLE-MISSING"].fixPattern.validation));
  assert.equal((await gw.call("POST", "/seo/evaluations", { token, body: { projectId: project.id, pages: "x" } })).status, 400);
  assert.equal((await gw.call("POST", "/seo/evaluations", { token, body: { projectId: 999, pages: [] } })).status, 404);
});

test("extraction schemas are kept per project", async () => {
  const made = await gw.call("POST", "/extraction-schemas", { token, body: { projectId: project.id, name: "Price", mode: "css", expression: ".price" } });
  assert.equal(made.status, 201);
  assert.deepEqual(Object.keys(made.body).sort(), ["createdAt", "expression", "id", "mode", "name", "projectId"]);
  assert.deepEqual(
    (await gw.call("GET", `/extraction-schemas?projectId=${project.id}`, { token })).body.map((s) => s.name),
    ["Price"],
  );
  for (const bad of [{ mode: "sql" }, { name: "" }, { expression: "" }]) {
    const res = await gw.call("POST", "/extraction-schemas", { token, body: { projectId: project.id, name: "n", mode: "xpath", expression: "//a", ...bad } });
    assert.equal(res.status, 400, JSON.stringify(bad));
  }
  assert.equal((await gw.call("DELETE", `/extraction-schemas/${made.body.id}`, { token })).status, 204);
  assert.deepEqual((await gw.call("GET", `/extraction-schemas?projectId=${project.id}`, { token })).body, []);
});

test("help-centre content is complete by the page's own rules", async () => {
  const c = (await gw.call("GET", "/help-center", { token })).body;
  for (const key of ["version", "title", "searchPlaceholder"]) assert.ok(typeof c[key] === "string" && c[key].length > 0, key);
  assert.ok(c.topics.length > 0);
  assert.ok(c.topics.some((t) => t.id === c.featured.articleId));
  assert.ok(Array.isArray(c.quickTips.items));
  assert.ok(c.support.email.includes("@"));
  for (const t of c.topics) assert.ok(Array.isArray(t.articleBody) && t.articleTitle, t.id);
});

test("the support form checks its fields", async () => {
  const send = (subject, message) => gw.call("POST", "/support/contact", { token, body: { subject, message } });
  const ok = await send("  Help ", "The crawl stops early.");
  assert.equal(ok.status, 202);
  assert.equal(ok.body.status, "received");
  assert.equal((await send("Hi", "The crawl stops early.")).body.error, "Subject must have at least 3 characters.");
  assert.equal((await send("Help", " too short ")).body.error, "Message must have at least 10 characters. Current length: 9.");
  assert.equal((await send("x".repeat(141), "The crawl stops early.")).status, 400);
});
