// The notifications feed the core reads: shape, limits and paging.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startTestGateway } from "./harness.js";

let gw;
before(async () => {
  gw = await startTestGateway();
});
after(() => gw.close());

const FEED = "//v1/apps/pellark/notifications";
const bytes = (s) => Buffer.byteLength(s, "utf8");

test("the feed answers valid notifications without credentials", async () => {
  const res = await gw.call("GET", `${FEED}?after=`);
  assert.equal(res.status, 200);
  assert.deepEqual(Object.keys(res.body).sort(), ["items", "next_cursor"]);
  assert.equal(res.body.next_cursor, "");
  const { items } = res.body;
  assert.ok(items.length > 0 && items.length <= 100);
  assert.ok(bytes(JSON.stringify(res.body)) <= 262144);
  const now = Date.now();
  const outside = [];
  for (const n of items) {
    for (const key of ["id", "title", "body", "published_at", "expires_at"]) assert.equal(typeof n[key], "string", key);
    assert.ok(bytes(n.title) <= 200 && bytes(n.body) <= 8000);
    if (!(Date.parse(n.published_at) <= now && Date.parse(n.expires_at) > now)) outside.push(n.id);
    assert.ok(!("blocks" in n) || (n.blocks.length <= 40 && bytes(JSON.stringify(n.blocks)) <= 65536));
  }
  assert.ok(items.some((n) => n.category === "security"));
  assert.ok(items.some((n) => n.category === "promotion"));
  // The feed passes dates through; the page leaves out what is expired or not yet published.
  assert.deepEqual(outside.sort(), ["news-expired-webinar", "news-scheduled-exports"]);
  const byId = Object.fromEntries(items.map((n) => [n.id, n]));
  assert.ok(Date.parse(byId["news-expired-webinar"].expires_at) < now);
  assert.ok(Date.parse(byId["news-scheduled-exports"].published_at) > now);
});

test("the cursor pages through the feed; a bad cursor or app is refused", async () => {
  await gw.control("POST", "/config", { feedPageSize: 2 });
  const seen = [];
  let cursor = "";
  let pages = 0;
  do {
    const res = await gw.call("GET", `${FEED}?after=${encodeURIComponent(cursor)}`);
    assert.ok(res.body.items.length <= 2);
    seen.push(...res.body.items.map((n) => n.id));
    cursor = res.body.next_cursor;
    pages++;
  } while (cursor && pages < 10);
  await gw.control("POST", "/config", { feedPageSize: 20 });
  const whole = (await gw.call("GET", FEED)).body.items.map((n) => n.id);
  assert.deepEqual(seen, whole);
  assert.equal((await gw.call("GET", `${FEED}?after=garbage`)).status, 400);
  assert.equal((await gw.call("GET", "//v1/apps/other/notifications?after=")).status, 404);
  assert.equal((await gw.call("POST", FEED, { body: {} })).status, 405);
});
