"use strict";

// A render carries the crawl's session and goes out through the crawl's
// proxy: the members-only site (127.0.80.2) shows its members' text only to
// a request with the session cookie; its page loads an image and a script
// from another host (127.0.80.3) that records what it receives; a forward
// proxy (127.0.80.4) records what passes through it.
process.env.ALLOW_PRIVATE_OUTBOUND = "true";

const test = require("node:test");
const assert = require("node:assert/strict");
const { start } = require("../server");
const { defaultChromium } = require("../lib/browser");
const { startSite, html, call, SECRET, startRecordingProxy } = require("./helpers");

let service;
let base;
let site;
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

test.before(async () => {
  const record = (name) => (req, res) => {
    otherSeen.push({ name, cookie: req.headers.cookie || "", key: req.headers["x-api-key"] || "" });
    res.writeHead(200, { "Content-Type": name.endsWith(".js") ? "text/javascript" : "image/png" });
    res.end(name.endsWith(".js") ? "window.tracked = true;" : "");
  };
  other = await startSite("127.0.80.3", { "/pixel.png": record("/pixel.png"), "/tracker.js": record("/tracker.js") });
  site = await startSite("127.0.80.2", {});
  site.routes["/members"] = membersPage(other.base);
  site.routes["/area/page"] = membersPage(other.base);
  proxy = await startRecordingProxy("127.0.80.4", "crawl:pa ss");
  service = await start({ host: "127.0.80.1", port: 0, concurrency: 3, maxQueued: 16, chromium: defaultChromium(), secret: SECRET });
  base = `http://127.0.80.1:${service.port}`;
  assert.equal((await call(base, "/health", undefined, "GET")).status, 200);
});

test.after(async () => {
  await service.close();
  await Promise.all([site.close(), other.close(), proxy.close()]);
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

test("a render goes out through its proxy, with its credentials, page and sub-resources alike", async () => {
  reset();
  const reply = await renderOf({
    cookies: [{ name: "session", value: "members-ok" }],
    headers: { "X-Api-Key": "k-123" },
    proxy: proxy.url("crawl:pa%20ss"),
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

test("a proxy that refuses the render fails it; one that cannot be used is refused by name of its kind only", async () => {
  reset();
  const refused = await renderOf({ proxy: proxy.url("crawl:wrong") });
  assert.notEqual(refused.status, 200);
  assert.equal(siteSeen.length, 0);
  const socks = await renderOf({ proxy: "socks5://user:secret-word@127.0.80.4:1080" });
  assert.equal(socks.status, 400);
  assert.equal(socks.text, "proxy cannot be used: socks5 proxies cannot be used for rendering");
  for (const [body, text] of [
    [{ cookies: "session=x" }, "cookies must be a list"],
    [{ cookies: [{ name: "a;b", value: "x" }] }, "cookie 1 must be {name, value, path, secure} with a valid name and value"],
    [{ cookies: [{ name: "a", value: "x", path: "area" }] }, "cookie 1 must be {name, value, path, secure} with a valid name and value"],
    [{ proxy: 5 }, "proxy must be a text or null"],
  ]) {
    const reply = await renderOf(body);
    assert.deepEqual([reply.status, reply.text], [400, text]);
  }
});
