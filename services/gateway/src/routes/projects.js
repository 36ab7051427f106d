// Projects (web sites) of the account and the account settings object.

import { HttpError, badRequest, objectBody, siteOrigin, text } from "../http.js";
import { created, noContent, ownedProject, stamp, view } from "../access.js";
import { deleteProjectData } from "../state.js";

function listProjects(ctx) {
  return ctx.state.projects.list((p) => p.ownerId === ctx.user.id).map(view);
}

// Host and port, lowercased: one project per site and account, whatever the scheme.
const siteKey = (origin) => new URL(origin).host.toLowerCase();

function createProject(ctx) {
  const body = objectBody(ctx.body);
  const now = stamp(ctx);
  const name = text(body, "name", { required: true, max: 120 });
  const domain = siteOrigin(body.domain);
  const taken = ctx.state.projects.list((p) => p.ownerId === ctx.user.id && siteKey(p.domain) === siteKey(domain));
  if (taken.length) throw new HttpError(409, "A project with this website URL already exists in your account");
  const project = ctx.state.projects.insert({
    ownerId: ctx.user.id,
    name,
    domain,
    language: text(body, "language", { max: 60, fallback: "English" }) || "English",
    market: text(body, "market", { max: 60, fallback: "Global" }) || "Global",
    createdAt: now,
    updatedAt: now,
  });
  return created(view(project));
}

function updateProject(ctx) {
  const project = ownedProject(ctx, ctx.params.id, "id");
  const body = objectBody(ctx.body);
  // Every field is read before any is set: a refused change changes nothing.
  const changes = { updatedAt: stamp(ctx) };
  if (body.name !== undefined) changes.name = text(body, "name", { required: true, max: 120 });
  if (body.domain !== undefined) changes.domain = siteOrigin(body.domain);
  if (body.language !== undefined) changes.language = text(body, "language", { required: true, max: 60 });
  if (body.market !== undefined) changes.market = text(body, "market", { required: true, max: 60 });
  return view(Object.assign(project, changes));
}

function deleteProject(ctx) {
  deleteProjectData(ctx.state, ownedProject(ctx, ctx.params.id, "id").id);
  return noContent();
}

const SETTINGS_LIMIT = 512 * 1024;

function putSettings(ctx) {
  const body = objectBody(ctx.body);
  if (JSON.stringify(body).length > SETTINGS_LIMIT) throw badRequest("Settings are too large");
  ctx.state.settings.set(ctx.user.id, body);
  return body;
}

export const routes = [
  { method: "GET", path: "/projects", handler: listProjects },
  { method: "POST", path: "/projects", handler: createProject },
  { method: "PUT", path: "/projects/:id", handler: updateProject },
  { method: "DELETE", path: "/projects/:id", handler: deleteProject },
  { method: "GET", path: "/settings", handler: (ctx) => ctx.state.settings.get(ctx.user.id) ?? {} },
  { method: "PUT", path: "/settings", handler: putSettings },
];
