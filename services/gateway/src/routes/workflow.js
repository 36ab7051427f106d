// Recurring work and its results: reports, technical monitors, schedules,
// alerts, the AI-visibility prompts with their archived answers, and the
// Autopilot recommendations with their approval workflow.

import { HttpError, badRequest, objectBody, text, textList } from "../http.js";
import { created, deleteOwned, ownedProject, ownedRow, ownedRows, stamp, view } from "../access.js";
import { DAY_MS, isoDate, rng } from "../sim.js";
import { autopilotCronReport } from "../autopilot_report.js";

// ---- reports and monitors ---------------------------------------------

function createReport(ctx) {
  const body = objectBody(ctx.body);
  const project = ownedProject(ctx, body.projectId);
  const report = ctx.state.reports.insert({
    ownerId: ctx.user.id,
    projectId: project.id,
    name: text(body, "name", { required: true, max: 300 }),
    status: "ready",
    content: text(body, "content", { max: 6 * 1024 * 1024, trim: false }),
    createdAt: stamp(ctx),
  });
  return created(view(report));
}

// Two technical monitors per project (home page and robots.txt), with a
// deterministic latest check.
function monitors(ctx) {
  const raw = ctx.query.get("projectId");
  const projects = raw ? [ownedProject(ctx, raw)] : ctx.state.projects.list((p) => p.ownerId === ctx.user.id);
  return projects.flatMap((p) =>
    ["/", "/robots.txt"].map((path, i) => {
      const r = rng(`${p.domain}${path}|${isoDate(ctx.now())}`);
      return {
        id: p.id * 10 + i + 1,
        projectId: p.id,
        url: `${p.domain}${path}`,
        expectedStatus: 200,
        latest: { status: 200, responseMs: Math.round(80 + r() * 400), noindex: false, error: null, checkedAt: stamp(ctx) },
      };
    }),
  );
}

// ---- schedules and alerts -----------------------------------------------

const CADENCE_DAYS = { daily: 1, weekly: 7, monthly: 30, "7-days": 7, "30-days": 30, "90-days": 90 };
const ACTIONS = ["crawl", "report", "performance-review", "content-refresh", "publishing-review", "seo-autopilot"];

function createSchedule(ctx) {
  const body = objectBody(ctx.body);
  const project = ownedProject(ctx, body.projectId);
  const cadence = text(body, "cadence", { required: true, max: 20 });
  if (!CADENCE_DAYS[cadence]) throw badRequest(`cadence must be one of ${Object.keys(CADENCE_DAYS).join(", ")}`);
  const action = text(body, "action", { required: true, max: 40 });
  if (!ACTIONS.includes(action)) throw badRequest(`action must be one of ${ACTIONS.join(", ")}`);
  const config = body.config ?? {};
  if (typeof config !== "object" || Array.isArray(config)) throw badRequest("config must be an object");
  if (config.limit !== undefined && !(Number.isInteger(config.limit) && config.limit >= 0)) {
    throw badRequest("config.limit must be a whole number of URLs (0 for unlimited)");
  }
  const schedule = ctx.state.schedules.insert({
    ownerId: ctx.user.id,
    projectId: project.id,
    name: text(body, "name", { required: true, max: 200 }),
    cadence,
    action,
    config,
    enabled: true,
    nextRun: new Date(ctx.now() + CADENCE_DAYS[cadence] * DAY_MS).toISOString(),
    lastRun: null,
    createdAt: stamp(ctx),
  });
  return created(view(schedule));
}

function runSchedule(ctx) {
  const schedule = ownedRow(ctx, "schedules", ctx.params.id, "Schedule");
  schedule.lastRun = stamp(ctx);
  schedule.nextRun = new Date(ctx.now() + CADENCE_DAYS[schedule.cadence] * DAY_MS).toISOString();
  const project = ctx.state.projects.get(schedule.projectId);
  if (schedule.action === "seo-autopilot" && project) {
    const report = autopilotCronReport(project, isoDate(ctx.now()));
    ctx.state.reports.insert({ ownerId: ctx.user.id, projectId: project.id, ...report, status: "ready", createdAt: stamp(ctx) });
  }
  addAlert(ctx, "schedule", `${schedule.name} ran for ${project?.name ?? "a project"}.`, schedule.projectId);
  return view(schedule);
}

function addAlert(ctx, kind, message, projectId = null) {
  ctx.state.alerts.insert({ ownerId: ctx.user.id, projectId, kind, message, createdAt: stamp(ctx), read: false });
}

function readAlert(ctx) {
  const alert = ownedRow(ctx, "alerts", ctx.params.id, "Alert");
  alert.read = true;
  return view(alert);
}

// ---- AI visibility ---------------------------------------------------------

const ENGINES = ["openai", "perplexity", "gemini", "claude", "copilot", "google-ai-overview"];
// Engines the stand-in runs as a workspace without their provider: each run
// archives a failed result.
const UNCONFIGURED_ENGINES = { copilot: "Copilot" };

function createPrompt(ctx) {
  const body = objectBody(ctx.body);
  const project = ownedProject(ctx, body.projectId);
  const engines = textList(body, "engines", { max: ENGINES.length });
  if (engines.length === 0) throw badRequest("Choose at least one engine");
  const unknown = engines.find((e) => !ENGINES.includes(e));
  if (unknown) throw badRequest(`Unknown engine: ${unknown}`);
  const prompt = ctx.state.prompts.insert({
    ownerId: ctx.user.id,
    projectId: project.id,
    prompt: text(body, "prompt", { required: true, max: 1000 }),
    engines: [...new Set(engines)],
    competitors: textList(body, "competitors", { max: 20, itemMax: 120 }),
    enabled: true,
    createdAt: stamp(ctx),
  });
  return created(view(prompt));
}

function runPrompt(ctx) {
  const prompt = ownedRow(ctx, "prompts", ctx.params.id, "Prompt");
  const project = ctx.state.projects.get(prompt.projectId);
  const brand = project?.name ?? "the brand";
  const day = isoDate(ctx.now());
  const results = prompt.engines.map((engine) => {
    if (UNCONFIGURED_ENGINES[engine]) {
      return view(
        ctx.state.visibilityResults.insert({
          ownerId: ctx.user.id,
          projectId: prompt.projectId,
          promptId: prompt.id,
          prompt: prompt.prompt,
          engine,
          answer: "",
          mentioned: false,
          citations: [],
          competitorMentions: [],
          sentiment: null,
          sentimentMethod: null,
          error: `${UNCONFIGURED_ENGINES[engine]} has no provider key configured for this workspace.`,
          createdAt: stamp(ctx),
        }),
      );
    }
    const r = rng(`${prompt.prompt}|${engine}|${day}`);
    const mentioned = r() < 0.55;
    const cited = r() < 0.6;
    const competitorMentions = prompt.competitors.filter(() => r() < 0.5);
    const sentiment = mentioned ? (r() < 0.7 ? "positive" : "neutral") : "neutral";
    return view(
      ctx.state.visibilityResults.insert({
        ownerId: ctx.user.id,
        projectId: prompt.projectId,
        promptId: prompt.id,
        prompt: prompt.prompt,
        engine,
        answer:
          `${mentioned ? `${brand} is one of the options worth considering. ` : ""}` +
          `For “${prompt.prompt}”, compare the providers on evidence, support and price.` +
          (competitorMentions.length ? ` Other names mentioned: ${competitorMentions.join(", ")}.` : ""),
        mentioned,
        citations: cited && project ? [`${project.domain}/`] : [],
        competitorMentions,
        sentiment,
        sentimentMethod: "heuristic",
        error: null,
        createdAt: stamp(ctx),
      }),
    );
  });
  return { promptId: prompt.id, results };
}

// ---- Autopilot -------------------------------------------------------------

function recommendation(ctx) {
  return ownedRow(ctx, "recommendations", ctx.params.id, "Recommendation");
}

function review(ctx) {
  const rec = recommendation(ctx);
  const body = objectBody(ctx.body);
  const decision = text(body, "decision", { required: true, max: 20 });
  if (decision !== "approve" && decision !== "reject") throw badRequest("decision must be approve or reject");
  if (rec.status !== "pending") throw new HttpError(409, "This recommendation was already reviewed");
  rec.reviewNote = text(body, "note", { max: 2000 });
  rec.reviewedAt = stamp(ctx);
  rec.status = decision === "approve" ? "approved" : "rejected";
  if (decision === "approve") {
    const doc = ctx.state.content.insert({
      ownerId: ctx.user.id,
      projectId: rec.projectId,
      title: rec.title,
      stage: "review",
      body: rec.draftBody,
      prompt: `review: ${rec.query}`,
      version: 1,
      status: "draft",
      createdAt: stamp(ctx),
      updatedAt: stamp(ctx),
    });
    rec.contentId = doc.id;
  }
  return view(rec);
}

function publish(ctx) {
  const rec = recommendation(ctx);
  if (rec.status !== "approved") throw new HttpError(409, "Approve the recommendation before publishing it");
  const url = rec.targetUrl || rec.proposedUrl;
  const experiment = ctx.state.experiments.insert({
    ownerId: ctx.user.id,
    projectId: rec.projectId,
    url,
    property: rec.gscProperty,
    ga4Property: "",
    releaseDate: isoDate(ctx.now()),
    note: `Autopilot: ${rec.title}`,
    baseline: { clicks: rec.metrics.clicks ?? 0, impressions: rec.metrics.impressions ?? 0, position: rec.metrics.position ?? 0, ctr: rec.metrics.ctr ?? 0 },
    latest: null,
    ga4Baseline: null,
    ga4Latest: null,
    measurements: 0,
    lastMeasured: null,
    createdAt: stamp(ctx),
  });
  rec.status = "published";
  rec.publishedAt = stamp(ctx);
  rec.experimentId = experiment.id;
  rec.followUpAt = new Date(ctx.now() + ctx.config.followUpDays * DAY_MS).toISOString();
  return view(rec);
}

function measure(ctx) {
  const rec = recommendation(ctx);
  if (!rec.experimentId) throw new HttpError(409, "Publish the recommendation before measuring it");
  const outcome = objectBody(ctx.body).outcome;
  if (outcome === undefined || outcome === null || typeof outcome !== "object") throw badRequest("outcome must be an object");
  const hadOutcome = rec.outcome && Object.keys(rec.outcome).length > 0;
  rec.outcome = outcome;
  rec.measuredAt = stamp(ctx);
  if (hadOutcome) {
    rec.status = "complete";
    rec.followUpAt = null;
  } else {
    rec.status = "measuring";
    rec.followUpAt = new Date(ctx.now() + ctx.config.followUpDays * DAY_MS).toISOString();
  }
  return view(rec);
}

function measurements(ctx) {
  ownedProject(ctx, ctx.query.get("projectId"));
  return ctx.state.measurements;
}

function proposalText(p, key, max) {
  const v = p[key];
  return typeof v === "string" ? v.slice(0, max) : "";
}

function autopilotRun(ctx) {
  const body = objectBody(ctx.body);
  const project = ownedProject(ctx, body.projectId);
  const proposals = body.recommendations;
  if (!Array.isArray(proposals) || proposals.length > 200 || proposals.some((p) => !p || typeof p !== "object")) {
    throw badRequest("recommendations must be a list of at most 200 proposals");
  }
  const gscProperty = text(body, "gscProperty", { max: 500 });
  const run = ctx.state.autopilotRuns.insert({
    ownerId: ctx.user.id,
    projectId: project.id,
    gscProperty,
    windowStart: text(body, "windowStart", { max: 10 }),
    windowEnd: text(body, "windowEnd", { max: 10 }),
    summary: typeof body.summary === "object" && body.summary !== null ? body.summary : {},
    createdAt: stamp(ctx),
  });
  for (const p of proposals) {
    const metrics = typeof p.metrics === "object" && p.metrics !== null ? p.metrics : {};
    ctx.state.recommendations.insert({
      ownerId: ctx.user.id,
      projectId: project.id,
      runId: run.id,
      gscProperty,
      kind: p.kind === "create" ? "create" : "update",
      family: proposalText(p, "family", 40) || "guide",
      title: proposalText(p, "title", 300),
      rationale: proposalText(p, "rationale", 2000),
      query: proposalText(p, "query", 300),
      metrics: {
        clicks: Number(metrics.clicks) || 0,
        impressions: Number(metrics.impressions) || 0,
        ctr: Number(metrics.ctr) || 0,
        position: Number(metrics.position) || 0,
      },
      evidence: Array.isArray(p.evidence) ? p.evidence.filter((e) => typeof e === "string").slice(0, 20) : [],
      targetUrl: proposalText(p, "targetURL", 2048) || proposalText(p, "targetUrl", 2048),
      proposedUrl: proposalText(p, "proposedURL", 2048) || proposalText(p, "proposedUrl", 2048),
      draftBody: proposalText(p, "draftBody", 100000),
      status: "pending",
      followUpAt: null,
      experimentId: null,
      outcome: null,
      createdAt: stamp(ctx),
    });
  }
  addAlert(ctx, "autopilot", `SEO Autopilot prepared ${proposals.length} recommendations for ${project.name}.`, project.id);
  return created({ id: run.id, projectId: project.id, recommendationCount: proposals.length, createdAt: run.createdAt });
}

export const routes = [
  { method: "GET", path: "/reports", handler: (ctx) => ownedRows(ctx, "reports").map(view) },
  { method: "POST", path: "/reports", handler: createReport },
  { method: "DELETE", path: "/reports/:id", handler: deleteOwned("reports", "Report") },
  { method: "GET", path: "/monitors", handler: monitors },
  { method: "GET", path: "/schedules", handler: (ctx) => ownedRows(ctx, "schedules").reverse().map(view) },
  { method: "POST", path: "/schedules", handler: createSchedule },
  { method: "DELETE", path: "/schedules/:id", handler: deleteOwned("schedules", "Schedule") },
  { method: "POST", path: "/schedules/:id/run", handler: runSchedule },
  { method: "GET", path: "/alerts", handler: (ctx) => ownedRows(ctx, "alerts", { byProject: false }).map(view) },
  { method: "POST", path: "/alerts/:id/read", handler: readAlert },
  { method: "GET", path: "/visibility/prompts", handler: (ctx) => ownedRows(ctx, "prompts").reverse().map(view) },
  { method: "POST", path: "/visibility/prompts", handler: createPrompt },
  { method: "DELETE", path: "/visibility/prompts/:id", handler: deleteOwned("prompts", "Prompt") },
  { method: "POST", path: "/visibility/prompts/:id/run", handler: runPrompt },
  { method: "GET", path: "/visibility/results", handler: (ctx) => ownedRows(ctx, "visibilityResults").map(view) },
  { method: "GET", path: "/autopilot/recommendations", handler: (ctx) => ownedRows(ctx, "recommendations").map(view) },
  { method: "POST", path: "/autopilot/recommendations/:id/review", handler: review },
  { method: "POST", path: "/autopilot/recommendations/:id/publish", handler: publish },
  { method: "POST", path: "/autopilot/recommendations/:id/measure", handler: measure },
  { method: "GET", path: "/autopilot/measurements", handler: measurements },
  { method: "POST", path: "/autopilot/runs", handler: autopilotRun },
];
