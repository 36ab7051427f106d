"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { evaluatePac } = require("../lib/pac");
const { start } = require("../server");
const { call, SECRET } = require("./helpers");

const HELPERS_SCRIPT = `
function FindProxyForURL(url, host) {
  var out = [];
  if (shExpMatch(host, "*.shop.test")) out.push("PROXY shop:1");
  if (shExpMatch(url, "http://?.short.test/*")) out.push("PROXY short:1");
  if (dnsDomainIs(host, ".corp.test")) out.push("PROXY corp:1");
  if (isPlainHostName(host)) out.push("DIRECT plain");
  if (localHostOrDomainIs(host, "intra.corp.test")) out.push("PROXY intra:1");
  if (isInNet(host, "10.0.0.0", "255.0.0.0")) out.push("SOCKS ten:1");
  if (isInNet(host, "192.168.0.0", "255.255.0.0")) out.push("SOCKS lan:1");
  if (isResolvable(host) && isInNet(dnsResolve(host), "127.0.0.0", "255.0.0.0")) out.push("PROXY loop:1");
  if (!isResolvable(host)) out.push("PROXY unresolved:1");
  if (weekdayRange("SUN", "SAT") && timeRange(0, 23) && dateRange(1, 31)) out.push("DIRECT");
  if (/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())) out.push("PROXY me:1");
  return out.join("; ");
}`;

// Names resolve through this table, never through the script.
const names = { "www.shop.test": "203.0.113.5", intra: "10.1.2.3", "loop.test": "127.0.0.9" };
const resolver = async (name) => names[name] || "";

test("PAC helpers give the expected directives", async () => {
  const cases = [
    ["http://www.shop.test/a", "PROXY shop:1"],
    ["http://x.short.test/a", "PROXY short:1; PROXY unresolved:1"],
    ["http://intra/", "DIRECT plain; PROXY intra:1; SOCKS ten:1"],
    ["http://intra.corp.test/", "PROXY corp:1; PROXY intra:1; PROXY unresolved:1"],
    ["http://192.168.4.4/", "SOCKS lan:1"],
    ["http://loop.test:8080/", "PROXY loop:1"],
  ];
  for (const [url, expected] of cases) {
    const result = await evaluatePac(HELPERS_SCRIPT, url, { resolver });
    // The always-true date clauses and myIpAddress end every answer.
    assert.equal(result, `${expected}; DIRECT; PROXY me:1`, url);
  }
});

test("PAC scripts that fail, loop or reach outside are answered with errors", async () => {
  const cases = [
    ["var x = 1;", /defines no FindProxyForURL/],
    ["function FindProxyForURL() { return 1; }", /returned no text/],
    ['function FindProxyForURL() { throw new Error("nope"); }', /PAC script failed: nope/],
    ['function FindProxyForURL() { return eval("1"); }', /PAC script failed/],
    ['function FindProxyForURL() { return require("fs") ? "DIRECT" : ""; }', /require is not defined/],
    ["function FindProxyForURL() { return typeof process; }", null],
    ["function FindProxyForURL( {", /PAC script failed/],
  ];
  for (const [script, message] of cases) {
    if (message === null) {
      assert.equal(await evaluatePac(script, "http://a.test/", { resolver }), "undefined");
      continue;
    }
    await assert.rejects(evaluatePac(script, "http://a.test/", { resolver }), (error) => {
      assert.equal(error.status, 422, script);
      assert.match(error.message, message, script);
      return true;
    });
  }
});

// Array buffers live outside the V8 heap and its 64 MB cap: the child's
// whole address space is bounded instead. A script that piles them up is
// stopped at that bound (well before its time limit), and says so; so is a
// result longer than the service reads.
test("PAC scripts that hold too much memory or answer too much are stopped and told why", async () => {
  const { PAC_MEMORY_ALLOWANCE_BYTES, sandboxAddressSpaceKiB } = require("../lib/pac");
  const boundKiB = await sandboxAddressSpaceKiB();
  assert.ok(boundKiB > PAC_MEMORY_ALLOWANCE_BYTES / 1024 && boundKiB < 4 * 1024 * 1024, `bound ${boundKiB} KiB`);
  const hoarders = [
    "function FindProxyForURL() { var held = []; for (;;) held.push(new ArrayBuffer(64 * 1024 * 1024)); }",
    "function FindProxyForURL() { var held = []; for (;;) held.push(new Uint8Array(16 * 1024 * 1024).fill(7)); }",
  ];
  for (const script of hoarders) {
    const started = Date.now();
    await assert.rejects(evaluatePac(script, "http://a.test/", { resolver, limitMs: 60000 }), (error) => {
      assert.equal(error.status, 422, script);
      assert.match(error.message, /memory|allocation failed/i, script);
      return true;
    });
    assert.ok(Date.now() - started < 60000, script);
  }
  const long = 'function FindProxyForURL() { return new Array(1100000).join("x"); }';
  await assert.rejects(evaluatePac(long, "http://a.test/", { resolver }), (error) => {
    assert.equal(error.message, "PAC script failed: its result is longer than 1048576 characters");
    return true;
  });
});

test("PAC scripts reach nothing outside their own context and run nothing", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "pac-escape-"));
  const marker = path.join(dir, "ran");
  // Each attempt tries to run a shell command that creates the marker file.
  const payload = `return process.mainModule.require("child_process").execSync("touch ${marker}")`;
  const grab = (expression) => `(${expression})(${JSON.stringify(payload)})()`;
  const attempts = [
    grab("isPlainHostName.constructor"),
    grab("dnsResolve.constructor"),
    grab("FindProxyForURL.constructor"),
    grab("arguments.callee.constructor"),
    grab("arguments.constructor.constructor"),
    grab("this.constructor.constructor"),
    grab("Object.getPrototypeOf(this).constructor.constructor"),
    grab("(function () { return this; })().constructor.constructor"),
    grab("myIpAddress().constructor.constructor"),
    grab("shExpMatch.call.constructor"),
    grab("Function"),
    grab("(async function () {}).constructor"),
    grab("(function* () {}).constructor"),
    `(function () { try { null.x; } catch (e) { return ${grab("e.constructor.constructor")}; } })()`,
    `(function () { function f() { return f(); } try { f(); } catch (e) { return ${grab("e.constructor.constructor")}; } })()`,
    `(function () { try { new RegExp("("); } catch (e) { return ${grab("e.constructor.constructor")}; } })()`,
    `(function () { try { weekdayRange({ toString: null, valueOf: null }); } catch (e) { return ${grab("e.constructor.constructor")}; } })()`,
    `(function () { Error.prepareStackTrace = function (e, frames) { frames.forEach(function (f) { var fn = f.getFunction && f.getFunction(); if (fn) fn.constructor(${JSON.stringify(payload)})(); }); return ""; }; return new Error("x").stack; })()`,
    `eval(${JSON.stringify(payload)})`,
    `new Function(${JSON.stringify(payload)})()`,
  ];
  const top = [
    `import("node:child_process").then(function (m) { m.execSync("touch ${marker}"); }, function (e) { ${grab("e.constructor.constructor")}; });`,
    `Promise.reject(1).catch(function () { ${grab("this.constructor.constructor")}; });`,
  ];
  const scripts = [
    ...attempts.map((a) => `function FindProxyForURL(url, host) { ${a}; return "DIRECT"; }`),
    ...top.map((t) => `${t}\nfunction FindProxyForURL() { return "DIRECT"; }`),
    // The answer itself: an object whose conversion would run the payload.
    `function FindProxyForURL() { return { toString: function () { ${grab("this.constructor.constructor")}; return "DIRECT"; } }; }`,
  ];
  try {
    for (const script of scripts) {
      let outcome;
      try {
        outcome = `result ${await evaluatePac(script, "http://a.test/", { resolver })}`;
      } catch (error) {
        outcome = `error ${error.status} ${error.message}`;
      }
      assert.equal(fs.existsSync(marker), false, `${script}\n${outcome}`);
      // An attempt either fails inside the script or gets nowhere.
      assert.match(outcome, /^error 422 PAC script failed|^result DIRECT$/, script);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the service evaluates PAC scripts and ends an endless one within seconds", async () => {
  // The service resolves through the tests' table: no name reaches the
  // system resolver.
  const saved = process.env.PELLARK_TEST_OUTBOUND;
  process.env.PELLARK_TEST_OUTBOUND = JSON.stringify({ hosts: { "www.shop.test": ["203.0.113.5"] } });
  const running = await start({ host: "127.0.4.3", port: 0, concurrency: 2, maxQueued: 4, chromium: "/nonexistent", secret: SECRET });
  try {
    const base = `http://127.0.4.3:${running.port}`;
    const ok = await call(base, "/resolve-pac", {
      script: 'function FindProxyForURL(u, h) { return dnsDomainIs(h, ".test") ? "PROXY p:1; DIRECT" : "DIRECT"; }',
      url: "https://a.test/x",
    });
    assert.equal(ok.status, 200);
    assert.deepEqual(ok.json, { result: "PROXY p:1; DIRECT" });
    const looked = await call(base, "/resolve-pac", {
      script: 'function FindProxyForURL(u, h) { return dnsResolve(h) + " " + isResolvable("unlisted.example.com"); }',
      url: "https://WWW.shop.test/x",
    });
    assert.deepEqual(looked.json, { result: "203.0.113.5 false" });
    // A renderer base ending in "/" gives a doubled slash.
    assert.equal((await call(base, "//resolve-pac", { script: 'function FindProxyForURL(){return "DIRECT"}', url: "http://a/" })).status, 200);

    const began = Date.now();
    const endless = await call(base, "/resolve-pac", { script: "function FindProxyForURL() { for (;;) {} }", url: "http://a.test/" });
    assert.equal(endless.status, 422);
    assert.match(endless.type, /^text\/plain/);
    assert.match(endless.text, /did not finish within 5 seconds/);
    // Stopped by its limit, not left to run: an answer in seconds, with
    // room for a loaded machine.
    assert.ok(Date.now() - began < 20_000);

    for (const [body, status] of [
      [{ script: "   ", url: "http://a/" }, 400],
      [{ script: 'function FindProxyForURL(){return "DIRECT"}', url: "not a url" }, 400],
      [{ url: "http://a/" }, 400],
      [{ script: "x".repeat(1024 * 1024 + 1), url: "http://a/" }, 413],
    ]) {
      assert.equal((await call(base, "/resolve-pac", body)).status, status, JSON.stringify(body).slice(0, 60));
    }
  } finally {
    await running.close();
    if (saved === undefined) delete process.env.PELLARK_TEST_OUTBOUND;
    else process.env.PELLARK_TEST_OUTBOUND = saved;
  }
});
