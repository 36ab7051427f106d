// What the service does with a browser page: render one URL (HTML, status,
// final URL, script errors, accessibility findings, extraction result,
// screenshot) and run a login as a list of actions (cookies, final URL,
// screenshot). A render takes a warm page of the pool (lib/browser.js), in a
// context opened with the same options and emptied of everything an earlier
// render left; a login gets a fresh context, closed at the end whatever
// happens. Everything a request waits on is bounded by its deadline.
"use strict";

const fs = require("node:fs");
const { ServiceError } = require("./errors");
const { firstLine, sessionOf } = require("./browser");
const { sends, headerOrigins, sessionCookie, webUrl } = require("./credential_scope");
const { REFUSED_TEXT, UNRESOLVED_TEXT } = require("./outbound");

// The checker's source with its few characters outside ASCII written as
// \uXXXX escapes (they stand in texts and a property name, where the escape
// means the same character): a text of ASCII only crosses the DevTools pipe
// and reaches the renderer as one byte a character, not two, which cut the
// browser's share of every render measurably. Characters beyond the basic
// plane are left as they are (an identifier could not hold them as a pair of
// escapes); there are none in the checker today.
const AXE_SOURCE = asciiOnly(fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8"));

function asciiOnly(source) {
  return source.replace(/[\u0080-\uffff]/gu, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

const DEFAULT_VIEWPORT = { width: 1280, height: 800 };
const MAX_RENDER_SECONDS = 300;
const SESSION_SECONDS = 60;
const MAX_ACTIONS = 30;
const ACTION_LIMIT_MS = 15000;
const MAX_LISTED_ERRORS = 100;
const MAX_ERROR_CHARS = 1000;
// The quiet period after the load event that counts as "the page's own
// requests are done", and the longest wait for it.
const NETWORK_QUIET_MS = 100;
const NETWORK_SETTLE_LIMIT_MS = 3000;

const ACTION_TYPES = ["fill", "click", "waitFor", "press", "navigate", "wait"];

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function remaining(deadline) {
  return Math.max(0, deadline - Date.now());
}

// The promise's outcome, or a rejection with `error` once the deadline
// passes (the promise itself is left to settle unobserved).
function beforeDeadline(promise, deadline, error) {
  promise.catch(() => {});
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(error), remaining(deadline));
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function isHttpUrl(text) {
  if (typeof text !== "string") return false;
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

function requireHttpUrl(text, what) {
  if (!isHttpUrl(text)) throw new ServiceError(400, `${what} must be an absolute http or https URL`);
}

function viewportOf(request) {
  const v = request.viewport;
  if (v === undefined || v === null) return DEFAULT_VIEWPORT;
  const ok = (n) => Number.isInteger(n) && n >= 100 && n <= 4000;
  if (typeof v !== "object" || !ok(v.width) || !ok(v.height))
    throw new ServiceError(400, "viewport must be {width, height}, each a whole number from 100 to 4000");
  return { width: v.width, height: v.height };
}

// The request's `timeout` in seconds (unset: `fallback`), at most `max`.
function secondsOf(body, fallback, max) {
  if (body.timeout === undefined || body.timeout === null) return fallback;
  if (typeof body.timeout !== "number" || !(body.timeout > 0)) throw new ServiceError(400, "timeout must be a positive number of seconds");
  return Math.min(body.timeout, max);
}

function headersOf(request) {
  const headers = request.headers;
  if (headers === undefined || headers === null) return {};
  if (typeof headers !== "object" || Array.isArray(headers)) throw new ServiceError(400, "headers must be an object of texts");
  for (const [name, value] of Object.entries(headers)) {
    if (typeof value !== "string") throw new ServiceError(400, `header ${name} must be a text`);
  }
  return headers;
}

// A browser keeps at most this many cookies for one host (beyond it, it
// drops the least used down to 150): a session is set up to this many, the
// rest are left out and named.
const MAX_HOST_COOKIES = 180;
// Cookies set with one call; a batch the browser refuses is set again one
// cookie at a time, so that only the cookie it refuses is left out.
const COOKIE_BATCH = 50;

// The session of the page as sent: [{name, value, path, secure}]. Only the
// shape is checked here; what a browser cannot take is left out later
// (./credential_scope), not refused.
function cookiesOf(request) {
  const cookies = request.cookies;
  if (cookies === undefined || cookies === null) return [];
  if (!Array.isArray(cookies)) throw new ServiceError(400, "cookies must be a list");
  return cookies.map((cookie, i) => {
    const bad = () => new ServiceError(400, `cookie ${i + 1} must be {name, value, path, secure}: texts, and secure true or false`);
    if (!cookie || typeof cookie !== "object" || Array.isArray(cookie)) throw bad();
    const { name, value } = cookie;
    const path = cookie.path === undefined || cookie.path === null ? "/" : cookie.path;
    if (typeof name !== "string" || typeof value !== "string" || typeof path !== "string") throw bad();
    if (cookie.secure !== undefined && cookie.secure !== null && typeof cookie.secure !== "boolean") throw bad();
    return { name, value, path, secure: cookie.secure === true };
  });
}

const PROXY_SHAPE_TEXT = "proxy must be {scheme, host, port, username, password} or null";

// The crawl's proxy the page goes out through, in its structured form
// {scheme, host, port, username, password}, or null. A proxy given as a
// text is refused (never repeated: it may hold credentials).
function proxyOf(request) {
  const proxy = request.proxy;
  if (proxy === undefined || proxy === null) return null;
  if (typeof proxy !== "object" || Array.isArray(proxy)) throw new ServiceError(400, PROXY_SHAPE_TEXT);
  const { scheme, host, port } = proxy;
  const username = proxy.username === undefined ? null : proxy.username;
  const password = proxy.password === undefined ? null : proxy.password;
  if (typeof scheme !== "string" || typeof host !== "string" || !/^[^\s/?#@]+$/.test(host)) throw new ServiceError(400, PROXY_SHAPE_TEXT);
  if (!Number.isInteger(port) || port < 1 || port > 65535) throw new ServiceError(400, PROXY_SHAPE_TEXT);
  if ((username !== null && typeof username !== "string") || (password !== null && typeof password !== "string")) throw new ServiceError(400, PROXY_SHAPE_TEXT);
  if (scheme !== "http" && scheme !== "https") {
    const named = /^[a-z][a-z0-9+.-]*$/.test(scheme) ? `${scheme} proxies` : "Such proxies";
    throw new ServiceError(400, `proxy cannot be used: ${named} cannot be used for rendering`);
  }
  return { scheme, host, port, username, password };
}

// The crawl's custom headers go with each request the credential rule lets
// them go with (./credential_scope), judged by the request's own URL: the
// page, its sub-resources, its fetch() calls and every hop of a redirect.
// The page's own session pauses the requests for the origins they may go
// to, and adds them there; what it adds holds for that one request, not for
// a redirect's next hop, which is paused (or not) for its own URL. (A header
// added through Playwright's routing would follow a redirect to any host.)
// Other pages (popups, frames of another process) get no headers. Once per
// pooled page; its pool key holds the scope.
async function scopeHeaders(slot, scope) {
  if (slot.headerScope) return;
  slot.headerScope = true;
  const cdp = await sessionOf(slot);
  const added = Object.entries(scope.headers).map(([name, value]) => ({ name, value }));
  const names = new Set(added.map(({ name }) => name.toLowerCase()));
  cdp.on("Fetch.requestPaused", (event) => {
    const reply = { requestId: event.requestId };
    if (sends(scope.start, event.request.url, "header")) {
      const own = Object.entries(event.request.headers).filter(([name]) => !names.has(name.toLowerCase()));
      reply.headers = [...own.map(([name, value]) => ({ name, value })), ...added];
    }
    // A request the page has dropped meanwhile cannot be continued.
    cdp.send("Fetch.continueRequest", reply).catch(() => {});
  });
  // Every URL of such an origin, and nothing else ("*" and "?" are the
  // patterns' wildcards, escaped with "\\").
  const patterns = headerOrigins(scope.start).map((origin) => ({ urlPattern: `${origin.replace(/[*?\\]/g, "\\$&")}/*`, requestStage: "Request" }));
  await cdp.send("Fetch.enable", { patterns });
}

// Sets the session's cookies, each as the credential rule gives it for the
// page (host-only for the page's host); answers the cookies left out,
// [{name, reason}], each name once.
async function setSessionCookies(slot, start, url, cookies) {
  const leftOut = new Map();
  const leave = (name, reason) => {
    if (!leftOut.has(name)) leftOut.set(name, reason);
  };
  const kept = new Map(); // "name\npath" -> cookie
  for (const cookie of cookies) {
    const { set, reason } = sessionCookie(start, url, cookie);
    if (set === null) leave(cookie.name, reason);
    else if (kept.size >= MAX_HOST_COOKIES && !kept.has(`${set.name}\n${set.path}`))
      leave(set.name, `the browser keeps at most ${MAX_HOST_COOKIES} cookies for a host`);
    else kept.set(`${set.name}\n${set.path}`, { ...set, url });
  }
  const toSet = [...kept.values()];
  if (toSet.length > 0) {
    const cdp = await sessionOf(slot);
    for (let i = 0; i < toSet.length; i += COOKIE_BATCH) {
      const batch = toSet.slice(i, i + COOKIE_BATCH);
      const whole = await cdp.send("Network.setCookies", { cookies: batch }).then(
        () => true,
        () => false,
      );
      if (whole) continue;
      for (const cookie of batch) {
        const one = await cdp.send("Network.setCookie", cookie).then(
          (reply) => reply.success !== false,
          () => false,
        );
        if (!one) leave(cookie.name, "the browser refused it");
      }
    }
  }
  return [...leftOut].map(([name, reason]) => ({ name, reason }));
}

function pushLimited(list, text) {
  if (list.length < MAX_LISTED_ERRORS) list.push(String(text).slice(0, MAX_ERROR_CHARS));
}

// What a page reports during a render: its script errors (uncaught
// exceptions and console errors, in order) and the requests in flight, to
// wait for the network to go quiet. The listeners stay on a pooled page from
// its first render on and record only while a render has started them:
// adding and removing them for each render cost Playwright a subscription
// call each time.
function pageEvents(slot) {
  if (!slot.events) {
    const events = { errors: null, tracker: null };
    const change = (delta) => {
      const tracker = events.tracker;
      if (!tracker) return;
      tracker.inFlight = Math.max(0, tracker.inFlight + delta);
      tracker.lastChange = Date.now();
    };
    const { page } = slot;
    page.on("pageerror", (error) => {
      if (events.errors) pushLimited(events.errors, error.message);
    });
    page.on("console", (message) => {
      if (events.errors && message.type() === "error") pushLimited(events.errors, message.text());
    });
    page.on("request", () => change(1));
    page.on("requestfinished", () => change(-1));
    page.on("requestfailed", () => change(-1));
    slot.events = events;
  }
  return slot.events;
}

// Returns once no request has been in flight for NETWORK_QUIET_MS, or at
// `until`. While none is in flight it sleeps until the moment the period
// would end (a request that starts before then moves it on).
async function waitForQuietNetwork(tracker, until) {
  for (let now = Date.now(); now < until; now = Date.now()) {
    const quietAt = tracker.lastChange + NETWORK_QUIET_MS;
    if (tracker.inFlight === 0 && now >= quietAt) return;
    await sleep(tracker.inFlight === 0 ? Math.min(quietAt, until) - now : 20);
  }
}

// What a connection failure of our outbound proxy says about a navigation
// to `host`: the crawl's proxy's own fault in its words, else where the page
// led.
function failureText(host, { whose, text }) {
  if (whose === "proxy") return text;
  if (text === REFUSED_TEXT) return `the page leads to ${host}, a private, local or special-use address, which is not allowed`;
  if (text === UNRESOLVED_TEXT) return `the page leads to ${host}, a host name that could not be resolved`;
  return `the page leads to ${host}: ${text}`;
}

function navigationError(error, seconds, failure = null) {
  if (failure) return new ServiceError(502, `Navigation failed: ${failureText(failure.host, failure)}`);
  if (error && error.name === "TimeoutError") return new ServiceError(504, `Page did not load within ${seconds} seconds`);
  return new ServiceError(502, `Navigation failed: ${firstLine(error && error.message)}`);
}

// Notes where the page's navigation requests go (a redirect's target is a
// request of its own), so that a failed navigation can tell why our outbound
// proxy did not take it where it led.
function watchNavigations(page, keeper) {
  const since = Date.now();
  const requested = [];
  const onRequest = (request) => {
    if (request.isNavigationRequest()) requested.push(request.url());
  };
  page.on("request", onRequest);
  return {
    // {host, whose, text} of the first navigation our proxy failed, else
    // null.
    failure() {
      for (const url of requested) {
        const parsed = webUrl(url);
        if (parsed === null) continue;
        const port = parsed.port || (parsed.protocol === "https:" ? "443" : "80");
        const failure = keeper.failureSince(`${parsed.hostname}:${port}`, since);
        if (failure) return { host: parsed.hostname, ...failure };
      }
      return null;
    },
    stop: () => page.off("request", onRequest),
  };
}

async function screenshotDataUrl(page, deadline) {
  const png = await page.screenshot({ type: "png", timeout: Math.max(1, remaining(deadline)) });
  return `data:image/png;base64,${png.toString("base64")}`;
}

// The accessibility checker runs in a world of its own in the page's main
// document, out of reach of the page's own scripts, which cannot see,
// replace or break it. Each pooled page is given it once, in that world, as
// a function that is only defined (never run) in the top document of an
// http(s) page: the blank page between renders and frames cost nothing but
// a lookup of the compiled script, and the 550 kB no longer cross the
// DevTools pipe with every check. The check runs the function in the
// settled document, then the checker. A document whose world has no
// loader (one that opened before the page got it) gets the checker sent
// with the check instead.
const CHECKS_WORLD = "pellark-checks";
const AXE_LOADER_NAME = "__pellarkLoadChecker";
const AXE_LOADER = `if (window === window.top && /^https?:$/.test(location.protocol)) {
  Object.defineProperty(globalThis, ${JSON.stringify(AXE_LOADER_NAME)}, { value: function () {\n${AXE_SOURCE}\n} });
}`;
// Only what the findings are made of is computed: no selectors, ancestry,
// paths or element references for the elements found (only their count is
// read), and no frames: the checker is only in the top document, so a frame
// would never answer it, and nothing is posted to the page's frames.
const AXE_RUN = `(async () => {
  const result = await axe.run(document, {
    resultTypes: ['violations'],
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
    iframes: false,
    selectors: false,
    ancestry: false,
    xpath: false,
    elementRef: false,
  });
  return result.violations.map((v) => ({ help: v.help, count: v.nodes.length }));
})()`;
// The checker set up in its world through the loader (its top level, 10 to
// 30 ms of a render one at a time), done while the page's network goes
// quiet, time a render otherwise only waits; false when the world has no
// loader.
const AXE_LOAD = `typeof axe === 'object' || typeof ${AXE_LOADER_NAME} !== 'function' ? typeof axe === 'object' : (${AXE_LOADER_NAME}(), true)`;
// The run, loading the checker first when that was not done; else a marker
// to send it all.
const AXE_LOADED_RUN = `typeof axe !== 'object' && typeof ${AXE_LOADER_NAME} !== 'function' ? 'no loader' : (typeof axe === 'object' || ${AXE_LOADER_NAME}(), ${AXE_RUN})`;
// The checker and its run, sent as one evaluation.
const AXE_CHECK = `${AXE_SOURCE}\n;${AXE_RUN}`;

// Gives the page's documents from now on the checker's loader (once per
// pooled page).
async function prepareChecks(slot) {
  if (slot.checksLoader) return;
  const cdp = await sessionOf(slot);
  // A session's scripts for new documents run only while its Page domain is
  // on.
  await cdp.send("Page.enable");
  await cdp.send("Page.addScriptToEvaluateOnNewDocument", { source: AXE_LOADER, worldName: CHECKS_WORLD });
  slot.checksLoader = true;
}

// The checker's world in the page's main document (the world the loader ran
// in when there is one: a world is found again by its name).
async function checksWorld(slot) {
  const cdp = await sessionOf(slot);
  const { frameTree } = await cdp.send("Page.getFrameTree");
  const { executionContextId } = await cdp.send("Page.createIsolatedWorld", { frameId: frameTree.frame.id, worldName: CHECKS_WORLD });
  return { cdp, contextId: executionContextId };
}

// The document's markup as the page has made it (what Playwright's
// content() gives), read in the checker's world: the DOM is the page's, the
// serialiser ours. Playwright's own reading would compile its helper script
// in a world of its own in every document, measurably more per render.
const READ_HTML = `(() => {
  let html = document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '';
  if (document.documentElement) html += document.documentElement.outerHTML;
  return html;
})()`;

// The page's HTML, and the checker's world it was read in (for the check
// after it): in `known` (the world found while the network went quiet) when
// its document is still there, else in the world found now; through
// Playwright, and no world, when the document changed under the read (a
// script navigating it, whose new document Playwright waits for).
async function pageHtml(slot, known = null) {
  const read = async (world) => {
    const html = await evaluateIn(world.cdp, world.contextId, READ_HTML);
    if (typeof html !== "string") throw new Error("no markup");
    return { html, world };
  };
  try {
    if (known) return await read(known);
  } catch {
    // the document has gone: look its world up again
  }
  try {
    return await read(await checksWorld(slot));
  } catch {
    // read again below
  }
  return { html: await slot.page.content(), world: null };
}

// The checker's world of the page's document as it is now, with the checker
// set up there when its loader is; null when that fails (the document may
// be changing: the HTML read and the check look the world up again).
async function prepareWorld(slot, accessibility) {
  try {
    const world = await checksWorld(slot);
    if (accessibility) await evaluateIn(world.cdp, world.contextId, AXE_LOAD);
    return world;
  } catch {
    return null;
  }
}

// A script's exception in the page, as opposed to a failure of the protocol
// (such as a world whose document is gone).
class CheckFailed extends Error {}

async function evaluateIn(cdp, contextId, expression) {
  const reply = await cdp.send("Runtime.evaluate", { expression, contextId, awaitPromise: true, returnByValue: true });
  if (reply.exceptionDetails) throw new CheckFailed("the check failed");
  return reply.result.value;
}

// axe violations of the WCAG A and AA rules as short texts: "{help} ({n}
// element[s])". Nothing when the page does not let the check finish in time.
// `known` is the world of the HTML read when nothing ran in the page since:
// the check runs there, or in the world looked up again when that document
// has gone since.
async function accessibilityIssues(slot, deadline, known = null) {
  const check = async ({ cdp, contextId }) => {
    const value = await evaluateIn(cdp, contextId, AXE_LOADED_RUN);
    return value === "no loader" ? evaluateIn(cdp, contextId, AXE_CHECK) : value;
  };
  const run = (async () => {
    if (known) {
      try {
        return await check(known);
      } catch (error) {
        if (error instanceof CheckFailed) throw error;
      }
    }
    return check(await checksWorld(slot));
  })();
  try {
    const violations = await beforeDeadline(run, deadline, new Error("time"));
    return violations.map((v) => `${v.help} (${v.count} element${v.count === 1 ? "" : "s"})`);
  } catch {
    return [];
  }
}

// Runs the extraction script as the body of an asynchronous function in the
// page; its JSON-serialisable result, or null with the failure's text. What
// the script throws is caught in the page and told as the script's own error
// ("TypeError: …"); a failure outside it (a syntax error, a page that went
// away) is told without the name of the driver's call it came through.
async function runExtraction(page, script, deadline) {
  const body =
    `(async () => { try { return { value: await (async () => {\n${script}\n})() }; }` +
    ` catch (error) { let text; try { text = String(error); } catch { text = "the script threw"; } return { thrown: text }; } })()`;
  try {
    const outcome = await beforeDeadline(page.evaluate(body), deadline, new Error("the script did not finish in time"));
    if (outcome && typeof outcome.thrown === "string") return { result: null, error: firstLine(outcome.thrown) };
    const value = outcome ? outcome.value : undefined;
    return { result: value === undefined ? null : value, error: null };
  } catch (error) {
    return { result: null, error: firstLine(error && error.message).replace(DRIVER_CALL, "") };
  }
}

// The driver's own prefix on a failed call ("page.evaluate: ").
const DRIVER_CALL = /^[a-z][A-Za-z]*\.[a-z][A-Za-z]*: /;

function renderRequestOf(body) {
  if (!body || typeof body !== "object" || Array.isArray(body)) throw new ServiceError(400, "Expected a JSON object");
  requireHttpUrl(body.url, "url");
  if (body.userAgent !== undefined && body.userAgent !== null && typeof body.userAgent !== "string") throw new ServiceError(400, "userAgent must be a text");
  const seconds = secondsOf(body, 30, MAX_RENDER_SECONDS);
  const script = body.extractionScript;
  if (script !== undefined && script !== null && typeof script !== "string") throw new ServiceError(400, "extractionScript must be a text or null");
  if (body.startUrl !== undefined && body.startUrl !== null) requireHttpUrl(body.startUrl, "startUrl");
  return {
    url: body.url,
    // The site the crawl's credentials belong to (./credential_scope).
    start: typeof body.startUrl === "string" ? body.startUrl : body.url,
    userAgent: body.userAgent || undefined,
    seconds,
    headers: headersOf(body),
    cookies: cookiesOf(body),
    proxy: proxyOf(body),
    script: typeof script === "string" ? script : null,
    screenshot: body.screenshot === true,
    accessibility: body.accessibility !== false,
    viewport: viewportOf(body),
  };
}

// The URLs of the service itself: any scheme, any user part, one of the
// service's Host texts, then the path, query or nothing. Chromium hands
// requests over with the host in its canonical form (lowercase, IPv6 in
// brackets, IPv4 in dotted decimal), the form the Host texts have.
function serviceUrlPattern(hosts) {
  const names = [...hosts].map((host) => host.toLowerCase().replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(`^[a-z][a-z0-9+.-]*://(?:[^/?#@]*@)?(?:${names.join("|")})(?:[/?#]|$)`, "i");
}

// The pages we load never reach the service (it would refuse them anyway:
// they cannot hold its secret). The route stays with the context, so a warm
// page keeps it for every later render. A regular expression, not a
// function: Playwright matches it where the request arrives and lets every
// other request go on at once, where a function is asked about each
// request of every page (2 to 3 ms of the service's own CPU a render of the
// bench's pages).
function blockService(service, context) {
  if (service.hosts.size === 0) throw new ServiceError(503, "The renderer is not listening yet");
  return context.route(serviceUrlPattern(service.hosts), (route) => route.abort("blockedbyclient"));
}

async function withPage(service, deadline, contextOptions, work, kind = "batch") {
  const release = await service.limiter.acquire(deadline, kind);
  try {
    const opening = service.browser.newContext({ acceptDownloads: false, serviceWorkers: "block", ...contextOptions });
    let context;
    try {
      context = await beforeDeadline(opening, deadline, new ServiceError(504, "Renderer time limit passed while opening a browser context"));
    } catch (error) {
      // A context that opens after all is closed at once, not leaked.
      opening.then(
        (late) => late.close().catch(() => {}),
        () => {},
      );
      throw error;
    }
    try {
      await blockService(service, context);
      const page = await beforeDeadline(context.newPage(), deadline, new ServiceError(504, "Renderer time limit passed while opening a page"));
      return await work(page, context);
    } finally {
      await context.close().catch(() => {});
    }
  } finally {
    release();
  }
}

// Runs `work(slot, scope)` on a warm page of the pool for these context
// options; the page goes back to the pool only when the work succeeded.
// `scope` ({start, headers}) is where the headers may go; pages are shared
// only between renders of the same options and scope, which `work` is given
// (null without headers).
async function withPooledPage(service, deadline, contextOptions, work, kind = "batch", scope = null) {
  const release = await service.limiter.acquire(deadline, kind);
  try {
    const pool = service.browser.pool;
    const options = { acceptDownloads: false, serviceWorkers: "block", ...contextOptions };
    // The rule reads only the start's origin: renders of one crawl share it.
    const scoped = scope && Object.keys(scope.headers).length > 0 ? { start: webUrl(scope.start).origin, headers: scope.headers } : null;
    const prepare = (context) => blockService(service, context);
    const taking = pool.take(JSON.stringify([options, scoped]), options, prepare);
    let slot;
    try {
      slot = await beforeDeadline(taking, deadline, new ServiceError(504, "Renderer time limit passed while opening a browser context"));
    } catch (error) {
      // A page that opens after all is closed at once, not leaked.
      taking.then(
        (late) => pool.give(late, false),
        () => {},
      );
      throw error;
    }
    let reusable = false;
    try {
      const output = await work(slot, scoped);
      reusable = true;
      return output;
    } finally {
      await pool.give(slot, reusable);
    }
  } finally {
    release();
  }
}

// What a page opened to replace a retired one gets before its first render:
// the checker's loader, when the retired page had it.
async function readyLikeRetired(fresh, retired) {
  if (retired.checksLoader) await prepareChecks(fresh);
}

async function render(service, body, receivedAt = Date.now(), kind = "batch") {
  const request = renderRequestOf(body);
  const budgetMs = request.seconds * 1000;
  // Answer a little before the caller's own time-out (it sent the same).
  const deadline = receivedAt + Math.max(500, budgetMs - 250);
  // Time kept for the work after the page has loaded.
  const reserveMs = Math.min(2000, budgetMs * 0.3);
  const overdue = new ServiceError(504, `Rendering did not finish within ${request.seconds} seconds`);

  const contextOptions = { userAgent: request.userAgent, viewport: request.viewport };
  // Our proxy to the crawl's, lent for this render.
  let lent = null;
  if (request.proxy !== null) {
    lent = await service.browser.proxyFor(request.proxy);
    contextOptions.proxy = lent.proxy;
  }
  try {
    return await withPooledPage(
      service,
      deadline,
      contextOptions,
      async (slot, scope) => {
        if (request.accessibility) await beforeDeadline(prepareChecks(slot), deadline, overdue);
        if (scope) await beforeDeadline(scopeHeaders(slot, scope), deadline, overdue);
        const cookiesLeftOut = await beforeDeadline(setSessionCookies(slot, request.start, request.url, request.cookies), deadline, overdue);
        const events = pageEvents(slot);
        const javascriptErrors = [];
        const tracker = { inFlight: 0, lastChange: Date.now() };
        Object.assign(events, { errors: javascriptErrors, tracker });
        try {
          return { ...(await renderIn(service, slot, request, deadline, reserveMs, overdue, tracker, javascriptErrors)), cookiesLeftOut };
        } finally {
          Object.assign(events, { errors: null, tracker: null });
        }
      },
      kind,
      { start: request.start, headers: request.headers },
    );
  } finally {
    if (lent) lent.release();
  }
}

async function renderIn(service, slot, request, deadline, reserveMs, overdue, tracker, javascriptErrors) {
  const { page } = slot;
  let response;
  const navigations = watchNavigations(page, service.browser);
  try {
    response = await page.goto(request.url, {
      waitUntil: "domcontentloaded",
      timeout: Math.max(1, remaining(deadline)),
    });
  } catch (error) {
    throw navigationError(error, request.seconds, navigations.failure());
  } finally {
    navigations.stop();
  }
  const settleUntil = Math.min(deadline - reserveMs, Date.now() + NETWORK_SETTLE_LIMIT_MS);
  await page.waitForLoadState("load", { timeout: Math.max(1, settleUntil - Date.now()) }).catch(() => {});
  const preparing = prepareWorld(slot, request.accessibility);
  await waitForQuietNetwork(tracker, settleUntil);

  const known = await beforeDeadline(preparing, deadline, overdue).catch(() => null);
  const { html, world } = await beforeDeadline(pageHtml(slot, known), deadline, overdue);
  const output = {
    html,
    finalUrl: page.url(),
    status: response ? response.status() : 200,
    javascriptErrors,
    accessibilityIssues: [],
    extractionResult: null,
  };
  if (request.script !== null) {
    const extraction = await runExtraction(page, request.script, deadline);
    output.extractionResult = extraction.result;
    if (extraction.error) output.extractionError = extraction.error;
  }
  // An extraction script may have navigated the page: its world is looked up
  // again then.
  if (request.accessibility) output.accessibilityIssues = await accessibilityIssues(slot, deadline, request.script === null ? world : null);
  if (request.screenshot) output.screenshotDataUrl = await beforeDeadline(screenshotDataUrl(page, deadline), deadline, overdue);
  // A copy: the list stops growing when the render stops recording.
  output.javascriptErrors = javascriptErrors.slice();
  return output;
}

function actionsOf(actions) {
  if (!Array.isArray(actions)) throw new ServiceError(400, "actions must be a JSON array");
  if (actions.length > MAX_ACTIONS) throw new ServiceError(400, `A session may contain at most ${MAX_ACTIONS} actions`);
  return actions.map((action, i) => {
    const n = i + 1;
    const bad = (what) => new ServiceError(400, `Action ${n}: ${what}`);
    if (!action || typeof action !== "object" || Array.isArray(action)) throw bad("expected an object");
    if (!ACTION_TYPES.includes(action.type)) throw bad(`unsupported type ${JSON.stringify(action.type)}`);
    const text = (key) => {
      if (typeof action[key] !== "string" || action[key] === "") throw bad(`${key} must be a non-empty text`);
      return action[key];
    };
    switch (action.type) {
      case "fill":
        return { type: "fill", selector: text("selector"), value: action.value === undefined ? "" : String(action.value) };
      case "click":
      case "waitFor":
        return { type: action.type, selector: text("selector") };
      case "press":
        return { type: "press", selector: text("selector"), key: text("key") };
      case "navigate":
        if (!isHttpUrl(action.url)) throw bad("url must be an absolute http or https URL");
        return { type: "navigate", url: action.url };
      default: {
        const ms = Number(action.ms);
        if (!Number.isFinite(ms) || ms < 0) throw bad("ms must be a number of milliseconds");
        return { type: "wait", ms };
      }
    }
  });
}

async function runAction(page, action, deadline) {
  const timeout = Math.max(1, Math.min(ACTION_LIMIT_MS, remaining(deadline)));
  switch (action.type) {
    case "fill":
      return page.fill(action.selector, action.value, { timeout });
    case "click":
      return page.click(action.selector, { timeout });
    case "waitFor":
      return page.waitForSelector(action.selector, { state: "visible", timeout });
    case "press":
      return page.press(action.selector, action.key, { timeout });
    case "navigate":
      return page.goto(action.url, { waitUntil: "load", timeout });
    default:
      return sleep(Math.min(action.ms, remaining(deadline)));
  }
}

async function captureSession(service, body, receivedAt = Date.now()) {
  if (!body || typeof body !== "object" || Array.isArray(body)) throw new ServiceError(400, "Expected a JSON object");
  requireHttpUrl(body.url, "url");
  const actions = actionsOf(body.actions);
  const seconds = secondsOf(body, SESSION_SECONDS, SESSION_SECONDS);
  const deadline = receivedAt + seconds * 1000;

  return withPage(
    service,
    deadline,
    { viewport: DEFAULT_VIEWPORT },
    async (page, context) => {
      const navigations = watchNavigations(page, service.browser);
      try {
        await page.goto(body.url, { waitUntil: "load", timeout: Math.max(1, remaining(deadline)) });
      } catch (error) {
        throw navigationError(error, seconds, navigations.failure());
      } finally {
        navigations.stop();
      }
      for (let i = 0; i < actions.length; i += 1) {
        const action = actions[i];
        try {
          await runAction(page, action, deadline);
        } catch (error) {
          const target = action.selector || action.url;
          const label = target ? `${action.type} ${target}` : action.type;
          throw new ServiceError(422, `Action ${i + 1} (${label}) failed: ${firstLine(error && error.message)}`);
        }
        // A click or a key press may have started a navigation.
        await page.waitForLoadState("load", { timeout: Math.max(1, Math.min(ACTION_LIMIT_MS, remaining(deadline))) }).catch(() => {});
        if (remaining(deadline) === 0) throw new ServiceError(504, `Session did not finish within ${seconds} seconds`);
      }
      const cookies = (await context.cookies()).map((c) => ({ domain: c.domain, name: c.name, value: c.value, path: c.path }));
      return {
        finalUrl: page.url(),
        cookies,
        screenshotDataUrl: await screenshotDataUrl(page, deadline),
      };
    },
    "interactive",
  );
}

module.exports = { render, captureSession, readyLikeRetired, serviceUrlPattern, proxyOf, DEFAULT_VIEWPORT };
