// The Google-integration simulation and the Search Console / Analytics reads.

import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { makeClient, startTestGateway } from "./harness.js";

let gw;
let token;
before(async () => {
  gw = await startTestGateway({ googleConnectDelayMs: 300 });
});
beforeEach(async () => {
  await gw.control("POST", "/reset", {});
  token = await gw.login();
});
after(() => gw.close());

const status = async () => (await gw.call("GET", "/integrations/google/status", { token })).body;
const connected = (s) => [s.gsc.connected, s.ga4.connected];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("start hands out a consent address; the connection completes after the delay", async () => {
  assert.deepEqual(connected(await status()), [false, false]);
  assert.equal((await gw.call("GET", "/integrations/google/start?service=gsc", { token })).status, 400);
  const start = await gw.call("GET", "/integrations/google/start?service=google", { token });
  assert.equal(start.status, 200);
  assert.ok(start.body.url.startsWith(`${gw.url}/oauth/google/consent?state=`));
  assert.deepEqual(connected(await status()), [false, false]);
  await sleep(350);
  assert.deepEqual(connected(await status()), [true, true]);

  // Disconnecting one service leaves the other.
  assert.equal((await gw.call("DELETE", "/integrations/google/gsc", { token })).status, 204);
  assert.deepEqual(connected(await status()), [false, true]);
  assert.equal((await gw.call("DELETE", "/integrations/google/ga4", { token })).status, 204);
  assert.deepEqual(connected(await status()), [false, false]);
});

test("opening the consent page connects at once; a stale link does nothing", async () => {
  await gw.control("POST", "/config", { googleConnectDelayMs: 60000 });
  try {
    const { url } = (await gw.call("GET", "/integrations/google/start?service=google", { token })).body;
    const browser = makeClient(gw.url, gw.tls.ca);
    const path = `/${url.slice(gw.url.length)}`;
    const page = await browser.call("GET", path);
    assert.equal(page.status, 200);
    assert.match(page.headers["content-type"], /text\/html/);
    assert.match(page.headers["content-security-policy"], /default-src 'none'/);
    assert.deepEqual(connected(await status()), [true, true]);
    assert.equal((await browser.call("GET", path)).status, 400);
    assert.equal((await browser.call("GET", "//oauth/google/consent?state=guess")).status, 400);
  } finally {
    await gw.control("POST", "/config", { googleConnectDelayMs: 300 });
  }
});

test("properties come in the Search Console shape and both Analytics shapes", async () => {
  assert.equal((await gw.call("GET", "/integrations/google/properties?service=gsc", { token })).status, 409);
  await gw.control("POST", "/google", { email: "demo@pellark.test", gsc: true, ga4: true });
  const gsc = (await gw.call("GET", "/integrations/google/properties?service=gsc", { token })).body;
  assert.deepEqual(gsc.siteEntry, [
    { siteUrl: "https://example.com/", permissionLevel: "siteOwner" },
    { siteUrl: "sc-domain:example.com", permissionLevel: "siteFullUser" },
  ]);
  const summaries = (await gw.call("GET", "/integrations/google/properties?service=ga4", { token })).body;
  const [account] = summaries.accountSummaries;
  assert.equal(typeof account.displayName, "string");
  assert.match(account.propertySummaries[0].property, /^properties\/\d+$/);
  assert.equal(account.propertySummaries[0].displayName, "Example Site – GA4");

  await gw.control("POST", "/config", { ga4PropertiesShape: "properties" });
  const ready = (await gw.call("GET", "/integrations/google/properties?service=ga4", { token })).body;
  assert.deepEqual(Object.keys(ready.properties[0]).sort(), ["description", "label", "value"]);
  assert.equal(ready.properties[0].value, account.propertySummaries[0].property);
  assert.equal((await gw.call("GET", "/integrations/google/properties", { token })).status, 400);
});

test("daily Search Console figures cover every day of the window, two days back", async () => {
  await gw.control("POST", "/google", { email: "demo@pellark.test", gsc: true, ga4: true });
  const property = encodeURIComponent("sc-domain:example.com");
  const get = async (extra) => (await gw.call("GET", `/integrations/google/data?service=gsc&property=${property}&dimension=date${extra}`, { token })).body.rows;
  const current = await get("&days=7");
  const previous = await get("&days=7&period=previous");
  const twoDaysAgo = new Date(Date.now() - 2 * 86400000).toISOString().slice(0, 10);
  assert.equal(current.length, 7);
  assert.equal(current.at(-1).keys[0], twoDaysAgo);
  const dayBefore = new Date(Date.parse(current[0].keys[0]) - 86400000).toISOString().slice(0, 10);
  assert.equal(previous.at(-1).keys[0], dayBefore);
  for (const row of current) {
    assert.deepEqual(Object.keys(row).sort(), ["clicks", "ctr", "impressions", "keys", "position"]);
    assert.ok(row.clicks <= row.impressions);
  }
  // The same day gets the same figures whichever window asks.
  const longer = await get("&days=28");
  assert.deepEqual(longer.slice(-7), current);

  const ga4 = (await gw.call("GET", "/integrations/google/data?service=ga4&property=properties%2F123", { token })).body;
  assert.ok(ga4.rows.length > 0);
  assert.match(ga4.rows[0].dimensionValues[0].value, /^\//);
  assert.equal(ga4.rows[0].metricValues.length, 3);

  for (const query of ["service=gsc", "service=other&property=x", "service=gsc&property=x&dimension=page"]) {
    assert.equal((await gw.call("GET", `/integrations/google/data?${query}`, { token })).status, 400, query);
  }
});

test("keyword rows and ranking opportunities need a connected Search Console", async () => {
  const property = encodeURIComponent("https://example.com/");
  assert.equal((await gw.call("GET", `/keywords/gsc?property=${property}`, { token })).status, 409);
  await gw.control("POST", "/google", { email: "demo@pellark.test", gsc: true, ga4: false });
  const rows = (await gw.call("GET", `/keywords/gsc?property=${property}`, { token })).body.rows;
  assert.ok(rows.length >= 10);
  for (const row of rows) {
    assert.equal(row.keys.length, 2);
    assert.ok(row.keys[1].startsWith("https://example.com/"));
  }
  assert.ok(
    rows.some((r) => r.position >= 5 && r.position <= 30),
    "rows for autopilot proposals",
  );
  const again = (await gw.call("GET", `/keywords/gsc?property=${property}`, { token })).body.rows;
  assert.deepEqual(again, rows);

  const opp = (await gw.call("GET", `/research/opportunities?property=${property}&ga4Property=properties%2F1`, { token })).body;
  assert.deepEqual(Object.keys(opp).sort(), ["cannibalizationRows", "ga4Available", "gscRows", "rows", "segments", "trackedKeywordCount"]);
  assert.equal(opp.ga4Available, true);
  assert.deepEqual(Object.keys(opp.segments).sort(), ["build", "lowCtr", "quickWins", "top10"]);
  const row = opp.rows[0];
  for (const key of ["query", "page", "intent", "clicks", "impressions", "ctr", "position", "ctrGap", "score", "action"]) {
    assert.ok(key in row, key);
  }
  assert.deepEqual(Object.keys(row.metric).sort(), ["conversions", "engagedSessions", "sessions"]);
  assert.ok(opp.cannibalizationRows.some((c) => c.query === "seo audit checklist" && c.pages.length === 2));
});
