// Reports, monitors, schedules, alerts, AI visibility and the Autopilot
// approval workflow.

import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { startTestGateway } from "./harness.js";

let gw;
let token;
let project;
before(async () => {
  gw = await startTestGateway();
});
beforeEach(async () => {
  await gw.control("POST", "/reset", {});
  ({ token, project } = await gw.signInDemo());
});
after(() => gw.close());

test("reports are stored per project, listed newest first and deleted", async () => {
  const other = (await gw.call("POST", "/projects", { token, body: { name: "B", domain: "https://b.example" } })).body;
  const made = [];
  for (const [pid, name] of [
    [project.id, "First"],
    [project.id, "Second"],
    [other.id, "Elsewhere"],
  ]) {
    const res = await gw.call("POST", "/reports", { token, body: { projectId: pid, name, content: `<h1>${name}</h1>` } });
    assert.equal(res.status, 201);
    made.push(res.body);
  }
  assert.deepEqual(Object.keys(made[0]).sort(), ["content", "createdAt", "id", "name", "projectId", "status"]);
  const list = (await gw.call("GET", `/reports?projectId=${project.id}`, { token })).body;
  assert.deepEqual(
    list.map((r) => r.name),
    ["Second", "First"],
  );
  assert.equal((await gw.call("GET", "/reports", { token })).body.length, 3, "without projectId: every report of the account");
  assert.equal((await gw.call("DELETE", `/reports/${made[0].id}`, { token })).status, 204);
  assert.deepEqual(
    (await gw.call("GET", `/reports?projectId=${project.id}`, { token })).body.map((r) => r.name),
    ["Second"],
  );
  for (const body of [{ name: "x" }, { projectId: "abc", name: "x" }, { projectId: 999, name: "x" }, { projectId: project.id }]) {
    assert.ok([400, 404].includes((await gw.call("POST", "/reports", { token, body })).status), JSON.stringify(body));
  }
});

test("technical monitors are listed per project with a latest check", async () => {
  const monitors = (await gw.call("GET", `/monitors?projectId=${project.id}`, { token })).body;
  assert.ok(monitors.length > 0);
  const m = monitors[0];
  assert.equal(m.url.startsWith(project.domain), true);
  assert.equal(m.expectedStatus, 200);
  for (const key of ["error", "status", "responseMs", "noindex"]) assert.ok(key in m.latest, key);
});

test("schedules carry nextRun; running one moves it on and raises an alert", async () => {
  const body = { projectId: project.id, name: "Crawl", cadence: "weekly", action: "crawl", config: { limit: 0, renderMode: "javascript" } };
  const made = await gw.call("POST", "/schedules", { token, body });
  assert.equal(made.status, 201);
  const s = made.body;
  assert.deepEqual([s.enabled, s.lastRun, s.config], [true, null, { limit: 0, renderMode: "javascript" }]);
  const week = Date.parse(s.nextRun) - Date.now();
  assert.ok(week > 6.9 * 86400000 && week <= 7 * 86400000);

  const due = await gw.control("POST", `/schedules/${s.id}/due`, {});
  assert.ok(Date.parse(due.body.nextRun) <= Date.now());
  const ran = (await gw.call("POST", `/schedules/${s.id}/run`, { token })).body;
  assert.equal(typeof ran.lastRun, "string");
  assert.ok(Date.parse(ran.nextRun) > Date.now() + 6 * 86400000);

  const alerts = (await gw.call("GET", "/alerts", { token })).body;
  const alert = alerts.find((a) => a.kind === "schedule");
  assert.deepEqual([typeof alert.message, alert.read], ["string", false]);
  assert.equal((await gw.call("POST", `/alerts/${alert.id}/read`, { token })).body.read, true);

  for (const bad of [{ cadence: "hourly" }, { action: "dance" }, { config: { limit: -1 } }, { config: [] }, { name: "" }]) {
    assert.equal((await gw.call("POST", "/schedules", { token, body: { ...body, ...bad } })).status, 400, JSON.stringify(bad));
  }
  assert.equal((await gw.call("DELETE", `/schedules/${s.id}`, { token })).status, 204);
  assert.deepEqual((await gw.call("GET", "/schedules", { token })).body, []);
});

test("visibility prompts run against their engines and archive the answers", async () => {
  const made = await gw.call("POST", "/visibility/prompts", {
    token,
    body: { projectId: project.id, prompt: "best seo crawler", engines: ["openai", "perplexity"], competitors: ["Rival", "Other"] },
  });
  assert.equal(made.status, 201);
  assert.deepEqual([made.body.engines, made.body.competitors, made.body.projectId], [["openai", "perplexity"], ["Rival", "Other"], project.id]);
  const run = await gw.call("POST", `/visibility/prompts/${made.body.id}/run`, { token });
  assert.equal(run.body.results.length, 2);
  const results = (await gw.call("GET", `/visibility/results?projectId=${project.id}`, { token })).body;
  assert.equal(results.length, 2);
  for (const r of results) {
    for (const key of ["id", "engine", "answer", "mentioned", "citations", "competitorMentions", "sentiment", "sentimentMethod", "error", "createdAt"]) {
      assert.ok(key in r, key);
    }
    assert.ok(Array.isArray(r.citations));
  }
  for (const bad of [{ engines: [] }, { engines: ["nobody"] }, { prompt: "" }, { engines: "openai" }]) {
    const res = await gw.call("POST", "/visibility/prompts", { token, body: { projectId: project.id, prompt: "p", engines: ["openai"], ...bad } });
    assert.equal(res.status, 400, JSON.stringify(bad));
  }
  assert.equal((await gw.call("DELETE", `/visibility/prompts/${made.body.id}`, { token })).status, 204);
  assert.deepEqual((await gw.call("GET", "/visibility/prompts", { token })).body, []);
});

test("a visibility run on an engine without a provider archives a failed result", async () => {
  const made = await gw.call("POST", "/visibility/prompts", {
    token,
    body: { projectId: project.id, prompt: "crawler for agencies", engines: ["copilot", "openai"] },
  });
  const run = await gw.call("POST", `/visibility/prompts/${made.body.id}/run`, { token });
  const [failed, answered] = run.body.results;
  assert.equal(failed.engine, "copilot");
  assert.match(failed.error, /no provider key/);
  assert.deepEqual([failed.mentioned, failed.citations, failed.answer], [false, [], ""]);
  assert.equal(answered.error, null);
  assert.equal((await gw.call("DELETE", `/visibility/prompts/${made.body.id}`, { token })).status, 204);
});

test("autopilot proposals become recommendations: review, publish, measure twice", async () => {
  const proposal = {
    kind: "update",
    family: "guide",
    query: "seo audit checklist",
    targetURL: "https://example.com/guides/seo-audit/",
    proposedURL: "",
    title: "Improve https://example.com/guides/seo-audit/",
    rationale: "r",
    evidence: ["Google Search Console: …"],
    metrics: { clicks: 3, impressions: 400, ctr: 0.0075, position: 14.2 },
    draftBody: "# seo audit checklist",
  };
  const run = await gw.call("POST", "/autopilot/runs", {
    token,
    body: {
      projectId: project.id,
      gscProperty: "sc-domain:example.com",
      windowStart: "2026-09-01",
      windowEnd: "2026-11-30",
      summary: { proposals: 2 },
      recommendations: [proposal, { ...proposal, kind: "create", query: "q2" }],
    },
  });
  assert.equal(run.status, 201);
  assert.equal(run.body.recommendationCount, 2);
  const recs = (await gw.call("GET", `/autopilot/recommendations?projectId=${project.id}`, { token })).body;
  assert.equal(recs.length, 2);
  const rec = recs.find((r) => r.query === "seo audit checklist");
  assert.deepEqual([rec.status, rec.targetUrl, rec.metrics.position], ["pending", proposal.targetURL, 14.2]);

  const post = (path, body) => gw.call("POST", `/autopilot/recommendations/${rec.id}/${path}`, { token, body });
  assert.equal((await post("publish", {})).status, 409, "publishing needs an approval");
  assert.equal((await post("review", { decision: "maybe" })).status, 400);
  const approved = (await post("review", { decision: "approve", note: "Approved for editorial review." })).body;
  assert.equal(approved.status, "approved");
  assert.equal((await post("review", { decision: "reject" })).status, 409);
  assert.ok(
    (await gw.call("GET", "/content", { token })).body.some((d) => d.title === rec.title),
    "a review document in Content",
  );

  const published = (await post("publish", {})).body;
  assert.equal(typeof published.experimentId, "number");
  assert.ok(Date.parse(published.followUpAt) > Date.now() + 13 * 86400000);
  const outcome = (await gw.call("POST", `/experiments/${published.experimentId}/measure`, { token, body: {} })).body;
  const first = (await post("measure", { outcome })).body;
  assert.equal(first.status, "measuring");
  const second = (await post("measure", { outcome })).body;
  assert.deepEqual([second.status, second.followUpAt], ["complete", null]);
  assert.equal((await post("measure", {})).status, 400);

  const m = (await gw.call("GET", `/autopilot/measurements?projectId=${project.id}`, { token })).body;
  assert.equal(m.configured, true);
  assert.equal(typeof m.evidence.sampleSize, "number");
  assert.equal((await gw.call("POST", "/autopilot/runs", { token, body: { projectId: project.id, recommendations: "x" } })).status, 400);
});

test("a completed SEO Autopilot schedule leaves a cron report carrying its findings as data", async () => {
  const make = async (action) =>
    (await gw.call("POST", "/schedules", { token, body: { projectId: project.id, name: action, cadence: "weekly", action } })).body;
  const crawl = await make("crawl");
  await gw.call("POST", `/schedules/${crawl.id}/run`, { token });
  assert.deepEqual((await gw.call("GET", `/reports?projectId=${project.id}`, { token })).body, [], "a crawl run stores no report");

  const audit = await make("seo-autopilot");
  await gw.call("POST", `/schedules/${audit.id}/run`, { token });
  await gw.call("POST", `/schedules/${audit.id}/run`, { token });
  const reports = (await gw.call("GET", `/reports?projectId=${project.id}`, { token })).body;
  assert.equal(reports.length, 2);
  const [report] = reports;
  assert.match(report.name, /^SEO Autopilot cron — \d{4}-\d{2}-\d{2}$/);
  assert.equal(reports[1].content, report.content, "the same project and day give the same report");
  const open = '<script id="autopilot-data" type="application/json">';
  const start = report.content.indexOf(open) + open.length;
  const json = report.content.slice(start, report.content.indexOf("</script>", start));
  assert.ok(!json.includes("<"), "markup inside the data is escaped");
  const data = JSON.parse(json);
  assert.ok(data.findings.length >= 3);
  assert.ok(data.findings.some((f) => f.title.includes("<30")));
  for (const f of data.findings) {
    assert.deepEqual(Object.keys(f).sort(), ["analyzer", "confidence", "detail", "effort", "evidence", "id", "impact", "priority", "title", "urls"]);
    assert.ok(f.urls.every((u) => u.startsWith(project.domain.replace(/\/+$/, ""))));
  }
});
