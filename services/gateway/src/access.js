// Lookups that check ownership: a record of another account answers 404, the
// same as a record that does not exist.

import { badRequest, notFound, recordId } from "./http.js";

export function ownedProject(ctx, rawId, name = "projectId") {
  if (rawId === undefined || rawId === null || rawId === "") throw badRequest(`${name} is required`);
  const project = ctx.state.projects.get(recordId(rawId, name));
  if (!project || project.ownerId !== ctx.user.id) throw notFound("Project not found");
  return project;
}

export function ownedRow(ctx, table, rawId, what) {
  const row = ctx.state[table].get(recordId(rawId));
  if (!row || row.ownerId !== ctx.user.id) throw notFound(`${what} not found`);
  return row;
}

// The caller's rows of a table, optionally narrowed to one of its projects
// (`?projectId=`), newest first.
export function ownedRows(ctx, table, { byProject = true } = {}) {
  const raw = ctx.query.get("projectId");
  const projectId = byProject && raw !== null && raw !== "" ? ownedProject(ctx, raw).id : null;
  return ctx.state[table].list((row) => row.ownerId === ctx.user.id && (projectId === null || row.projectId === projectId)).sort((a, b) => b.id - a.id);
}

export const stamp = (ctx) => new Date(ctx.now()).toISOString();

// What a handler returns when the status is not 200.
export const reply = (status, body) => ({ reply: true, status, body });
export const created = (body) => reply(201, body);
export const noContent = () => reply(204, undefined);

// Strips the owner id from a stored row before it is sent.
export function view(row) {
  if (!row) return row;
  const { ownerId, ...rest } = row;
  return rest;
}

// A DELETE handler for the caller's row `:id` of a table.
export function deleteOwned(table, what) {
  return (ctx) => {
    ctx.state[table].delete(ownedRow(ctx, table, ctx.params.id, what).id);
    return noContent();
  };
}
