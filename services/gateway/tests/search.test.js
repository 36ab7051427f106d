// Search results, the update timeline with its impact review, and the
// expired-domain list.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startTestGateway } from "./harness.js";

let gw;
let token;
before(async () => {
  gw = await startTestGateway();
  token = await gw.login();
  await gw.call("POST", "/projects", { token, body: { name: "Test site", domain: "http://127.0.3.9:8080" } });
});
after(() => gw.close());

const serp = async (query) => gw.call("GET", `/serp/search?${query}`, { token });

test("search results are deterministic and rank the caller's sites in the top ten", async () => {
  const a = await serp("q=seo%20audit&country=us&language=en&device=desktop");
  assert.equal(a.status, 200);
  const { organic } = a.body;
  assert.equal(organic.length, 20);
  assert.equal(a.body.organicCount, 20);
  assert.deepEqual(
    organic.map((r) => r.position),
    Array.from({ length: 20 }, (_, i) => i + 1),
  );
  for (const r of organic) for (const key of ["link", "title", "snippet"]) assert.equal(typeof r[key], "string");
  for (const origin of ["http://127.0.3.9:8080/", "https://example.com/"]) {
    const hit = organic.find((r) => r.link === origin);
    assert.ok(hit && hit.position <= 10, origin);
  }
  assert.ok(a.body.peopleAlsoAsk.length > 0 && typeof a.body.peopleAlsoAsk[0].question === "string");
  assert.equal(typeof a.body.providerRequests, "number");
  const b = await serp("q=seo%20audit&country=us&language=en&device=desktop");
  assert.deepEqual(b.body.organic, organic);

  const top = (await serp("q=seo%20audit&limit=10&singlePage=1")).body;
  assert.equal(top.organic.length, 10);
  assert.equal(top.providerRequests, 1);
  assert.equal((await serp("q=seo&limit=100")).body.organic.length, 100);

  // Related queries share ranking URLs (the Cluster Lab groups on that).
  const links = async (q) => new Set((await serp(`q=${q}&limit=10&singlePage=1`)).body.organic.map((r) => r.link));
  const x = await links("seo%20audit%20tool");
  const y = await links("seo%20audit%20checklist");
  assert.ok([...x].filter((l) => y.has(l)).length >= 3);

  for (const q of ["", "q=", "q=%20%20", `q=${"a".repeat(301)}`, "q=x&limit=0", "q=x&limit=abc"]) {
    assert.equal((await serp(q)).status, 400, q);
  }
});

test("the update timeline and the impact review of one update", async () => {
  const first = (await gw.call("GET", "/algorithm/updates", { token })).body.updates;
  assert.ok(first.length >= 2);
  for (const u of first) for (const key of ["id", "external_desc", "status_impact", "begin", "end", "severity", "uri"]) assert.ok(key in u, key);
  const begins = first.map((u) => Date.parse(u.begin));
  assert.deepEqual(
    begins,
    [...begins].sort((p, q) => q - p),
    "newest first",
  );
  const forced = (await gw.call("GET", `/algorithm/updates?force=1&t=${Date.now()}`, { token })).body.updates;
  assert.deepEqual(forced, first);

  const property = encodeURIComponent("sc-domain:example.com");
  const path = `/algorithm/impact?property=${property}&incident=${encodeURIComponent(first[0].id)}`;
  assert.equal((await gw.call("GET", path, { token })).status, 409, "Search Console must be connected");
  await gw.control("POST", "/google", { email: "demo@pellark.test", gsc: true, ga4: true });
  const impact = (await gw.call("GET", path, { token })).body;
  for (const key of ["risk", "confidence", "clickChangePct", "impressionChangePct", "before", "during", "affectedPages", "actions", "disclaimer"]) {
    assert.ok(key in impact, key);
  }
  // Equal before and during windows.
  const days = (w) => (Date.parse(w.end) - Date.parse(w.start)) / 86400000;
  assert.equal(days(impact.before), days(impact.during));
  assert.equal(impact.during.start, first[0].begin.slice(0, 10));
  const page = impact.affectedPages[0];
  for (const key of [
    "page",
    "impressionsBefore",
    "impressionsDuring",
    "clickDelta",
    "clickChangePct",
    "positionDelta",
    "clicksBefore",
    "clicksDuring",
    "positionBefore",
    "positionDuring",
  ]) {
    assert.ok(key in page, key);
  }
  assert.equal((await gw.call("GET", `/algorithm/impact?property=${property}&incident=nope`, { token })).status, 404);
  assert.equal((await gw.call("GET", `/algorithm/impact?incident=${first[0].id}`, { token })).status, 400);
});

test("the expired-domain list pages by DP until its stop reason", async () => {
  const get = async (q) => (await gw.call("GET", `/integrations/expired-domains?${q}`, { token })).body;
  const byDp = await get("minDp=15&maxPages=100&tld=all");
  assert.equal(byDp.stopReason, "dp-threshold");
  assert.ok(byDp.candidates.length > 0 && byDp.candidates.every((c) => c.dp >= 15));
  const c = byDp.candidates[0];
  for (const key of ["domain", "bl", "dp", "aby", "acr", "status", "qualityLinks", "topicChanges", "historyClean", "referringDomains", "dropped"]) {
    assert.ok(key in c, key);
  }
  assert.equal(typeof byDp.fetchedAt, "string");
  const onePage = await get("minDp=0&maxPages=1&tld=all");
  assert.deepEqual([onePage.stopReason, onePage.pagesScanned, onePage.candidates.length], ["page-limit", 1, 25]);
  const all = await get("minDp=0&maxPages=200&tld=all");
  assert.equal(all.stopReason, "end-of-list");
  const com = await get("minDp=0&maxPages=200&tld=com");
  assert.ok(com.candidates.every((d) => d.domain.endsWith(".com")));
  for (const q of ["minDp=-1", "maxPages=0", "maxPages=201", "tld=museum"]) {
    assert.equal((await gw.call("GET", `/integrations/expired-domains?${q}`, { token })).status, 400, q);
  }
});
