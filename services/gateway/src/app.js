// The stand-in's request handler: the API under /pellark/api (route table by
// path family), the notifications feed the core reads, the simulated Google
// consent page and, when enabled, the test-control routes under /__control.
//
// Conventions: JSON both ways; 204 for no body; errors as {"error": "…"};
// 401 for a missing, unknown or revoked bearer token on every API path but
// /health, /auth/login and /auth/password/request; CORS answers for the
// page's origins.
//
// Any web page may send requests to a loopback port, so before anything
// else a request is refused when its Host is not one of the stand-in's own
// names (no DNS rebinding: 421) or when it carries an Origin whose pages may
// not call the API (403): such a page gets neither an answer nor a side
// effect, simple requests (forms, no-cors fetches) included.

import { HttpError, parseJsonBody, readBody, sendJson } from "./http.js";
import { compileRoutes, matchRoute } from "./router.js";
import { authenticate } from "./sessions.js";
import { openState } from "./state.js";
import { Store } from "./store.js";
import { consentPage } from "./routes/google.js";
import { controlRoutes } from "./control.js";
import { feed } from "./feed.js";
import * as auth from "./routes/auth.js";
import * as projects from "./routes/projects.js";
import * as google from "./routes/google.js";
import * as search from "./routes/search.js";
import * as content from "./routes/content.js";
import * as workflow from "./routes/workflow.js";
import * as library from "./routes/library.js";

export const API_BASE = "/pellark/api";
export const FEED_PATH = /^\/v1\/apps\/([A-Za-z0-9_-]{1,64})\/notifications$/;

const API_ROUTES = compileRoutes([auth.routes, projects.routes, google.routes, search.routes, content.routes, workflow.routes, library.routes]);

export const DEFAULT_CONFIG = {
  googleConnectDelayMs: 3000,
  loginMaxFailures: 5,
  loginWindowMs: 15 * 60 * 1000,
  followUpDays: 14,
  feedPageSize: 20,
  bodyLimit: 8 * 1024 * 1024,
  allowedOrigins: [],
  publicOrigin: "https://127.0.0.1:18443",
  control: false,
  // "host:port" texts naming the stand-in, set once it listens; empty: no
  // Host check (a handler not bound to a socket of its own).
  hosts: [],
};

// The Host texts of a stand-in listening on `host` and `port`.
export function gatewayHosts(host, port, publicOrigin) {
  const own = host.includes(":") ? `[${host}]` : host;
  const names = [`${own}:${port}`, `localhost:${port}`];
  try {
    if (publicOrigin) names.push(new URL(publicOrigin).host);
  } catch {
    // not a URL: no extra name
  }
  return [...new Set(names.map((n) => n.toLowerCase()))];
}

// Why a request is refused before it is looked at, or null.
function refusal(gw, req) {
  const host = String(req.headers.host ?? "").toLowerCase();
  if (gw.config.hosts.length > 0 && !gw.config.hosts.includes(host)) {
    return { status: 421, error: "This server answers only to its own address" };
  }
  const origin = req.headers.origin;
  if (origin !== undefined && !originAllowed(origin, gw.config)) return { status: 403, error: "Origin not allowed" };
  return null;
}

// Origins whose pages may call the API: the desktop window's own scheme, the
// headless host and dev servers on loopback, and any origin configured.
export function originAllowed(origin, config) {
  if (config.allowedOrigins.includes(origin)) return true;
  let url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (url.protocol === "pellark:") return true;
  return (url.protocol === "http:" || url.protocol === "https:") && ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname);
}

function corsHeaders(origin) {
  return { "Access-Control-Allow-Origin": origin, Vary: "Origin" };
}

// options: any setting of DEFAULT_CONFIG, `now` (a clock) and `store` (a
// store.js Store; default: an in-memory one).
export async function createGateway(seed, options = {}) {
  const { store = Store.open(null), ...settings } = options;
  const now = settings.now ?? (() => Date.now());
  const gw = {
    seed,
    config: { ...DEFAULT_CONFIG, ...settings },
    store,
    state: await openState(seed, store, now()),
    injections: [],
    offline: false,
    log: [],
    now,
  };
  gw.handle = (req, res) => {
    handle(gw, req, res).catch((err) => {
      console.error("gateway: unexpected failure", err);
      if (!res.headersSent) sendJson(res, 500, { error: "Internal error" });
      else res.destroy();
    });
  };
  return gw;
}

async function handle(gw, req, res) {
  const url = new URL(req.url, "https://gateway.invalid");
  const path = url.pathname;
  const refused = refusal(gw, req);
  if (refused) return sendJson(res, refused.status, { error: refused.error }, { Vary: "Origin" });

  if (path.startsWith("/__control/")) {
    if (!gw.config.control) return sendJson(res, 404, { error: "Not found" });
    return controlRoutes(gw, req, res, url);
  }
  if (gw.offline) {
    req.socket.destroy();
    return undefined;
  }

  const entry = {
    at: new Date(gw.now()).toISOString(),
    method: req.method,
    path,
    query: Object.fromEntries(url.searchParams),
    status: 0,
    origin: req.headers.origin ?? null,
  };
  gw.log.push(entry);
  if (gw.log.length > 1000) gw.log.shift();
  res.on("finish", () => {
    entry.status = res.statusCode;
  });

  const injection = gw.injections.find((i) => i.path === path && (!i.method || i.method === req.method) && i.remaining !== 0);
  if (injection && req.method !== "OPTIONS") {
    if (injection.remaining > 0) injection.remaining--;
    if (injection.delayMs) await new Promise((r) => setTimeout(r, injection.delayMs));
    if (injection.status) return sendInjected(gw, req, res, injection);
  }

  if (path === API_BASE || path.startsWith(`${API_BASE}/`)) return handleApi(gw, req, res, url, entry);
  const feedMatch = FEED_PATH.exec(path);
  if (feedMatch) {
    if (req.method !== "GET") return sendJson(res, 405, { error: "Method not allowed" }, { Allow: "GET" });
    return respond(gw, res, () => feed(gw, feedMatch[1], url.searchParams.get("after")));
  }
  if (path === "/oauth/google/consent" && req.method === "GET") {
    const page = consentPage(gw.state, url.searchParams.get("state"));
    if (!(await persist(gw))) return sendJson(res, 503, { error: SAVE_FAILED });
    res.writeHead(page.status, {
      "Content-Type": "text/html; charset=utf-8",
      "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'",
      "Cache-Control": "no-store",
    });
    return res.end(page.html);
  }
  return sendJson(res, 404, { error: "Not found" });
}

function sendInjected(gw, req, res, injection) {
  const cors = req.headers.origin && originAllowed(req.headers.origin, gw.config) ? corsHeaders(req.headers.origin) : {};
  if (injection.rawBody !== undefined) {
    res.writeHead(injection.status, { "Content-Type": "text/plain; charset=utf-8", ...cors });
    return res.end(injection.rawBody);
  }
  const body = injection.body !== undefined ? injection.body : injection.status >= 400 ? { error: "Injected failure" } : undefined;
  return sendJson(res, injection.status, injection.status === 204 ? undefined : body, cors);
}

async function handleApi(gw, req, res, url, entry) {
  const origin = req.headers.origin;
  const cors = origin && originAllowed(origin, gw.config) ? corsHeaders(origin) : {};

  if (req.method === "OPTIONS") {
    const wanted = String(req.headers["access-control-request-method"] ?? "");
    if (!cors["Access-Control-Allow-Origin"] || !["GET", "POST", "PUT", "DELETE"].includes(wanted)) {
      return sendJson(res, 403, { error: "Origin not allowed" }, { Vary: "Origin" });
    }
    res.writeHead(204, {
      ...cors,
      "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE",
      "Access-Control-Allow-Headers": "Authorization, Content-Type",
      "Access-Control-Max-Age": "600",
    });
    return res.end();
  }

  const path = url.pathname.slice(API_BASE.length) || "/";
  const match = matchRoute(API_ROUTES, req.method, path);
  if (!match) return sendJson(res, 404, { error: "Not found" }, cors);
  if (match.allowed) return sendJson(res, 405, { error: "Method not allowed" }, { ...cors, Allow: match.allowed.join(", ") });
  const { route, params } = match;

  return respond(
    gw,
    res,
    async () => {
      const ctx = {
        req,
        params,
        query: url.searchParams,
        state: gw.state,
        config: gw.config,
        gw,
        now: gw.now,
        client: { userAgent: req.headers["user-agent"], ipAddress: req.socket.remoteAddress },
      };
      if (route.auth) {
        const who = authenticate(gw.state, req.headers.authorization, gw.now());
        if (!who) throw new HttpError(401, "Authentication required", { "WWW-Authenticate": "Bearer" });
        ctx.user = who.user;
        ctx.session = who.session;
        entry.authenticated = true;
        if (who.user.mustChangePassword && !route.passwordChange) {
          throw new HttpError(403, "Change your temporary password before continuing.");
        }
      }
      if (req.method === "POST" || req.method === "PUT" || req.method === "DELETE") {
        ctx.body = parseJsonBody(await readBody(req, gw.config.bodyLimit));
      }
      return route.handler(ctx);
    },
    cors,
  );
}

export const SAVE_FAILED = "The gateway could not save the change. Try again.";

// Stores what a request changed, before its answer goes out. When the write
// fails the state goes back to what is stored, and the caller answers
// SAVE_FAILED: nothing is answered as done that a restart would lose. So is
// a request that began on a state since replaced (`began`): its changes went
// to objects no longer kept.
export async function persist(gw, began = gw.state) {
  if (began !== gw.state) return false;
  try {
    gw.store.commit(gw.state);
    return true;
  } catch (err) {
    console.error("gateway: could not save the state:", err.message);
    gw.state = await openState(gw.seed, gw.store, gw.now());
    return false;
  }
}

// Runs a handler, stores what it changed and writes its answer: a plain
// value is a 200 JSON body, undefined is 204, `reply(...)` carries its own
// status; an HttpError becomes its status with {"error": message}.
async function respond(gw, res, run, headers = {}) {
  const began = gw.state;
  let result;
  let failure = null;
  try {
    result = await run();
  } catch (err) {
    if (!(err instanceof HttpError)) throw err;
    failure = err;
  }
  if (!(await persist(gw, began))) return sendJson(res, 503, { error: SAVE_FAILED }, headers);
  if (failure) return sendJson(res, failure.status, { error: failure.message }, { ...headers, ...failure.headers });
  if (result && result.reply === true) return sendJson(res, result.status, result.body, headers);
  if (result === undefined) return sendJson(res, 204, undefined, headers);
  return sendJson(res, 200, result, headers);
}
