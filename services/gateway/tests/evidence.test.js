// The calls of the rule evaluation and of the search-evidence analyses, in
// the order and shapes the page makes and reads them: every answer is a
// function of the request, so the page's tests can predict it.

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

const get = async (path) => {
  const res = await gw.call("GET", path, { token });
  assert.equal(res.status, 200, `${path}: ${JSON.stringify(res.body)}`);
  return res.body;
};

test("evaluation batches of 300 and 50 report a rule in each, with its validation texts", async () => {
  const rules = await get("/seo/rules?executionMode=local&status=executable");
  const facts = (i) => ({
    url: `https://example.com/${i}`,
    status: 200,
    title: i % 2 ? "" : "T",
    meta_description: "D",
    h1: "H",
    canonical: "c",
    word_count: 900,
    internal_inlinks: 2,
    structured_data_count: 1,
  });
  const pages = Array.from({ length: 350 }, (_, i) => ({ url: `https://example.com/${i}`, pageType: "html", language: "", facts: facts(i) }));
  const replies = [];
  for (const batch of [pages.slice(0, 300), pages.slice(300)]) {
    const res = await gw.call("POST", "/seo/evaluations", { token, body: { projectId: project.id, pages: batch } });
    assert.equal(res.status, 200);
    replies.push(res.body);
  }
  assert.notEqual(replies[0].evaluationId, replies[1].evaluationId);
  for (const reply of replies) {
    const title = reply.findings.find((f) => f.code === "SEO-TITLE-MISSING");
    assert.ok(rules.some((r) => r.code === title.code));
    assert.ok(Array.isArray(title.fixPattern.validation) && title.fixPattern.validation.length > 0);
    assert.ok(title.affectedUrls.every((u) => Number(u.split("/").pop()) % 2 === 1));
  }
  assert.equal(replies[0].findings.find((f) => f.code === "SEO-TITLE-MISSING").affectedUrls.length, 150);
  assert.equal(replies[1].findings.find((f) => f.code === "SEO-TITLE-MISSING").affectedUrls.length, 25);
});

test("the newest update at least two days old has an impact review for the property", async () => {
  const { updates } = await get("/algorithm/updates");
  const settled = updates.find((u) => Date.parse(u.begin) <= Date.now() - 172_800_000);
  assert.ok(settled, "a settled update");
  const path = `/algorithm/impact?property=${encodeURIComponent("sc-domain:example.com")}&incident=${encodeURIComponent(settled.id)}`;
  const impact = await get(path);
  assert.deepEqual(await get(path), impact);
  assert.ok(["High", "Medium", "Low"].includes(impact.confidence));
  assert.ok(typeof impact.before.start === "string" && typeof impact.during.end === "string");
});

test("search results, Analytics rows and content opportunities for one cluster", async () => {
  const seed = "seo audit checklist";
  const serpPath = `/serp/search?q=${encodeURIComponent(seed)}&country=us&language=en&device=desktop&limit=10&singlePage=1`;
  const serp = await get(serpPath);
  assert.equal(serp.organic.length, 10);
  assert.ok(serp.organic.slice(0, 3).every((r) => r.title && r.snippet));
  assert.ok(serp.peopleAlsoAsk.length >= 3 && serp.peopleAlsoAsk.every((q) => q.question.includes(seed)));
  assert.deepEqual((await get(serpPath)).organic, serp.organic);

  const ga4 = await get(`/integrations/google/data?service=ga4&property=${encodeURIComponent("properties/1")}`);
  assert.ok(ga4.rows.length > 0);
  for (const row of ga4.rows) assert.ok(row.dimensionValues[0].value && row.metricValues.every((m) => typeof m.value === "string"));

  const query = (q, page, impressions) => ({ query: q, page, clicks: 1, impressions, ctr: 1 / impressions, position: 8 });
  const body = {
    projectId: project.id,
    topic: seed,
    domain: "https://example.com",
    language: "English",
    keywords: [query(seed, "https://example.com/a/", 900), query("crawl budget", "https://example.com/b", 100)],
    existingPages: ["https://example.com/a", "https://example.com/b"],
    questions: serp.peopleAlsoAsk.slice(0, 3).map((q) => q.question),
    serpHeadings: serp.organic.slice(0, 3).flatMap((r) => [r.title, r.snippet]),
    crawlEvidenceCount: 2,
    analyticsAvailable: true,
    crawlPages: [],
    analyticsSummary: [],
    auditFindings: [{ code: "SEO-TITLE-MISSING" }],
    clusters: [],
  };
  const first = await gw.call("POST", "/ai/content-opportunities", { token, body });
  const second = await gw.call("POST", "/ai/content-opportunities", { token, body });
  assert.equal(first.status, 200);
  assert.deepEqual(second.body.opportunities, first.body.opportunities);
  const known = [
    "existing-page",
    "new-page",
    "long-tail",
    "topic-cluster",
    "internal-linking",
    "cannibalization",
    "programmatic-seo",
    "free-tool",
    "ai-citability",
  ];
  assert.ok(first.body.opportunities.length > 0 && first.body.opportunities.length <= 12);
  for (const o of first.body.opportunities) {
    assert.ok(known.includes(o.category), o.category);
    assert.deepEqual(o.ruleCodes, ["SEO-TITLE-MISSING"]);
    assert.ok(o.targetUrl || o.proposedUrl);
  }
});
