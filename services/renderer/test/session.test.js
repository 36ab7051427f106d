"use strict";

// A render carries the crawl's session and goes out through the crawl's
// proxy: the members-only site (127.0.80.2) shows its members' text only to
// a request with the session cookie; its pages load images, scripts and
// fetch() answers from another host (127.0.80.3) and from another port of
// the site (127.0.80.2 again), both recording what they receive, directly or
// through redirects of the site; a forward proxy (127.0.80.4) records what
// passes through it.
process.env.ALLOW_PRIVATE_OUTBOUND = "true";

const test = require("node:test");
const assert = require("node:assert/strict");
const net = require("node:net");
const { start } = require("../server");
const { defaultChromium } = require("../lib/browser");
const { startSite, html, call, SECRET, startRecordingProxy, rawExchange } = require("./helpers");

let service;
let base;
let site;
let sitePort2;
let other;
let proxy;
const otherSeen = [];
const siteSeen = [];

const membersPage = (otherBase) => (req, res) => {
  siteSeen.push({ path: req.url, cookie: req.headers.cookie || "", key: req.headers["x-api-key"] || "" });
  const signedIn = /(?:^|; )session=members-ok(?:;|$)/.test(req.headers.cookie || "");
  const text = signedIn ? "Members only: the quarterly report" : "Please sign in";
  html(`<!doctype html><title>Members</title><img src="${otherBase}/pixel.png"><script src="${otherBase}/tracker.js"></script>
<p id="out"></p><script>document.getElementById("out").textContent = ${JSON.stringify(text)};</script>`)(req, res);
};

const redirect = (seen, location) => (req, res) => {
  seen.push({ name: req.url, path: req.url, cookie: req.headers.cookie || "", key: req.headers["x-api-key"] || "" });
  res.writeHead(302, { Location: location() });
  res.end();
};

test.before(async () => {
  const record = (name) => (req, res) => {
    otherSeen.push({ name, cookie: req.headers.cookie || "", key: req.headers["x-api-key"] || "" });
    const type = name.endsWith(".js") ? "text/javascript" : name.endsWith(".png") ? "image/png" : "text/html";
    res.writeHead(200, { "Content-Type": type, "Access-Control-Allow-Origin": "*" });
    res.end(name.endsWith(".js") ? "window.tracked = true;" : type === "text/html" ? "<title>elsewhere</title>" : "");
  };
  other = await startSite("127.0.80.3", {
    "/pixel.png": record("/pixel.png"),
    "/tracker.js": record("/tracker.js"),
    "/api": record("/api"),
    "/landing": record("/landing"),
  });
  site = await startSite("127.0.80.2", {});
  other.routes["/back"] = redirect(otherSeen, () => site.url("/landed"));
  const port2 = await startSite("127.0.80.2", { "/pixel.png": record("/port2/pixel.png") });
  sitePort2 = port2;
  site.routes["/members"] = membersPage(other.base);
  site.routes["/area/page"] = membersPage(other.base);
  // A page whose same-host image and fetch() are redirected to the other
  // host, and whose image on another port of the site is loaded directly.
  site.routes["/hops"] = (req, res) => {
    siteSeen.push({ path: req.url, cookie: req.headers.cookie || "", key: req.headers["x-api-key"] || "" });
    html(`<!doctype html><title>hops</title><img src="/img-away"><img src="${port2.url("/pixel.png")}">
<p id="out">waiting</p><script>fetch("/api-away").then((r) => r.text()).then(() => { document.getElementById("out").textContent = "fetched"; });</script>`)(
      req,
      res,
    );
  };
  site.routes["/img-away"] = redirect(siteSeen, () => other.url("/pixel.png"));
  site.routes["/api-away"] = redirect(siteSeen, () => other.url("/api"));
  site.routes["/away"] = redirect(siteSeen, () => other.url("/landing"));
  site.routes["/bounce"] = redirect(siteSeen, () => other.url("/back"));
  site.routes["/landed"] = (req, res) => {
    siteSeen.push({ path: req.url, cookie: req.headers.cookie || "", key: req.headers["x-api-key"] || "" });
    html("<title>landed</title>")(req, res);
  };
  // The proxy alone knows the intranet's name.
  proxy = await startRecordingProxy("127.0.80.4", "crawl:pa ss", { "intranet.test": "127.0.80.2" });
  service = await start({ host: "127.0.80.1", port: 0, concurrency: 3, maxQueued: 16, chromium: defaultChromium(), secret: SECRET });
  base = `http://127.0.80.1:${service.port}`;
  assert.equal((await call(base, "/health", undefined, "GET")).status, 200);
});

test.after(async () => {
  await service.close();
  await Promise.all([site.close(), sitePort2.close(), other.close(), proxy.close()]);
});

function reset() {
  otherSeen.length = 0;
  siteSeen.length = 0;
  proxy.seen.length = 0;
}

const renderOf = (extra) => call(base, "/render", { url: site.url("/members"), timeout: 30, ...extra });

test("the session's cookies and the custom headers go to the page's own host only", async () => {
  const cases = [
    { name: "cookies", body: { cookies: [{ name: "session", value: "members-ok", path: "/", secure: false }] }, cookie: "session=members-ok", key: "" },
    { name: "custom header", body: { headers: { "X-Api-Key": "k-123" } }, cookie: "", key: "k-123" },
    {
      name: "both",
      body: { cookies: [{ name: "session", value: "members-ok" }], headers: { "X-Api-Key": "k-123" } },
      cookie: "session=members-ok",
      key: "k-123",
    },
  ];
  for (const c of cases) {
    reset();
    const reply = await renderOf(c.body);
    assert.equal(reply.status, 200, `${c.name}: ${reply.text}`);
    assert.equal(reply.json.html.includes("Members only: the quarterly report"), c.cookie !== "", c.name);
    assert.deepEqual(
      siteSeen.map((s) => [s.cookie, s.key]),
      [[c.cookie, c.key]],
      c.name,
    );
    assert.deepEqual(otherSeen.map((s) => s.name).sort(), ["/pixel.png", "/tracker.js"], c.name);
    for (const seen of otherSeen) assert.deepEqual([seen.cookie, seen.key], ["", ""], `${c.name}: ${seen.name}`);
  }
  // Nothing of the session stays for the next render of the same page.
  reset();
  const after = await renderOf({ headers: { "X-Api-Key": "k-123" } });
  assert.match(after.json.html, /Please sign in/);
  assert.equal(siteSeen[0].cookie, "");
});

test("a cookie keeps its path", async () => {
  reset();
  const cookies = [{ name: "session", value: "members-ok", path: "/area" }];
  assert.match((await renderOf({ cookies })).json.html, /Please sign in/);
  assert.match((await renderOf({ cookies, url: site.url("/area/page") })).json.html, /Members only/);
});

test("the custom headers follow no redirect hop to another host, nor go to another port; cookies go to the host on any port", async () => {
  reset();
  const session = { cookies: [{ name: "session", value: "members-ok" }], headers: { "X-Api-Key": "k-123" } };
  const page = await renderOf({ url: site.url("/hops"), ...session });
  assert.equal(page.status, 200, page.text);
  assert.match(page.json.html, /fetched/);
  // Each hop is judged by its own URL: the site's requests carry both, the
  // redirected image and fetch() at the other host neither, the other port
  // of the site the cookie only.
  assert.deepEqual(siteSeen.map((s) => [s.path, s.cookie, s.key]).sort(), [
    ["/api-away", "session=members-ok", "k-123"],
    ["/hops", "session=members-ok", "k-123"],
    ["/img-away", "session=members-ok", "k-123"],
  ]);
  assert.deepEqual(otherSeen.map((s) => [s.name, s.cookie, s.key]).sort(), [
    ["/api", "", ""],
    ["/pixel.png", "", ""],
    ["/port2/pixel.png", "session=members-ok", ""],
  ]);

  // A page answered with a redirect to the other host, and one whose
  // redirect chain comes back to the site: the key goes to the site's hops
  // only.
  reset();
  const away = await renderOf({ url: site.url("/away"), ...session });
  assert.equal(away.status, 200, away.text);
  assert.equal(away.json.finalUrl, other.url("/landing"));
  const bounced = await renderOf({ url: site.url("/bounce"), ...session });
  assert.equal(bounced.status, 200, bounced.text);
  assert.equal(bounced.json.finalUrl, site.url("/landed"));
  assert.deepEqual(
    siteSeen.map((s) => [s.path, s.key]),
    [
      ["/away", "k-123"],
      ["/bounce", "k-123"],
      ["/landed", "k-123"],
    ],
  );
  assert.deepEqual(
    otherSeen.map((s) => [s.name, s.cookie, s.key]),
    [
      ["/landing", "", ""],
      ["/back", "", ""],
    ],
  );
});

test("an https crawl's session and headers never go to a plain http page", async () => {
  reset();
  const reply = await renderOf({
    startUrl: `https://127.0.80.2/`,
    cookies: [{ name: "session", value: "members-ok", secure: true }],
    headers: { "X-Api-Key": "k-123" },
  });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.json.html, /Please sign in/);
  assert.deepEqual(
    siteSeen.map((s) => [s.cookie, s.key]),
    [["", ""]],
  );
  assert.deepEqual(reply.json.cookiesLeftOut, [{ name: "session", reason: "the crawl's session does not go to this page" }]);
});

test("prefixed cookies, hundreds of pairs and a cookie the browser refuses never fail the render", async () => {
  reset();
  const pairs = Array.from({ length: 400 }, (_, i) => ({ name: `c${i}`, value: `v${i}` }));
  const cookies = [
    { name: "session", value: "members-ok" },
    { name: "big", value: "x".repeat(5000) },
    { name: "__Host-sid", value: "1", path: "/members" },
    { name: "__secure-id", value: "2" },
    ...pairs,
    { name: "c399", value: "again" },
  ];
  const reply = await renderOf({ cookies });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.json.html, /Members only: the quarterly report/);
  const sent = siteSeen[0].cookie.split("; ").map((pair) => pair.split("=")[0]);
  const leftOut = reply.json.cookiesLeftOut;
  // Each cookie left out is named once, with its reason, and never sent.
  assert.equal(new Set(leftOut.map((c) => c.name)).size, leftOut.length);
  const reasons = Object.fromEntries(leftOut.map((c) => [c.name, c.reason]));
  assert.equal(reasons.big, "the browser refused it");
  assert.equal(reasons["__Host-sid"], "a secure cookie is not set for a plain http page");
  assert.equal(reasons["__secure-id"], "a secure cookie is not set for a plain http page");
  assert.equal(reasons.c399, "the browser keeps at most 180 cookies for a host");
  for (const name of sent) assert.equal(reasons[name], undefined, name);
  assert.ok(sent.includes("session") && sent.includes("c0"));
  assert.equal(sent.length + leftOut.length, 404);
});

test("a render goes out through its proxy, with its credentials, page and sub-resources alike", async () => {
  reset();
  const reply = await renderOf({
    cookies: [{ name: "session", value: "members-ok" }],
    headers: { "X-Api-Key": "k-123" },
    proxy: proxy.proxy("crawl", "pa ss"),
  });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.json.html, /Members only: the quarterly report/);
  const targets = proxy.seen.map((s) => s.target).sort();
  assert.deepEqual(targets, [site.url("/members"), other.url("/pixel.png"), other.url("/tracker.js")].sort());
  const expected = `Basic ${Buffer.from("crawl:pa ss").toString("base64")}`;
  for (const seen of proxy.seen) assert.equal(seen.authorization, expected);
  for (const seen of otherSeen) assert.deepEqual([seen.cookie, seen.key], ["", ""]);
  // A render without a proxy goes direct.
  reset();
  assert.equal((await renderOf({})).status, 200);
  assert.equal(proxy.seen.length, 0);
});

test("a site whose name only the crawl's proxy resolves renders through it", async () => {
  reset();
  const port = new URL(site.base).port;
  const reply = await renderOf({
    url: `http://intranet.test:${port}/members`,
    cookies: [{ name: "session", value: "members-ok" }],
    proxy: proxy.proxy("crawl", "pa ss"),
  });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.json.html, /Members only: the quarterly report/);
  assert.deepEqual(proxy.seen.map((s) => s.target).sort(), [`http://intranet.test:${port}/members`, other.url("/pixel.png"), other.url("/tracker.js")].sort());
});

test("the renderer's proxies serve only its browser, and the one for a crawl's proxy closes when its renders are done", async () => {
  reset();
  // A page that waits to be let go, so the render holds its proxy open.
  let letGo;
  const held = new Promise((resolve) => {
    letGo = resolve;
  });
  site.routes["/held"] = (req, res) => {
    html(`<title>held</title><img src="/held.png">`)(req, res);
  };
  site.routes["/held.png"] = (req, res) => {
    held.then(() => {
      res.writeHead(200, { "Content-Type": "image/png" });
      res.end();
    });
  };
  const rendering = renderOf({ url: site.url("/held"), proxy: proxy.proxy("crawl", "pa ss") });
  const upstreams = () => [...service.service.browser.upstreams.values()].filter((entry) => entry.started);
  const until = Date.now() + 30000;
  while (upstreams().length === 0 || !proxy.seen.some((s) => s.target === site.url("/held.png"))) {
    assert.ok(Date.now() < until, "the render did not reach its image");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const listener = upstreams()[0].started.port;
  const seenBefore = proxy.seen.length;
  const wrong = `Proxy-Authorization: Basic ${Buffer.from("pellark:guess").toString("base64")}\r\n`;
  for (const port of [listener, service.service.browser.proxy.port]) {
    for (const text of [
      `GET ${other.url("/pixel.png")} HTTP/1.1\r\nHost: x\r\n\r\n`,
      `CONNECT 127.0.80.3:${new URL(other.base).port} HTTP/1.1\r\n\r\n`,
      `GET ${other.url("/pixel.png")} HTTP/1.1\r\nHost: x\r\n${wrong}\r\n`,
    ]) {
      assert.equal(await rawExchange(port, text), "HTTP/1.1 407 Proxy Authentication Required", `${port}: ${text.split("\r\n")[0]}`);
    }
  }
  assert.equal(proxy.seen.length, seenBefore);
  assert.deepEqual(otherSeen, []);
  letGo();
  assert.equal((await rendering).status, 200);
  // Done: the listener closes, and nothing passes it after.
  while ((await rawExchange(listener, `GET ${other.url("/pixel.png")} HTTP/1.1\r\nHost: x\r\n\r\n`)) !== "closed") {
    assert.ok(Date.now() < until + 30000, "the listener stayed open");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(service.service.browser.upstreams.size, 0);
  assert.equal(proxy.seen.length, seenBefore);
});

test("a render the crawl's proxy fails says it is the proxy's fault, naming it without its credentials", async () => {
  reset();
  const closed = net.createServer();
  await new Promise((resolve) => closed.listen(0, "127.0.80.4", resolve));
  const closedPort = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
  const label = `127.0.80.4:${proxy.port}`;
  const password = "wr/ong#?pw@x";
  const cases = [
    [proxy.proxy("crawl", password), `Navigation failed: the crawl's proxy ${label} refused the crawl's proxy credentials (HTTP 407)`],
    [proxy.proxy(), `Navigation failed: the crawl's proxy ${label} asks for credentials the crawl did not give (HTTP 407)`],
    [
      { ...proxy.proxy("crawl", password), port: closedPort },
      `Navigation failed: the crawl's proxy 127.0.80.4:${closedPort} could not be reached (ECONNREFUSED)`,
    ],
    [
      { scheme: "http", host: "127.0.80.1", port: service.port, username: "crawl", password },
      `Navigation failed: the crawl's proxy 127.0.80.1:${service.port} is at the renderer's own port`,
    ],
  ];
  // What the service logs meanwhile (its standard error is the renderer's
  // log).
  const logged = [];
  const write = process.stderr.write;
  process.stderr.write = function (chunk, ...rest) {
    logged.push(String(chunk));
    return write.call(this, chunk, ...rest);
  };
  try {
    for (const [given, text] of cases) {
      const reply = await renderOf({ proxy: given });
      assert.deepEqual([reply.status, reply.text], [502, text], JSON.stringify(given));
    }
  } finally {
    process.stderr.write = write;
  }
  assert.equal(siteSeen.length, 0);
  const log = logged.join("");
  assert.match(log, new RegExp(`the crawl's proxy 127\\.0\\.80\\.4:${closedPort} could not be reached`));
  for (const secret of [password, encodeURIComponent(password), Buffer.from(`crawl:${password}`).toString("base64")]) assert.ok(!log.includes(secret), secret);
});

test("a render request that cannot be served is refused with a clear text", async () => {
  const socks = await renderOf({ proxy: { scheme: "socks5", host: "127.0.80.4", port: 1080, username: "user", password: "secret-word" } });
  assert.deepEqual([socks.status, socks.text], [400, "proxy cannot be used: socks5 proxies cannot be used for rendering"]);
  for (const [body, text] of [
    [{ cookies: "session=x" }, "cookies must be a list"],
    [{ cookies: [{ name: "a", value: 5 }] }, "cookie 1 must be {name, value, path, secure}: texts, and secure true or false"],
    [{ proxy: proxy.url("crawl:pa%20ss") }, "proxy must be {scheme, host, port, username, password} or null"],
    [{ proxy: 5 }, "proxy must be {scheme, host, port, username, password} or null"],
    [{ startUrl: "site.test" }, "startUrl must be an absolute http or https URL"],
  ]) {
    const reply = await renderOf(body);
    assert.deepEqual([reply.status, reply.text], [400, text]);
  }
});
