// Content drafting: saved documents, CMS drafts, brand voice, AI generation,
// content opportunities and content-refresh experiments.

import { HttpError, badRequest, httpUrl, objectBody, text } from "../http.js";
import { created, deleteOwned, ownedProject, ownedRow, ownedRows, stamp, view } from "../access.js";
import { contentOpportunities, generateDraft } from "../generate.js";
import { expectedCtr } from "../searchdata.js";
import { isoDate, rng, round } from "../sim.js";

function saveContent(ctx) {
  const body = objectBody(ctx.body);
  const projectId = body.projectId === null || body.projectId === undefined ? null : ownedProject(ctx, body.projectId).id;
  const title = text(body, "title", { required: true, max: 300 });
  const versions = ctx.state.content.list((d) => d.ownerId === ctx.user.id && d.projectId === projectId && d.title === title);
  const doc = ctx.state.content.insert({
    ownerId: ctx.user.id,
    projectId,
    title,
    stage: text(body, "stage", { max: 500, fallback: "brief" }),
    body: text(body, "body", { max: 500000, trim: false }),
    prompt: text(body, "prompt", { max: 1000 }),
    version: versions.length + 1,
    status: "draft",
    createdAt: stamp(ctx),
    updatedAt: stamp(ctx),
  });
  return created(view(doc));
}

function publishContent(ctx) {
  const doc = ownedRow(ctx, "content", ctx.params.id, "Document");
  doc.status = "cms-draft";
  doc.cmsDraftId = `cms-draft-${doc.id}`;
  doc.updatedAt = stamp(ctx);
  return view(doc);
}

const VOICE_DEFAULTS = {
  tone: "Clear, evidence-first and technically precise",
  audience: "",
  requiredTerms: "",
  forbiddenClaims: "guaranteed rankings, fabricated statistics",
  examples: "",
};

function getVoice(ctx) {
  const project = ownedProject(ctx, ctx.query.get("projectId"));
  return { ...VOICE_DEFAULTS, ...ctx.state.brandVoice.get(project.id), projectId: project.id };
}

function putVoice(ctx) {
  const project = ownedProject(ctx, ctx.query.get("projectId"));
  const body = objectBody(ctx.body);
  const profile = { projectId: project.id };
  for (const key of Object.keys(VOICE_DEFAULTS)) profile[key] = text(body, key, { max: 20000, fallback: VOICE_DEFAULTS[key] });
  profile.updatedAt = stamp(ctx);
  ctx.state.brandVoice.set(project.id, profile);
  return profile;
}

function aiGenerate(ctx) {
  const body = objectBody(ctx.body);
  const task = text(body, "task", { required: true, max: 2000 });
  const topic = text(body, "topic", { required: true, max: 300 });
  const context = text(body, "context", { max: 400000, trim: false });
  return { task, content: generateDraft(task, topic, context), generator: "template", generatedAt: stamp(ctx) };
}

function aiOpportunities(ctx) {
  const body = objectBody(ctx.body);
  if (body.projectId !== undefined && body.projectId !== null) ownedProject(ctx, body.projectId);
  const hasKeywords = Array.isArray(body.keywords) && body.keywords.length > 0;
  const hasHeadings = Array.isArray(body.serpHeadings) && body.serpHeadings.length > 0;
  if (!hasKeywords && !hasHeadings && !text(body, "topic", { max: 300 })) {
    throw new HttpError(422, "AI analysis is waiting for complete evidence: send keywords or search-result headings.");
  }
  return { opportunities: contentOpportunities(body), generatedAt: stamp(ctx) };
}

// ---- experiments -----------------------------------------------------

function gscFigures(seed) {
  const r = rng(seed);
  const impressions = Math.round(200 + r() * 4000);
  const position = round(3 + r() * 20, 1);
  const clicks = Math.round(impressions * expectedCtr(position) * (0.7 + r() * 0.6));
  return { clicks, impressions, position, ctr: round(clicks / impressions, 4) };
}

function ga4Figures(seed) {
  const r = rng(seed);
  const sessions = Math.round(50 + r() * 900);
  return { sessions, engagedSessions: Math.round(sessions * (0.4 + r() * 0.4)), conversions: Math.round(sessions * r() * 0.05) };
}

function createExperiment(ctx) {
  const body = objectBody(ctx.body);
  const project = ownedProject(ctx, body.projectId);
  const url = httpUrl(body.url, "url").href;
  const property = text(body, "property", { required: true, max: 500 });
  const ga4Property = text(body, "ga4Property", { max: 500 });
  const releaseDate = text(body, "releaseDate", { max: 10, fallback: isoDate(ctx.now()) }) || isoDate(ctx.now());
  if (!/^\d{4}-\d{2}-\d{2}$/.test(releaseDate) || Number.isNaN(Date.parse(releaseDate))) {
    throw badRequest("releaseDate must be a date (yyyy-mm-dd)");
  }
  const seed = `${property}|${url}|${releaseDate}`;
  const experiment = ctx.state.experiments.insert({
    ownerId: ctx.user.id,
    projectId: project.id,
    url,
    property,
    ga4Property,
    releaseDate,
    note: text(body, "note", { max: 2000 }),
    baseline: gscFigures(`${seed}|baseline`),
    latest: null,
    ga4Baseline: ga4Property ? ga4Figures(`${seed}|${ga4Property}|baseline`) : null,
    ga4Latest: null,
    measurements: 0,
    lastMeasured: null,
    createdAt: stamp(ctx),
  });
  return created(view(experiment));
}

function measureExperiment(ctx) {
  const e = ownedRow(ctx, "experiments", ctx.params.id, "Experiment");
  e.measurements++;
  const seed = `${e.property}|${e.url}|${e.releaseDate}|measure-${e.measurements}`;
  e.latest = gscFigures(seed);
  if (e.ga4Property) e.ga4Latest = ga4Figures(`${seed}|${e.ga4Property}`);
  e.lastMeasured = stamp(ctx);
  return view(e);
}

export const routes = [
  { method: "GET", path: "/content", handler: (ctx) => ownedRows(ctx, "content").map(view) },
  { method: "POST", path: "/content", handler: saveContent },
  { method: "POST", path: "/content/:id/publish", handler: publishContent },
  { method: "GET", path: "/brand-voice", handler: getVoice },
  { method: "PUT", path: "/brand-voice", handler: putVoice },
  { method: "POST", path: "/ai/generate", handler: aiGenerate },
  { method: "POST", path: "/ai/content-opportunities", handler: aiOpportunities },
  { method: "GET", path: "/experiments", handler: (ctx) => ownedRows(ctx, "experiments").map(view) },
  { method: "POST", path: "/experiments", handler: createExperiment },
  { method: "POST", path: "/experiments/:id/measure", handler: measureExperiment },
  { method: "DELETE", path: "/experiments/:id", handler: deleteOwned("experiments", "Experiment") },
];
