// Test-control routes, served only when the stand-in runs with --control:
//   POST   /__control/reset                   state (stored too) back to the start seed
//   POST   /__control/fixture                 state from the seed in the body
//   POST   /__control/revoke {email?}         revoke sessions (one account or all)
//   POST   /__control/inject {method?, path, status?, body?|rawBody?, delayMs?, times?}
//   DELETE /__control/inject                  remove every injection
//   POST   /__control/offline {offline}       drop every other connection while on
//   GET    /__control/requests                the request log; DELETE clears it
//   POST   /__control/config {…}              connect delay, GA4 reply shape, limits
//   POST   /__control/google {email, gsc, ga4}  set a Google connection directly
//   POST   /__control/schedules/{id}/due      make a schedule due now
// Requests that carry an Origin or a Sec-Fetch-Site header, and bodies that
// are not JSON, are refused, so no web page can reach these routes even when
// they are on (the Host check of app.js keeps rebound names out).

import { HttpError, objectBody, parseJsonBody, readBody, recordId, sendJson } from "./http.js";
import { buildState } from "./state.js";
import { persist } from "./app.js";
import { revokeSessions } from "./sessions.js";

const CONFIG_KEYS = ["googleConnectDelayMs", "loginMaxFailures", "loginWindowMs", "followUpDays", "feedPageSize"];

function userByEmail(gw, email) {
  const user = gw.state.users.list((u) => u.email === String(email ?? "").toLowerCase())[0];
  if (!user) throw new HttpError(404, "No such account");
  return user;
}

export async function controlRoutes(gw, req, res, url) {
  try {
    if (req.headers.origin !== undefined || req.headers["sec-fetch-site"] !== undefined) {
      throw new HttpError(403, "Control routes take no browser requests");
    }
    const type = String(req.headers["content-type"] ?? "application/json")
      .split(";")[0]
      .trim()
      .toLowerCase();
    if (type !== "application/json") throw new HttpError(415, "Control routes take JSON bodies only");
    const body = req.method === "POST" ? (parseJsonBody(await readBody(req, gw.config.bodyLimit)) ?? {}) : undefined;
    const result = await dispatch(gw, req.method, url.pathname.slice("/__control".length), body);
    if (!(await persist(gw))) throw new HttpError(503, "The state could not be saved");
    return sendJson(res, result === undefined ? 204 : 200, result);
  } catch (err) {
    if (!(err instanceof HttpError)) throw err;
    return sendJson(res, err.status, { error: err.message });
  }
}

async function dispatch(gw, method, path, body) {
  const route = `${method} ${path}`;
  switch (route) {
    case "POST /reset":
      gw.state = await buildState(gw.seed, gw.now());
      gw.store.replace(gw.state);
      gw.injections = [];
      gw.offline = false;
      return undefined;
    case "POST /fixture":
      gw.state = await buildState({ ...gw.seed, ...objectBody(body) }, gw.now());
      gw.store.replace(gw.state);
      return { accounts: gw.state.users.rows.size, projects: gw.state.projects.rows.size };
    case "POST /revoke": {
      const userId = body.email ? userByEmail(gw, body.email).id : null;
      return { revoked: revokeSessions(gw.state, (s) => userId === null || s.userId === userId) };
    }
    case "POST /inject": {
      if (typeof body.path !== "string" || !body.path.startsWith("/")) throw new HttpError(400, "path must start with /");
      const injection = {
        method: body.method ? String(body.method).toUpperCase() : null,
        path: body.path,
        status: body.status ? Number(body.status) : 0,
        body: body.body,
        rawBody: typeof body.rawBody === "string" ? body.rawBody : undefined,
        delayMs: Number(body.delayMs) || 0,
        remaining: Number.isInteger(body.times) && body.times > 0 ? body.times : -1,
      };
      gw.injections.unshift(injection);
      return { injections: gw.injections.length };
    }
    case "DELETE /inject":
      gw.injections = [];
      return undefined;
    case "POST /offline":
      gw.offline = body.offline === true;
      return { offline: gw.offline };
    case "GET /requests":
      return gw.log;
    case "DELETE /requests":
      gw.log = [];
      return undefined;
    case "POST /config":
      for (const key of CONFIG_KEYS) if (Number.isFinite(body[key])) gw.config[key] = body[key];
      if (body.ga4PropertiesShape === "properties" || body.ga4PropertiesShape === "accountSummaries") {
        gw.state.ga4Shape = body.ga4PropertiesShape;
      }
      return { ...Object.fromEntries(CONFIG_KEYS.map((k) => [k, gw.config[k]])), ga4PropertiesShape: gw.state.ga4Shape };
    case "POST /google": {
      const g = gw.state.google.get(userByEmail(gw, body.email).id);
      g.gsc = body.gsc === true;
      g.ga4 = body.ga4 === true;
      g.pendingAt = null;
      return { gsc: g.gsc, ga4: g.ga4 };
    }
    default: {
      const due = /^\/schedules\/([0-9]+)\/due$/.exec(path);
      if (method === "POST" && due) {
        const schedule = gw.state.schedules.get(recordId(due[1]));
        if (!schedule) throw new HttpError(404, "Schedule not found");
        schedule.nextRun = new Date(gw.now()).toISOString();
        return { id: schedule.id, nextRun: schedule.nextRun };
      }
      throw new HttpError(404, "Not found");
    }
  }
}
