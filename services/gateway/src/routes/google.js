// The Google-integration simulation: one connection per account covering
// Search Console and Analytics 4. "start" hands out a consent address on this
// stand-in; the connection completes when that page is opened or when the
// configured delay has passed, whichever comes first.

import { randomBytes } from "node:crypto";
import { HttpError, badRequest, number } from "../http.js";
import { noContent } from "../access.js";
import { GA4_HEADERS, dailyRows, ga4Rows } from "../searchdata.js";
import { fnv1a, hostOf } from "../sim.js";

export function googleState(ctx) {
  const g = ctx.state.google.get(ctx.user.id) ?? { gsc: false, ga4: false, pendingAt: null, consentState: null };
  if (g.pendingAt !== null && ctx.now() >= g.pendingAt) completeConsent(g);
  ctx.state.google.set(ctx.user.id, g);
  return g;
}

function completeConsent(g) {
  g.gsc = true;
  g.ga4 = true;
  g.pendingAt = null;
  g.consentState = null;
}

const SERVICE_NAMES = { gsc: "Google Search Console", ga4: "Google Analytics 4" };

function requireConnected(ctx, service) {
  if (!googleState(ctx)[service]) throw new HttpError(409, `${SERVICE_NAMES[service]} is not connected`);
}

function status(ctx) {
  const g = googleState(ctx);
  return { gsc: { connected: g.gsc }, ga4: { connected: g.ga4 }, pending: g.pendingAt !== null };
}

function start(ctx) {
  if (ctx.query.get("service") !== "google") throw badRequest("service must be google");
  const g = googleState(ctx);
  g.consentState = randomBytes(18).toString("base64url");
  g.pendingAt = ctx.now() + ctx.config.googleConnectDelayMs;
  return { url: `${ctx.config.publicOrigin}/oauth/google/consent?state=${g.consentState}` };
}

export function ga4PropertyOf(project) {
  return `properties/${300000000 + (fnv1a(hostOf(project.domain)) % 100000000)}`;
}

function properties(ctx) {
  const service = ctx.query.get("service");
  if (service !== "gsc" && service !== "ga4") throw badRequest("service must be gsc or ga4");
  requireConnected(ctx, service);
  const projects = ctx.state.projects.list((p) => p.ownerId === ctx.user.id);
  if (service === "gsc") {
    return {
      siteEntry: projects.flatMap((p) => [
        { siteUrl: `${p.domain}/`, permissionLevel: "siteOwner" },
        { siteUrl: `sc-domain:${new URL(p.domain).hostname}`, permissionLevel: "siteFullUser" },
      ]),
    };
  }
  const accountName = `${ctx.user.name || ctx.user.email} (simulated Google account)`;
  if (ctx.state.ga4Shape === "properties") {
    return {
      properties: projects.map((p) => ({ value: ga4PropertyOf(p), label: `${p.name} – GA4`, description: accountName })),
    };
  }
  return {
    accountSummaries: [
      {
        account: "accounts/1000",
        displayName: accountName,
        propertySummaries: projects.map((p) => ({ property: ga4PropertyOf(p), displayName: `${p.name} – GA4` })),
      },
    ],
  };
}

function disconnect(service) {
  return (ctx) => {
    const g = googleState(ctx);
    g[service] = false;
    g.pendingAt = null;
    g.consentState = null;
    return noContent();
  };
}

function data(ctx) {
  const service = ctx.query.get("service");
  const property = (ctx.query.get("property") ?? "").trim();
  if (service !== "gsc" && service !== "ga4") throw badRequest("service must be gsc or ga4");
  if (!property) throw badRequest("property is required");
  requireConnected(ctx, service);
  if (service === "ga4") return { property, ...GA4_HEADERS, rows: ga4Rows(property) };
  const dimension = ctx.query.get("dimension") ?? "date";
  if (dimension !== "date") throw badRequest("dimension must be date");
  const days = number(Object.fromEntries(ctx.query), "days", { fallback: 28, min: 1, max: 540 });
  const previous = ctx.query.get("period") === "previous";
  return { property, rows: dailyRows(property, Math.floor(days), previous, ctx.now()) };
}

// The consent page opened in the system browser (outside the API, no bearer):
// the state names the pending connection.
export function consentPage(state, stateParam) {
  for (const g of state.google.values()) {
    if (g.consentState && stateParam && g.consentState === stateParam && g.pendingAt !== null) {
      completeConsent(g);
      return {
        status: 200,
        html: page("Google access granted", "The simulated Google account is connected. You can close this window and return to Pellark."),
      };
    }
  }
  return { status: 400, html: page("Link expired", "This consent link is not pending any more. Start the connection again from Pellark.") };
}

function page(title, message) {
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title></head>` +
    `<body style="font-family:system-ui;margin:48px"><h1>${title}</h1><p>${message}</p></body></html>`
  );
}

export const routes = [
  { method: "GET", path: "/integrations/google/status", handler: status },
  { method: "GET", path: "/integrations/google/start", handler: start },
  { method: "GET", path: "/integrations/google/properties", handler: properties },
  { method: "DELETE", path: "/integrations/google/gsc", handler: disconnect("gsc") },
  { method: "DELETE", path: "/integrations/google/ga4", handler: disconnect("ga4") },
  { method: "GET", path: "/integrations/google/data", handler: data },
];

export { requireConnected };
