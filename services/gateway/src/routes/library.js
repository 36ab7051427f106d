// Reference content the page reads: executable SEO rules and their
// evaluation, extraction schemas, the help centre and the support form.

import { HttpError, badRequest, objectBody, text } from "../http.js";
import { created, deleteOwned, ownedProject, ownedRows, reply, stamp, view } from "../access.js";
import { conditionHolds, ruleApplies } from "../rules.js";

function rules(ctx) {
  const mode = ctx.query.get("executionMode");
  const status = ctx.query.get("status");
  return ctx.state.seoRules.filter((r) => (!mode || r.executionMode === mode) && (!status || r.status === status));
}

function evaluate(ctx) {
  const body = objectBody(ctx.body);
  ownedProject(ctx, body.projectId);
  const pages = body.pages;
  if (!Array.isArray(pages) || pages.length > 1000) throw badRequest("pages must be a list of at most 1000 pages");
  const findings = [];
  for (const rule of ctx.state.seoRules.filter((r) => r.status === "executable")) {
    const urls = [];
    for (const page of pages) {
      if (!page || typeof page !== "object" || typeof page.url !== "string") throw badRequest("every page needs a url");
      if (ruleApplies(rule, page.pageType) && conditionHolds(rule.condition, page.facts) && !urls.includes(page.url)) {
        urls.push(page.url);
      }
    }
    if (urls.length) {
      findings.push({
        code: rule.code,
        name: rule.name,
        severity: rule.severity,
        recommendation: rule.recommendation,
        impact: rule.impact,
        fixPattern: { validation: rule.validation ?? [] },
        affectedUrls: urls,
      });
    }
  }
  ctx.state.evaluations = (ctx.state.evaluations ?? 0) + 1;
  return { evaluationId: `eval-${ctx.state.evaluations}`, findings };
}

const MODES = ["css", "xpath", "regex", "javascript"];

function createSchema(ctx) {
  const body = objectBody(ctx.body);
  const project = ownedProject(ctx, body.projectId);
  const mode = text(body, "mode", { required: true, max: 20 });
  if (!MODES.includes(mode)) throw badRequest(`mode must be one of ${MODES.join(", ")}`);
  const schema = ctx.state.schemas.insert({
    ownerId: ctx.user.id,
    projectId: project.id,
    name: text(body, "name", { required: true, max: 120 }),
    mode,
    expression: text(body, "expression", { required: true, max: 5000, trim: false }),
    createdAt: stamp(ctx),
  });
  return created(view(schema));
}

function helpCenter(ctx) {
  if (!ctx.state.helpCenter) throw new HttpError(503, "Help Center content is not available");
  return ctx.state.helpCenter;
}

function contact(ctx) {
  const body = objectBody(ctx.body);
  const subject = text(body, "subject", { required: true, max: 140 });
  const message = text(body, "message", { required: true, max: 5000 });
  if (subject.length < 3) throw badRequest("Subject must have at least 3 characters.");
  if (message.length < 10) throw badRequest(`Message must have at least 10 characters. Current length: ${message.length}.`);
  const ticket = ctx.state.supportMessages.insert({
    ownerId: ctx.user.id,
    email: ctx.user.email,
    subject,
    message,
    createdAt: stamp(ctx),
  });
  return reply(202, { id: ticket.id, status: "received" });
}

export const routes = [
  { method: "GET", path: "/seo/rules", handler: rules },
  { method: "POST", path: "/seo/evaluations", handler: evaluate },
  { method: "GET", path: "/extraction-schemas", handler: (ctx) => ownedRows(ctx, "schemas").reverse().map(view) },
  { method: "POST", path: "/extraction-schemas", handler: createSchema },
  { method: "DELETE", path: "/extraction-schemas/:id", handler: deleteOwned("schemas", "Extraction schema") },
  { method: "GET", path: "/help-center", handler: helpCenter },
  { method: "POST", path: "/support/contact", handler: contact },
];
