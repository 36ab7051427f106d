"use strict";

// Who gets served: only the core, holding the secret, never a web page.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { start, parseArgs } = require("../server");
const { Limiter } = require("../lib/limiter");
const { call, rawRequest, SECRET } = require("./helpers");

const HOST = "127.0.4.5";
const PAC = JSON.stringify({ script: 'function FindProxyForURL() { return "DIRECT"; }', url: "http://a.test/" });

let running;
let base;
let hostHeader;

test.before(async () => {
  running = await start({ host: HOST, port: 0, concurrency: 2, maxQueued: 4, chromium: "/nonexistent", secret: SECRET });
  base = `http://${HOST}:${running.port}`;
  hostHeader = `${HOST}:${running.port}`;
});

test.after(() => running.close());

test("requests a web page could make, or without the secret, are refused before any work", async () => {
  const good = { Host: hostHeader, Authorization: `Bearer ${SECRET}`, "Content-Type": "application/json" };
  const cases = [
    // What a form auto-submitted by a public page sends.
    ["text/plain form", { ...good, "Content-Type": "text/plain", Origin: "https://evil.example" }, 403],
    ["text/plain body", { ...good, "Content-Type": "text/plain" }, 415],
    ["urlencoded body", { ...good, "Content-Type": "application/x-www-form-urlencoded" }, 415],
    ["no content type", { ...good, "Content-Type": undefined }, 415],
    ["an Origin", { ...good, Origin: "http://127.0.0.1:8080" }, 403],
    ["the null Origin", { ...good, Origin: "null" }, 403],
    ["a fetch metadata header", { ...good, "Sec-Fetch-Site": "same-site" }, 403],
    ["a rebound host name", { ...good, Host: `rebind.example:${running.port}` }, 421],
    ["another port", { ...good, Host: `${HOST}:1` }, 421],
    ["no secret", { ...good, Authorization: undefined }, 401],
    ["a wrong secret", { ...good, Authorization: `Bearer ${SECRET.slice(0, -1)}x` }, 401],
    ["the secret in another scheme", { ...good, Authorization: `Basic ${SECRET}` }, 401],
  ];
  for (const [label, headers, status] of cases) {
    for (const h of Object.keys(headers)) if (headers[h] === undefined) delete headers[h];
    const reply = await rawRequest(base, { path: "/resolve-pac", headers, body: PAC });
    assert.equal(reply.status, status, `${label}: ${reply.text}`);
  }
  // Without the secret even the health check and unknown paths say nothing.
  assert.equal((await call(base, "/health", undefined, "GET", { Authorization: null })).status, 401);
  assert.equal((await call(base, "/nowhere", {}, "POST", { Authorization: null })).status, 401);
  // The same request with everything in order is served; "localhost" names
  // the service too.
  assert.equal((await rawRequest(base, { path: "/resolve-pac", headers: good, body: PAC })).status, 200);
  const local = { ...good, Host: `localhost:${running.port}` };
  assert.equal((await rawRequest(base, { path: "/resolve-pac", headers: local, body: PAC })).status, 200);
});

test("the challenge proves the secret for the address it was asked at, and tells nothing else", async () => {
  const nonce = crypto.randomBytes(32).toString("hex");
  const expected = (host) => crypto.createHmac("sha256", SECRET).update(`pellark-renderer-proof\n${host}\n${nonce}`).digest("hex");
  const reply = await call(base, "/challenge", { nonce }, "POST", { Authorization: null });
  assert.equal(reply.status, 200, reply.text);
  assert.deepEqual(reply.json, { proof: expected(hostHeader) });
  const viaLocalhost = await rawRequest(base, {
    path: "/challenge",
    headers: { Host: `localhost:${running.port}`, "Content-Type": "application/json" },
    body: JSON.stringify({ nonce }),
  });
  assert.equal(JSON.parse(viaLocalhost.text).proof, expected(`localhost:${running.port}`));

  for (const [body, headers, status] of [
    [{ nonce: "short" }, {}, 400],
    [{ nonce: nonce.toUpperCase() }, {}, 400],
    [{ nonce }, { Origin: "https://evil.example" }, 403],
    [{ nonce }, { "Content-Type": "text/plain" }, 415],
  ]) {
    assert.equal((await call(base, "/challenge", body, "POST", { Authorization: null, ...headers })).status, status);
  }
});

test("the service will not start without a proper secret", () => {
  for (const secret of [undefined, "", "short", `${"x".repeat(40)} y`]) {
    const env = secret === undefined ? {} : { PELLARK_RENDERER_SECRET: secret };
    assert.throws(() => parseArgs([], env), /PELLARK_RENDERER_SECRET/);
  }
  assert.equal(parseArgs(["--port", "0"], { PELLARK_RENDERER_SECRET: SECRET }).secret, SECRET);
});

test("a flood of callers without the secret queues nothing", async () => {
  const flood = await Promise.all(
    Array.from({ length: 300 }, () => call(base, "/render", { url: "http://a.test/", timeout: 60 }, "POST", { Authorization: null })),
  );
  assert.ok(flood.every((r) => r.status === 401));
  const health = await call(base, "/health", undefined, "GET");
  // No browser here (its path does not exist): health fails, but says why.
  assert.equal(health.status, 503, health.text);
  assert.equal(running.service.limiter.active + running.service.limiter.waiting.length, 0);
});

test("crawl work never takes the slot kept for interactive calls", async () => {
  const limiter = new Limiter(3, 2);
  const far = Date.now() + 10000;
  const batch = [await limiter.acquire(far), await limiter.acquire(far)];
  // The third slot is kept: batch work waits, then its queue fills up.
  const waiting = [limiter.acquire(far), limiter.acquire(far)];
  await assert.rejects(limiter.acquire(far), (e) => e.status === 503);
  const person = await limiter.acquire(far, "interactive");
  // Waiting interactive calls go before waiting batch work.
  const nextPerson = limiter.acquire(far, "interactive");
  batch[0]();
  (await nextPerson)();
  batch[1]();
  person();
  for (const w of waiting) (await w)();
  assert.equal(limiter.active, 0);
});
