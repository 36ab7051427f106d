// Search evidence: Search Console keyword rows, ranking opportunities, live
// search results, the search-update timeline with its impact review, and the
// public expired-domain list.

import { badRequest, notFound, number, text } from "../http.js";
import { requireConnected } from "./google.js";
import {
  EXPIRED_PAGE_SIZE,
  EXPIRED_TLDS,
  expiredDomainList,
  keywordRows,
  peopleAlsoAsk,
  researchOpportunities,
  serpResults,
  updateImpact,
} from "../searchdata.js";
import { stamp } from "../access.js";

const queryObject = (ctx) => Object.fromEntries(ctx.query);

function property(ctx, name = "property") {
  const value = (ctx.query.get(name) ?? "").trim();
  if (!value) throw badRequest(`${name} is required`);
  if (value.length > 500) throw badRequest(`${name} is too long`);
  return value;
}

function keywords(ctx) {
  const prop = property(ctx);
  requireConnected(ctx, "gsc");
  const days = Math.floor(number(queryObject(ctx), "days", { fallback: 28, min: 1, max: 540 }));
  return { property: prop, days, rows: keywordRows(prop, days, ctx.query.get("period") === "previous") };
}

function opportunities(ctx) {
  const prop = property(ctx);
  requireConnected(ctx, "gsc");
  const ga4 = (ctx.query.get("ga4Property") ?? "").trim();
  return researchOpportunities(prop, ga4 || null);
}

function serp(ctx) {
  const q = text(queryObject(ctx), "q", { required: true, max: 300 });
  const options = {
    country: (ctx.query.get("country") || "us").toLowerCase().slice(0, 8),
    language: (ctx.query.get("language") || "en").toLowerCase().slice(0, 8),
    device: ctx.query.get("device") === "mobile" ? "mobile" : "desktop",
    limit: Math.floor(number(queryObject(ctx), "limit", { fallback: 20, min: 1, max: 100 })),
    singlePage: ctx.query.get("singlePage") === "1",
  };
  const origins = ctx.state.projects.list((p) => p.ownerId === ctx.user.id).map((p) => p.domain);
  const organic = serpResults(q, options, origins);
  return {
    query: q,
    ...options,
    organic,
    organicCount: organic.length,
    peopleAlsoAsk: peopleAlsoAsk(q),
    providerRequests: options.singlePage ? 1 : Math.ceil(organic.length / 10),
    searchedAt: stamp(ctx),
  };
}

function algorithmUpdates(ctx) {
  const updates = [...ctx.state.algorithmUpdates].sort((a, b) => Date.parse(b.begin) - Date.parse(a.begin));
  return { updates, fetchedAt: stamp(ctx) };
}

function algorithmImpact(ctx) {
  const prop = property(ctx);
  const incident = property(ctx, "incident");
  requireConnected(ctx, "gsc");
  const update = ctx.state.algorithmUpdates.find((u) => u.id === incident);
  if (!update) throw notFound("Update not found");
  return updateImpact(prop, update, ctx.now());
}

function expiredDomains(ctx) {
  const q = queryObject(ctx);
  const minDp = number(q, "minDp", { fallback: 15, min: 0, max: 10000 });
  const maxPages = Math.floor(number(q, "maxPages", { fallback: 100, min: 1, max: 200 }));
  const tld = (ctx.query.get("tld") || "all").toLowerCase();
  if (tld !== "all" && !EXPIRED_TLDS.includes(tld)) throw badRequest("tld must be all or one of the offered extensions");
  const list = expiredDomainList().filter((c) => tld === "all" || c.domain.endsWith(`.${tld}`));
  const candidates = [];
  let pagesScanned = 0;
  let stopReason = "end-of-list";
  scan: for (let offset = 0; offset < list.length; offset += EXPIRED_PAGE_SIZE) {
    if (pagesScanned === maxPages) {
      stopReason = "page-limit";
      break;
    }
    pagesScanned++;
    for (const c of list.slice(offset, offset + EXPIRED_PAGE_SIZE)) {
      if (c.dp < minDp) {
        stopReason = "dp-threshold";
        break scan;
      }
      candidates.push(c);
    }
  }
  return { candidates, fetchedAt: stamp(ctx), pagesScanned, stopReason };
}

export const routes = [
  { method: "GET", path: "/keywords/gsc", handler: keywords },
  { method: "GET", path: "/research/opportunities", handler: opportunities },
  { method: "GET", path: "/serp/search", handler: serp },
  { method: "GET", path: "/algorithm/updates", handler: algorithmUpdates },
  { method: "GET", path: "/algorithm/impact", handler: algorithmImpact },
  { method: "GET", path: "/integrations/expired-domains", handler: expiredDomains },
];
