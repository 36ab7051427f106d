"use strict";

// Chromium's requests and the outbound check: a "public" site on 127.0.5.1
// (made public for the check by the test-only resolver map) and a private
// listener on 127.0.0.1 that counts every connection it receives. Renders,
// screenshots and session captures of pages that redirect, navigate by
// script, load sub-resources or resolve to 127.0.0.1 must never reach it.
delete process.env.ALLOW_PRIVATE_OUTBOUND;
process.env.PELLARK_TEST_OUTBOUND = JSON.stringify({
  publicAddresses: ["127.0.5.1"],
  hosts: { "public.test": ["127.0.5.1"], "rebind.test": ["127.0.0.1"] },
});

const test = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const net = require("node:net");
const { start } = require("../server");
const { defaultChromium } = require("../lib/browser");
const { checkedAddresses, isRefusedAddress, REFUSED_TEXT } = require("../lib/outbound");
const { startOutboundProxy } = require("../lib/outbound_proxy");
const { startSite, html, call, SECRET, startRecordingProxy, rawExchange } = require("./helpers");

// Counts connections and requests; answers every request with a page that
// must never show up anywhere.
async function startPrivateListener() {
  const counts = { connections: 0, requests: 0 };
  const server = http.createServer((req, res) => {
    counts.requests += 1;
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<title>private page</title>private content");
  });
  server.on("connection", () => {
    counts.connections += 1;
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    counts,
    port: server.address().port,
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

async function waitFor(condition, what, limitMs = 30000) {
  const until = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test("address rules match the core: private, local, special-use and mapped forms are refused", async () => {
  // The cases the core's tests run too (one address of each refused block,
  // the reachable exceptions inside them, edges, public addresses).
  const table = [...require("../../../tests/data/special_address_cases.json").cases, ["not an address", true]];
  for (const [address, refused] of table) assert.equal(isRefusedAddress(address), refused, address);

  const strict = { PELLARK_TEST_OUTBOUND: process.env.PELLARK_TEST_OUTBOUND };
  assert.deepEqual(await checkedAddresses("public.test", strict), [{ address: "127.0.5.1", family: 4 }]);
  assert.deepEqual(await checkedAddresses("[::ffff:93.184.216.34]", {}), [{ address: "::ffff:93.184.216.34", family: 6 }]);
  for (const host of ["rebind.test", "127.0.0.1", "[::1]", "[::ffff:127.0.0.1]", "localhost", "2130706433"]) {
    await assert.rejects(checkedAddresses(host, strict), { message: REFUSED_TEXT }, host);
  }
  await assert.rejects(checkedAddresses("nowhere.invalid", {}), { message: "URL hostname could not be resolved" });
  // The one escape: exactly "true".
  assert.deepEqual(await checkedAddresses("127.0.0.1", { ALLOW_PRIVATE_OUTBOUND: "true" }), [{ address: "127.0.0.1", family: 4 }]);
  await assert.rejects(checkedAddresses("127.0.0.1", { ALLOW_PRIVATE_OUTBOUND: "TRUE" }), { message: REFUSED_TEXT });
});

test("the proxy forwards public requests and tunnels, and refuses everything else before connecting", async () => {
  const priv = await startPrivateListener();
  const site = await startSite("127.0.5.1", { "/": html("<title>public</title>") });
  const proxy = await startOutboundProxy();
  // A public address where nothing listens.
  const closed = net.createServer();
  await new Promise((resolve) => closed.listen(0, "127.0.5.1", resolve));
  const closedPort = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
  try {
    const sitePort = new URL(site.base).port;
    const cases = [
      [`GET ${site.url("/")} HTTP/1.1\r\nHost: 127.0.5.1\r\n\r\n`, "HTTP/1.1 200 OK"],
      [`GET http://127.0.5.1:${sitePort}/ HTTP/1.1\r\nHost: 127.0.5.1\r\n\r\n`, "HTTP/1.1 200 OK"],
      [`CONNECT 127.0.5.1:${sitePort} HTTP/1.1\r\nHost: 127.0.5.1:${sitePort}\r\n\r\n`, "HTTP/1.1 200 Connection Established"],
      [`GET ${priv.url("/")} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`, "closed"],
      [`GET http://rebind.test:${priv.port}/ HTTP/1.1\r\nHost: rebind.test\r\n\r\n`, "closed"],
      [`GET http://[::ffff:127.0.0.1]:${priv.port}/ HTTP/1.1\r\nHost: x\r\n\r\n`, "closed"],
      [`CONNECT 127.0.0.1:${priv.port} HTTP/1.1\r\n\r\n`, "HTTP/1.1 403 Forbidden"],
      [`CONNECT localhost:${priv.port} HTTP/1.1\r\n\r\n`, "HTTP/1.1 403 Forbidden"],
      [`CONNECT [::1]:${priv.port} HTTP/1.1\r\n\r\n`, "HTTP/1.1 403 Forbidden"],
      [`CONNECT rebind.test:${priv.port} HTTP/1.1\r\n\r\n`, "HTTP/1.1 403 Forbidden"],
      [`CONNECT 127.0.0.1 HTTP/1.1\r\n\r\n`, "HTTP/1.1 400 Bad Request"],
      // A public site that cannot be reached: a network error, never a page
      // of ours in its place.
      [`GET http://127.0.5.1:${closedPort}/ HTTP/1.1\r\nHost: x\r\n\r\n`, "closed"],
      [`CONNECT 127.0.5.1:${closedPort} HTTP/1.1\r\n\r\n`, "HTTP/1.1 502 Bad Gateway"],
      // What a web page could send to the proxy's port: origin-form requests.
      [`GET / HTTP/1.1\r\nHost: 127.0.0.1:${proxy.port}\r\n\r\n`, "closed"],
      [`GET ftp://127.0.5.1:${sitePort}/ HTTP/1.1\r\nHost: x\r\n\r\n`, "closed"],
      [`GET ${priv.url("/")} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n`, "closed"],
    ];
    for (const [request, expected] of cases) {
      assert.equal(await rawExchange(proxy.port, request), expected, request.split("\r\n")[0]);
    }
    assert.deepEqual(priv.counts, { connections: 0, requests: 0 });

    // Private destinations allowed: the private listener answers, but the
    // proxy never connects to itself or to a port it protects.
    proxy.env = { ALLOW_PRIVATE_OUTBOUND: "true" };
    assert.equal(await rawExchange(proxy.port, `GET ${priv.url("/")} HTTP/1.1\r\nHost: x\r\n\r\n`), "HTTP/1.1 200 OK");
    assert.equal(await rawExchange(proxy.port, `CONNECT 127.0.0.1:${proxy.port} HTTP/1.1\r\n\r\n`), "HTTP/1.1 403 Forbidden");
    // A protected port (the service's own) on any address of this machine.
    proxy.protect(priv.port);
    for (const host of ["127.0.0.1", "0.0.0.0", "[::ffff:127.0.0.1]", "localhost"]) {
      assert.equal(await rawExchange(proxy.port, `CONNECT ${host}:${priv.port} HTTP/1.1\r\n\r\n`), "HTTP/1.1 403 Forbidden", host);
      assert.equal(await rawExchange(proxy.port, `GET http://${host}:${priv.port}/ HTTP/1.1\r\nHost: x\r\n\r\n`), "closed", host);
    }
    assert.equal(priv.counts.requests, 1);
  } finally {
    await proxy.close();
    await site.close();
    await priv.close();
  }
});

test("through an upstream proxy the check still holds for every connection", async (t) => {
  const priv = await startPrivateListener();
  const site = await startSite("127.0.5.1", {
    "/": html("<title>public</title>"),
    "/subresources": html(`<title>sub-resources</title><p>public content</p>
      <img src="${priv.url("/img.png")}"><iframe src="http://rebind.test:${priv.port}/frame"></iframe>
      <script>fetch(${JSON.stringify(priv.url("/secret"))}).catch(() => {});</script>`),
  });
  // The user's own proxy may sit at a private address: it is trusted as the
  // crawl's fetches trust it; where it connects to is checked here first.
  const upstream = await startRecordingProxy("127.0.80.5", "u:p");
  const proxy = await startOutboundProxy({ upstream: upstream.proxy("u", "p") });
  const running = await start({ host: "127.0.80.6", port: 0, concurrency: 2, maxQueued: 8, chromium: defaultChromium(), secret: SECRET });
  t.after(async () => {
    await running.close();
    await proxy.close();
    await upstream.close();
    await site.close();
    await priv.close();
  });
  const sitePort = new URL(site.base).port;
  const cases = [
    [`GET http://127.0.5.1:${sitePort}/ HTTP/1.1\r\nHost: 127.0.5.1\r\n\r\n`, "HTTP/1.1 200 OK"],
    [`CONNECT 127.0.5.1:${sitePort} HTTP/1.1\r\n\r\n`, "HTTP/1.1 200 Connection Established"],
    [`GET ${priv.url("/")} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`, "closed"],
    [`GET http://rebind.test:${priv.port}/ HTTP/1.1\r\nHost: rebind.test\r\n\r\n`, "closed"],
    [`CONNECT 127.0.0.1:${priv.port} HTTP/1.1\r\n\r\n`, "HTTP/1.1 403 Forbidden"],
    [`CONNECT rebind.test:${priv.port} HTTP/1.1\r\n\r\n`, "HTTP/1.1 403 Forbidden"],
  ];
  for (const [request, expected] of cases) {
    assert.equal(await rawExchange(proxy.port, request), expected, request.split("\r\n")[0]);
  }
  const basic = `Basic ${Buffer.from("u:p").toString("base64")}`;
  assert.deepEqual(
    upstream.seen.map((s) => [s.method, s.target, s.authorization]),
    [
      ["GET", `http://127.0.5.1:${sitePort}/`, basic],
      ["CONNECT", `127.0.5.1:${sitePort}`, basic],
    ],
  );

  // An upstream at a protected port of this machine (the service's own) is
  // never connected to.
  const looping = await startOutboundProxy({ upstream: { scheme: "http", host: "127.0.0.1", port: priv.port, username: null, password: null } });
  looping.protect(priv.port);
  assert.equal(await rawExchange(looping.port, `CONNECT 127.0.5.1:${sitePort} HTTP/1.1\r\n\r\n`), "HTTP/1.1 502 Bad Gateway");
  assert.equal(await rawExchange(looping.port, `GET http://public.test:${sitePort}/ HTTP/1.1\r\nHost: x\r\n\r\n`), "closed");
  await looping.close();

  // A render through the proxy: the page comes through it, what it loads
  // from private addresses goes nowhere.
  upstream.seen.length = 0;
  const base = `http://127.0.80.6:${running.port}`;
  const reply = await call(base, "/render", { url: `http://127.0.5.1:${sitePort}/subresources`, timeout: 60, proxy: upstream.proxy("u", "p") });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.json.html, /public content/);
  assert.deepEqual(
    upstream.seen.map((s) => s.target),
    [`http://127.0.5.1:${sitePort}/subresources`],
  );
  assert.deepEqual(priv.counts, { connections: 0, requests: 0 });
});

test("renders, screenshots and session captures reach no private address", async (t) => {
  const priv = await startPrivateListener();
  const secret = priv.url("/secret");
  const site = await startSite("127.0.5.1", {
    "/plain": html("<title>public page</title><p>public content</p>"),
    "/redirect": (req, res) => {
      res.writeHead(302, { Location: secret });
      res.end();
    },
    "/script-nav": html(`<title>navigating</title><script>setTimeout(() => { location.href = ${JSON.stringify(secret)}; }, 0);</script>`),
    "/subresources": html(`<title>sub-resources</title>
      <img src="${priv.url("/img.png")}"><iframe src="${secret}"></iframe>
      <link rel="stylesheet" href="https://127.0.0.1:${priv.port}/style.css">
      <script>
        fetch(${JSON.stringify(secret)}).catch(() => {});
        try { new WebSocket('ws://127.0.0.1:${priv.port}/socket'); } catch (e) {}
        try { new WebSocket('wss://rebind.test:${priv.port}/socket'); } catch (e) {}
      </script>`),
    "/login": html(`<title>Sign in</title><form method="get" action="${secret}"><button id="go">Sign in</button></form>`),
  });
  const running = await start({ host: "127.0.4.31", port: 0, concurrency: 2, maxQueued: 8, chromium: defaultChromium(), secret: SECRET });
  const base = `http://127.0.4.31:${running.port}`;
  const refusals = [];
  t.after(async () => {
    await running.close();
    await site.close();
    await priv.close();
  });
  assert.equal((await call(base, "/health", undefined, "GET")).status, 200);
  running.service.browser.proxy.onRefused = (target) => refusals.push(target);
  const privTarget = `127.0.0.1:${priv.port}`;
  const refusedCount = () => refusals.filter((r) => r.endsWith(`:${priv.port}`)).length;

  // The map makes the site public: a plain render works.
  const plain = await call(base, "/render", { url: site.url("/plain"), timeout: 60 });
  assert.equal(plain.status, 200, plain.text);
  assert.match(plain.json.html, /public content/);

  // A redirect, with and without a screenshot, and a name that resolves to
  // 127.0.0.1: the navigation fails.
  for (const body of [
    { url: site.url("/redirect"), timeout: 60 },
    { url: site.url("/redirect"), timeout: 60, screenshot: true },
    { url: `http://rebind.test:${priv.port}/secret`, timeout: 60, screenshot: true },
  ]) {
    const before = refusedCount();
    const reply = await call(base, "/render", body);
    assert.equal(reply.status, 502, `${JSON.stringify(body)}: ${reply.text}`);
    assert.match(
      reply.text,
      /^Navigation failed: the page leads to (127\.0\.0\.1|rebind\.test), a private, local or special-use address, which is not allowed$/,
    );
    assert.doesNotMatch(reply.text, /private content/);
    assert.ok(refusedCount() > before, `no refusal seen for ${body.url}`);
  }

  // A script navigation and sub-resources of every kind: the page renders,
  // each private request is refused.
  for (const path of ["/script-nav", "/subresources"]) {
    const before = refusedCount();
    const reply = await call(base, "/render", { url: site.url(path), timeout: 60, screenshot: true });
    if (reply.status === 200) assert.doesNotMatch(reply.json.html, /private content/);
    await waitFor(() => refusedCount() > before, `a refusal for ${path}`);
  }
  await waitFor(() => refusals.filter((r) => r === privTarget).length >= 3, "the http, https and ws refusals");

  // Session capture: the first page redirects, or an action leads away.
  const redirected = await call(base, "/capture-session", { url: site.url("/redirect"), actions: [] });
  assert.equal(redirected.status, 502, redirected.text);
  for (const actions of [[{ type: "navigate", url: secret }], [{ type: "click", selector: "#go" }]]) {
    const before = refusedCount();
    const reply = await call(base, "/capture-session", { url: site.url("/login"), actions });
    if (reply.status === 200) assert.notEqual(reply.json.finalUrl, secret);
    await waitFor(() => refusedCount() > before, `a refusal for ${JSON.stringify(actions)}`);
  }

  assert.deepEqual(priv.counts, { connections: 0, requests: 0 });
});
