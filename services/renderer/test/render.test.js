"use strict";

// Against one service instance with real Chromium and a small local site.
// The test site is on loopback: private destinations are allowed here.
process.env.ALLOW_PRIVATE_OUTBOUND = "true";

const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const { start } = require("../server");
const { defaultChromium } = require("../lib/browser");
const { Limiter } = require("../lib/limiter");
const { startSite, html, call, pngSize, SECRET } = require("./helpers");

const SCRIPTED_PAGE = `<!doctype html><html><head><title>static title</title></head>
<body><main id="app"></main><img src="/missing.png">
<script>
  document.title = 'Built by script';
  const p = document.createElement('p');
  p.className = 'price';
  p.textContent = '42 EUR';
  document.getElementById('app').appendChild(p);
  console.error('console went wrong');
  setTimeout(() => { throw new Error('page went wrong'); }, 0);
  fetch('/late').then((r) => r.text()).then((t) => {
    const q = document.createElement('p');
    q.id = 'late';
    q.textContent = t;
    document.body.appendChild(q);
  });
</script></body></html>`;

// A page that forbids eval and tries to break an accessibility checker run
// in its own world.
const CHECKER_HOSTILE_PAGE = `<!doctype html><html lang="en"><head><title>hostile</title></head><body>
<img src="/missing.png"><button></button>
<script>
  window.axe = { run: () => { throw new Error('replaced checker'); } };
  Element.prototype.querySelectorAll = () => { throw new Error('broken'); };
  Node.prototype.contains = () => false;
  window.Promise = null;
</script></body></html>`;

const LOGIN_PAGE = `<!doctype html><html lang="en"><head><title>Sign in</title></head><body>
<form method="post" action="/do-login"><input id="user" name="user"><input id="pass" name="pass" type="password">
<button id="go" type="submit">Sign in</button></form></body></html>`;

// What a page leaves behind: cookies (from the server and from script),
// local and session storage, IndexedDB, the window name, history, script
// state and a privately cached answer.
const PLANT_PAGE = `<!doctype html><title>plant</title><body><script>
  document.cookie = 'script=planted; max-age=3600';
  localStorage.setItem('planted', 'yes');
  sessionStorage.setItem('planted', 'yes');
  window.name = 'planted';
  window.plantedGlobal = 'yes';
  history.pushState({}, '', '/plant#more');
  indexedDB.open('planted', 1).onupgradeneeded = (e) => e.target.result.createObjectStore('s');
  fetch('/private');
</script>`;
const FRAMED_PAGE = `<!doctype html><title>framed</title><body><iframe src="http://127.0.4.3:PORT/frame"></iframe>`;
const PROBE_SCRIPT = `
const databases = (await indexedDB.databases()).map((d) => d.name);
const cached = await (await fetch('/private')).text();
return {
  cookie: document.cookie, local: localStorage.length, session: sessionStorage.length,
  databases, name: window.name, global: typeof window.plantedGlobal, history: history.length,
  cached,
};`;

let site;
let otherSite;
let service;
let base;
let probeState;

const hung = [];
let hangReleased = false;

test.before(async () => {
  site = await startSite("127.0.4.2", {
    "/js": html(SCRIPTED_PAGE),
    "/hostile-checker": html(CHECKER_HOSTILE_PAGE, { "Content-Security-Policy": "default-src 'self'; script-src 'unsafe-inline'" }),
    "/late": (req, res) => setTimeout(() => res.end("late content"), 150),
    "/echo": (req, res) => {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(`<title>${req.headers["user-agent"]}|${req.headers["x-check"] || ""}</title>`);
    },
    "/hang": (req, res) => (hangReleased ? res.end("<title>late</title>") : hung.push(res)),
    // A page that tries every way to reach the service it is rendered by.
    "/reach-service": (req, res) => {
      const port = new URL(base).port;
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(`<title>reach</title>
<img src="${base}/health?from-page=img">
<iframe src="http://localhost:${port}/health?from-page=frame"></iframe>
<form id="f" method="post" enctype="text/plain" action="${base}/resolve-pac?from-page=form" target="sink">
<input name='{"script":"function FindProxyForURL(){return \\"DIRECT\\"}","url":"http://a/","x":"' value='"}'></form>
<iframe name="sink"></iframe>
<script>
  fetch('${base}/resolve-pac?from-page=fetch', { method: 'POST', mode: 'no-cors', body: '{}' }).catch(() => {});
  document.getElementById('f').submit();
</script>`);
    },
    "/to-service": (req, res) => {
      res.writeHead(302, { Location: `${base}/health?from-page=redirect` });
      res.end();
    },
    "/login": html(LOGIN_PAGE),
    "/do-login": (req, res) => {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        const ok = body === "user=ada&pass=s3cret";
        res.writeHead(302, {
          Location: ok ? "/account" : "/login",
          ...(ok ? { "Set-Cookie": "session=granted; Path=/; HttpOnly" } : {}),
        });
        res.end();
      });
    },
    "/account": (req, res) => {
      const ok = (req.headers.cookie || "").includes("session=granted");
      res.writeHead(ok ? 200 : 401, { "Content-Type": "text/html" });
      res.end(ok ? "<title>Account</title><h1>Welcome</h1>" : "<title>Denied</title>");
    },
  });
  let privateAnswers = 0;
  let sentCookies = [];
  const otherHtml = (body) => (req, res) => {
    res.writeHead(200, { "Content-Type": "text/html", "Set-Cookie": "frameserver=planted; Max-Age=3600" });
    res.end(body);
  };
  otherSite = await startSite("127.0.4.3", { "/frame": otherHtml('<script>localStorage.setItem("planted", "yes");</script>') });
  const withFrame = (text) => text.replace("PORT", otherSite.base.split(":")[2]);
  Object.assign(site.routes, {
    "/plant": (req, res) => {
      res.writeHead(200, { "Content-Type": "text/html", "Set-Cookie": "server=planted; Max-Age=3600" });
      res.end(withFrame(PLANT_PAGE));
    },
    "/framed": (req, res) => html(withFrame(FRAMED_PAGE))(req, res),
    "/probe": (req, res) => {
      sentCookies.push(req.headers.cookie || "");
      html("<!doctype html><title>probe</title>")(req, res);
    },
    "/private": (req, res) => {
      privateAnswers += 1;
      res.writeHead(200, { "Content-Type": "text/plain", "Cache-Control": "private, max-age=600" });
      res.end(`answer ${privateAnswers}`);
    },
  });
  probeState = { sentCookies: () => sentCookies };
  const running = await start({ host: "127.0.4.1", port: 0, concurrency: 4, maxQueued: 16, chromium: defaultChromium(), secret: SECRET });
  service = running;
  base = `http://127.0.4.1:${running.port}`;
  // Chromium is up before the first timed request.
  assert.equal((await call(base, "/health", undefined, "GET")).status, 200);
});

test.after(async () => {
  await service.close();
  await site.close();
  await otherSite.close();
});

test("a warm page keeps nothing of the render before it", async () => {
  const pool = service.service.browser.pool;
  const agent = { userAgent: "Pellark/0.1 isolation", timeout: 60, headers: { "X-Project": "one" } };
  const planted = await call(base, "/render", { ...agent, url: site.url("/plant") });
  assert.equal(planted.status, 200, planted.text);
  const warm = pool.idle.find((slot) => slot.key.includes("Pellark/0.1 isolation"));
  assert.ok(warm, "the page was not kept");

  const probe = await call(base, "/render", { ...agent, url: site.url("/probe"), extractionScript: PROBE_SCRIPT });
  assert.equal(probe.status, 200, probe.text);
  // The same page was used again, so what it shows is what reuse leaves.
  assert.ok(pool.idle.includes(warm) && warm.uses === 2, "the warm page was not reused");
  assert.deepEqual(probe.json.extractionResult, {
    cookie: "",
    local: 0,
    session: 0,
    databases: [],
    name: "",
    global: "undefined",
    // Only the blank page the last render was left on is behind it.
    history: 2,
    cached: "answer 2",
  });
  assert.deepEqual(probeState.sentCookies(), [""]);

  // A frame of another site keeps storage under a key of both sites: such a
  // page is closed, not kept.
  const framed = await call(base, "/render", { ...agent, url: site.url("/framed") });
  assert.equal(framed.status, 200, framed.text);
  assert.ok(!pool.idle.includes(warm), "a page that held a frame of another site was kept");
});

test("a script-built page is rendered with its errors, findings, extraction and screenshot", async () => {
  const reply = await call(base, "/render", {
    url: site.url("/js"),
    userAgent: "Pellark/0.1",
    timeout: 60,
    headers: {},
    extractionScript:
      "await new Promise((r) => setTimeout(r, 10));\nreturn { price: document.querySelector('.price').textContent, late: document.getElementById('late')?.textContent ?? null };",
    screenshot: true,
    viewport: { width: 640, height: 480 },
  });
  assert.equal(reply.status, 200, reply.text);
  const out = reply.json;
  assert.match(out.html, /<title>Built by script<\/title>/);
  assert.match(out.html, /<p class="price">42 EUR<\/p>/);
  assert.equal(out.finalUrl, site.url("/js"));
  assert.equal(out.status, 200);
  assert.deepEqual(out.extractionResult, { price: "42 EUR", late: "late content" });
  assert.ok(out.javascriptErrors.includes("console went wrong"), out.javascriptErrors.join("\n"));
  assert.ok(out.javascriptErrors.includes("page went wrong"), out.javascriptErrors.join("\n"));
  assert.ok(out.accessibilityIssues.includes("Images must have alternative text (1 element)"), out.accessibilityIssues.join("\n"));
  assert.deepEqual(pngSize(out.screenshotDataUrl), { width: 640, height: 480 });
});

test("every document a warm page renders is checked, out of reach of the page's scripts", async () => {
  const pool = service.service.browser.pool;
  const agent = { userAgent: "Pellark/0.1 checks", timeout: 60 };
  const hostile = await call(base, "/render", { ...agent, url: site.url("/hostile-checker") });
  assert.equal(hostile.status, 200, hostile.text);
  const found = hostile.json.accessibilityIssues;
  assert.ok(found.includes("Images must have alternative text (1 element)"), found.join("\n"));
  assert.ok(found.includes("Buttons must have discernible text (1 element)"), found.join("\n"));
  const warm = pool.idle.find((slot) => slot.key.includes("Pellark/0.1 checks"));
  assert.ok(warm, "the page was not kept");

  const next = await call(base, "/render", { ...agent, url: site.url("/js") });
  assert.equal(next.status, 200, next.text);
  assert.ok(warm.uses === 2, "the warm page was not reused");
  assert.ok(next.json.accessibilityIssues.includes("Images must have alternative text (1 element)"), next.json.accessibilityIssues.join("\n"));
  assert.ok(!next.json.accessibilityIssues.some((issue) => issue.startsWith("Buttons")), next.json.accessibilityIssues.join("\n"));
});

test("user agent and headers reach the site; a failing extraction script leaves null", async () => {
  const reply = await call(base, "/render", {
    url: site.url("/echo"),
    userAgent: "Pellark/0.1 test",
    timeout: 60,
    headers: { "X-Check": "yes" },
    extractionScript: 'return document.querySelector("#none").textContent;',
  });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.json.html, /<title>Pellark\/0.1 test\|yes<\/title>/);
  assert.equal(reply.json.extractionResult, null);
  assert.match(reply.json.extractionError, /^TypeError: .*null/);
  assert.equal(reply.json.screenshotDataUrl, undefined);
});

test("a failing extraction script is told by its own error, without the driver's call", async () => {
  for (const [script, error] of [
    ['throw new Error("no price on this page");', /^Error: no price on this page$/],
    ['throw "plain text";', /^plain text$/],
    ["return (;", /^SyntaxError: /],
  ]) {
    const reply = await call(base, "/render", { url: site.url("/echo"), timeout: 60, extractionScript: script });
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.json.extractionResult, null);
    assert.match(reply.json.extractionError, error, script);
  }
});

test("the render time-out is honoured", async () => {
  const began = Date.now();
  const reply = await call(base, "/render", { url: site.url("/hang"), timeout: 2 });
  const took = Date.now() - began;
  assert.equal(reply.status, 504, reply.text);
  assert.match(reply.type, /^text\/plain/);
  // On a busy machine the limit can pass before the page is even open.
  assert.match(reply.text, /did not (load|finish) within 2 seconds|time limit passed/);
  // Well short of the 30 s a render gets when it asks for no time-out, with
  // room for a loaded machine.
  assert.ok(took < 15_000, `took ${took} ms`);
});

test("bad requests are refused with a status and a plain-text reason", async () => {
  const cases = [
    ["/render", "POST", "{not json", 400, /not valid JSON/],
    ["/render", "POST", { url: "file:///etc/passwd" }, 400, /http or https/],
    ["/render", "POST", { url: site.url("/js"), timeout: "soon" }, 400, /timeout/],
    ["/render", "POST", { url: site.url("/js"), headers: { a: 1 } }, 400, /header a/],
    ["/render", "POST", { url: "http://127.0.4.2:1/" }, 502, /Navigation failed/],
    ["/render", "GET", undefined, 405, /POST/],
    ["/nowhere", "POST", {}, 404, /No such endpoint/],
    ["/render", "POST", { url: site.url("/js"), pad: "x".repeat(2 * 1024 * 1024) }, 413, /exceeds/],
    ["/capture-session", "POST", { url: site.url("/login"), actions: {} }, 400, /array/],
    ["/capture-session", "POST", { url: site.url("/login"), actions: [{ type: "hover", selector: "a" }] }, 400, /Action 1: unsupported type/],
    ["/capture-session", "POST", { url: site.url("/login"), actions: new Array(31).fill({ type: "wait", ms: 1 }) }, 400, /at most 30/],
  ];
  for (const [path, method, body, status, message] of cases) {
    const reply = await call(base, path, body, method);
    const label = `${method} ${path} ${JSON.stringify(body ?? "").slice(0, 80)}`;
    assert.equal(reply.status, status, `${label}: ${reply.text}`);
    assert.match(reply.type, /^text\/plain/, label);
    assert.match(reply.text, message, label);
  }
});

test("a scripted login yields the session cookie, the final page and a screenshot", async () => {
  const reply = await call(base, "/capture-session", {
    url: site.url("/login"),
    actions: [
      { type: "waitFor", selector: "#user" },
      { type: "fill", selector: "#user", value: "ada" },
      { type: "fill", selector: "#pass", value: "s3cret" },
      { type: "click", selector: "#go" },
      { type: "waitFor", selector: "h1" },
      { type: "wait", ms: 10 },
    ],
  });
  assert.equal(reply.status, 200, reply.text);
  assert.equal(reply.json.finalUrl, site.url("/account"));
  const cookie = reply.json.cookies.find((c) => c.name === "session");
  assert.deepEqual({ domain: cookie.domain, value: cookie.value }, { domain: "127.0.4.2", value: "granted" });
  assert.deepEqual(pngSize(reply.json.screenshotDataUrl), { width: 1280, height: 800 });

  // A fresh context per request: the next session starts without the cookie.
  const fresh = await call(base, "/capture-session", { url: site.url("/account"), actions: [] });
  assert.equal(fresh.status, 200, fresh.text);
  assert.deepEqual(fresh.json.cookies, []);

  const failed = await call(base, "/capture-session", {
    url: site.url("/login"),
    timeout: 8,
    actions: [{ type: "click", selector: "#absent" }],
  });
  assert.equal(failed.status, 422, failed.text);
  assert.match(failed.text, /^Action 1 \(click #absent\) failed/);
});

test("the service answers the next request after Chromium was killed", async () => {
  assert.equal((await call(base, "/health", undefined, "GET")).status, 200);
  const children = execFileSync("pgrep", ["-P", String(process.pid), "-f", "chromium"], { encoding: "utf8" })
    .split("\n")
    .filter(Boolean);
  assert.ok(children.length > 0, "no Chromium child found");
  for (const pid of children) process.kill(Number(pid), "SIGKILL");
  await new Promise((r) => setTimeout(r, 200));
  const reply = await call(base, "/render", { url: site.url("/echo"), userAgent: "again", timeout: 60 });
  assert.equal(reply.status, 200, reply.text);
  assert.match(reply.json.html, /<title>again\|<\/title>/);
});

test("pages the browser loads never get anything from the service", async () => {
  const seen = [];
  const watch = (req, res) => {
    if (req.url.includes("from-page")) res.on("finish", () => seen.push(`${req.url} ${res.statusCode}`));
  };
  service.server.on("request", watch);
  try {
    const reply = await call(base, "/render", { url: site.url("/reach-service"), timeout: 60, accessibility: false });
    assert.equal(reply.status, 200, reply.text);
    // Sub-resources, frames, forms and fetches to the service are blocked in
    // the browser: the service never sees them.
    assert.deepEqual(seen, []);
    // A redirect to the service gets past the browser's block, and is refused.
    await call(base, "/render", { url: site.url("/to-service"), timeout: 60, accessibility: false });
    assert.ok(
      seen.every((line) => / 4\d\d$/.test(line)),
      seen.join("\n"),
    );
  } finally {
    service.server.off("request", watch);
  }
});

test("a retired page's replacement keeps the checker and the service out of reach", async () => {
  const pool = service.service.browser.pool;
  const agent = { userAgent: "Pellark/0.1 retired", timeout: 60 };
  const uses = pool.maxUses;
  pool.maxUses = 2;
  const seen = [];
  const watch = (req) => {
    if (req.url.includes("from-page")) seen.push(req.url);
  };
  try {
    for (let i = 0; i < 2; i += 1) assert.equal((await call(base, "/render", { ...agent, url: site.url("/js") })).status, 200);
    await pool.settled();
    const mine = pool.idle.filter((slot) => slot.key.includes("Pellark/0.1 retired"));
    assert.equal(mine.length, 1, "the retired page was not replaced by one idle page");
    const [fresh] = mine;
    assert.ok(fresh.uses === 0 && fresh.checksLoader, "the replacement is not a fresh page with the checker's loader");

    // The browser itself blocks what goes to the service (the outbound
    // proxy would refuse it too, with another error).
    const blocked = [];
    fresh.page.on("requestfailed", (request) => {
      if (request.url().includes("from-page")) blocked.push(request.failure().errorText);
    });
    service.server.on("request", watch);
    const reply = await call(base, "/render", { ...agent, url: site.url("/reach-service") });
    assert.equal(reply.status, 200, reply.text);
    assert.equal(fresh.uses, 1, "the render did not get the replacement");
    assert.deepEqual(seen, []);
    assert.ok(blocked.length > 0 && blocked.every((text) => text.startsWith("net::ERR_BLOCKED_BY_CLIENT")), blocked.join("\n"));
    assert.ok(reply.json.accessibilityIssues.includes("Images must have alternative text (1 element)"), reply.json.accessibilityIssues.join("\n"));
  } finally {
    service.server.off("request", watch);
    pool.maxUses = uses;
  }
});

test("a crawl filling every slot leaves room for an interactive render", async () => {
  // Slow crawl renders: pages that do not answer, more than the slots and
  // the queue hold.
  const finished = [];
  const slow = Array.from({ length: 40 }, () =>
    call(base, "/render", { url: site.url("/hang"), timeout: 120 }).then((r) => {
      if (r.status !== 503) finished.push(r.status);
      return r.status;
    }),
  );
  while (service.service.limiter.active < 3) await new Promise((r) => setTimeout(r, 20));
  const person = await call(base, "/render", { url: site.url("/echo"), userAgent: "person", timeout: 120 }, "POST", {
    "X-Pellark-Priority": "interactive",
  });
  assert.equal(person.status, 200, person.text);
  assert.match(person.json.html, /<title>person\|/);
  // It did not wait for a crawl render to give its slot back.
  assert.deepEqual(finished, []);
  hangReleased = true;
  for (const res of hung.splice(0)) res.end("<title>late</title>");
  const statuses = await Promise.all(slow).finally(() => {
    hangReleased = false;
  });
  assert.ok(statuses.includes(503), "the crawl queue never filled");
  assert.ok(
    statuses.every((s) => s === 503 || s === 200),
    statuses.join(),
  );
});

test("renders in parallel share the browser; a full queue is refused, not crashed", async () => {
  const replies = await Promise.all(
    [1, 2, 3, 4, 5, 6].map((i) => call(base, "/render", { url: `${site.url("/echo")}?${i}`, userAgent: `ua${i}`, timeout: 90 })),
  );
  replies.forEach((r, i) => {
    assert.equal(r.status, 200, r.text);
    assert.match(r.json.html, new RegExp(`<title>ua${i + 1}\\|`));
  });
  // Every slot was given back, and once the pool's work after the renders
  // (closing pages beyond the idle ones it keeps) has ended, the only
  // contexts left are the pool's idle pages.
  await service.service.browser.pool.settled();
  const health = (await call(base, "/health", undefined, "GET")).json;
  assert.deepEqual(health, { ok: true, contexts: service.service.browser.pool.idleCount, active: 0, queued: 0 });
  assert.ok(health.contexts <= 8, `${health.contexts} idle pages`);

  const limiter = new Limiter(1, 1);
  const far = Date.now() + 10000;
  const first = await limiter.acquire(far);
  const queued = limiter.acquire(far);
  await assert.rejects(limiter.acquire(far), (e) => e.status === 503);
  first();
  const second = await queued;
  await assert.rejects(limiter.acquire(Date.now() + 20), (e) => e.status === 504);
  second();
  (await limiter.acquire(far))();
});
