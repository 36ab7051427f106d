// Saved documents, brand voice, AI texts and content-refresh experiments.

import assert from "node:assert/strict";
import { test } from "node:test";
import { withDemoGateway } from "./harness.js";

let gw;
let token;
let project;
withDemoGateway((ready) => ({ gw, token, project } = ready));

test("documents are saved as numbered versions and sent to the CMS as drafts", async () => {
  const save = (body) =>
    gw.call("POST", "/content", { token, body: { projectId: project.id, title: "Guide", stage: "article", body: "text", prompt: "article: Guide", ...body } });
  const v1 = (await save({})).body;
  const v2 = (await save({ body: "more text" })).body;
  const loose = await save({ projectId: null, title: "No project" });
  assert.equal(loose.status, 201);
  assert.deepEqual([v1.version, v2.version, loose.body.version], [1, 2, 1]);
  const list = (await gw.call("GET", "/content", { token })).body;
  for (const key of ["id", "title", "stage", "body", "version", "updatedAt"]) assert.ok(key in list[0], key);
  const published = await gw.call("POST", `/content/${v2.id}/publish`, { token });
  assert.equal(published.body.status, "cms-draft");
  assert.equal((await gw.call("POST", "/content/999/publish", { token })).status, 404);
  assert.equal((await save({ title: "" })).status, 400);
});

test("the brand voice starts from defaults and is replaced whole", async () => {
  const path = `/brand-voice?projectId=${project.id}`;
  const initial = (await gw.call("GET", path, { token })).body;
  assert.equal(initial.projectId, project.id);
  assert.equal(initial.tone, "Clear, evidence-first and technically precise");
  const saved = (await gw.call("PUT", path, { token, body: { ...initial, tone: "Friendly", requiredTerms: "crawl", projectId: 999 } })).body;
  assert.deepEqual([saved.tone, saved.requiredTerms, saved.projectId], ["Friendly", "crawl", project.id]);
  assert.equal((await gw.call("GET", path, { token })).body.tone, "Friendly");
  assert.equal((await gw.call("GET", "/brand-voice", { token })).status, 400);
  assert.equal((await gw.call("GET", "/brand-voice?projectId=999", { token })).status, 404);
});

test("AI generation answers fixed texts per task", async () => {
  const gen = async (task, context = "") => gw.call("POST", "/ai/generate", { token, body: { task, topic: "crawl budget", context, language: "English" } });
  const article = (await gen("article")).body.content;
  assert.equal(article, (await gen("article")).body.content, "deterministic");
  assert.match(article, /^# Crawl budget/);
  assert.ok(article.split(/\s+/).length >= 250);
  assert.match((await gen("brief")).body.content, /## Quality gates/);
  assert.match((await gen("meta title, meta description, FAQ and valid JSON-LD schema.org markup.")).body.content, /schema\.org/);
  const links = (
    await gen(
      "internal linking plan using only supplied inventory URLs; one link per target with natural varied anchors",
      "Existing site inventory:\nhttps://example.com/a | Page A | H1: A | words: 10\nhttps://example.com/b | Page B | H1: B | words: 5",
    )
  ).body.content;
  assert.match(links, /\[Page A\]\(https:\/\/example\.com\/a\)/);
  assert.equal((await gw.call("POST", "/ai/generate", { token, body: { task: "article" } })).status, 400);
});

test("content opportunities come from the evidence sent, or wait for it", async () => {
  const waiting = await gw.call("POST", "/ai/content-opportunities", { token, body: { topic: "", keywords: [], serpHeadings: [] } });
  assert.equal(waiting.status, 422);
  assert.match(waiting.body.error, /waiting for complete evidence/i);
  const body = {
    projectId: project.id,
    topic: "seo audit",
    domain: "example.com",
    language: "English",
    keywords: [
      { query: "seo audit checklist", page: "https://example.com/a/", impressions: 900 },
      { query: "seo audit checklist", page: "https://example.com/b/", impressions: 300 },
      { query: "crawl budget", page: "", impressions: 100 },
      "plain keyword",
    ],
    existingPages: ["https://example.com/a/"],
    questions: ["What is an audit?"],
    serpHeadings: ["Audit steps"],
    crawlEvidenceCount: 12,
    analyticsAvailable: false,
  };
  const { opportunities } = (await gw.call("POST", "/ai/content-opportunities", { token, body })).body;
  assert.equal(opportunities.length, 3);
  const byKeyword = Object.fromEntries(opportunities.map((o) => [o.primaryKeyword, o]));
  assert.equal(byKeyword["seo audit checklist"].action, "review-cannibalization");
  assert.equal(byKeyword["crawl budget"].action, "create");
  assert.equal(byKeyword["crawl budget"].proposedUrl, "https://example.com/guides/crawl-budget/");
  for (const key of [
    "action",
    "category",
    "intent",
    "confidence",
    "source",
    "title",
    "rationale",
    "relatedKeywords",
    "targetUrl",
    "evidence",
    "impact",
    "effort",
    "rootCause",
    "ruleCodes",
    "questions",
    "suggestedSections",
    "internalLinks",
    "acceptanceCriteria",
    "measurementPlan",
  ]) {
    assert.ok(key in opportunities[0], key);
  }
});

test("experiments store a baseline and measure post-release figures", async () => {
  const body = {
    projectId: project.id,
    url: "https://example.com/guide/",
    property: "sc-domain:example.com",
    ga4Property: "properties/1",
    releaseDate: "2026-10-01",
    note: "refresh",
  };
  const made = await gw.call("POST", "/experiments", { token, body });
  assert.equal(made.status, 201);
  const e = made.body;
  assert.deepEqual(Object.keys(e.baseline).sort(), ["clicks", "ctr", "impressions", "position"]);
  assert.deepEqual(Object.keys(e.ga4Baseline).sort(), ["conversions", "engagedSessions", "sessions"]);
  assert.deepEqual([e.latest, e.lastMeasured], [null, null]);
  const measured = (await gw.call("POST", `/experiments/${e.id}/measure`, { token, body: {} })).body;
  assert.ok(measured.latest && measured.ga4Latest && measured.lastMeasured);
  assert.deepEqual(
    (await gw.call("GET", `/experiments?projectId=${project.id}`, { token })).body.map((x) => x.id),
    [e.id],
  );
  for (const bad of [{ url: "ftp://x" }, { releaseDate: "01/10/2026" }, { property: "" }, { projectId: 999 }]) {
    assert.ok([400, 404].includes((await gw.call("POST", "/experiments", { token, body: { ...body, ...bad } })).status), JSON.stringify(bad));
  }
  const today = (await gw.call("POST", "/experiments", { token, body: { ...body, releaseDate: undefined } })).body;
  assert.equal(today.releaseDate, new Date().toISOString().slice(0, 10));
  assert.equal((await gw.call("DELETE", `/experiments/${e.id}`, { token })).status, 204);
});
