// One Chromium kept warm for every request, launched again when it dies, and
// the warm pages renders reuse (how many pages work at once is bounded by
// ./limiter).
// Chromium sends every request through the service's outbound proxy
// (./outbound_proxy), which refuses private destinations at connect time.
// A render that must go out through a proxy of its own (the crawl's) gets a
// context whose requests go to another outbound proxy of ours, one for each
// such upstream while renders use it, which applies the core's rule for
// proxied destinations and passes everything on upstream; it closes, with
// the warm pages that go through it, once no render has used it for
// UPSTREAM_IDLE_MS. Each of our proxies serves only this browser: it asks
// for proxy credentials of its own that only the browser is given.
// When Chromium cannot start, its own reason (what it wrote to its standard
// error) is told in the failure and written to the service's log.
"use strict";

const fs = require("node:fs");
const { chromium } = require("playwright-core");
const { ServiceError } = require("./errors");
const { startOutboundProxy, OutboundProxy, newAccess } = require("./outbound_proxy");

function refusalLog(target, reason) {
  process.stderr.write(`renderer: no connection to ${target}: ${reason}\n`);
}

const LAUNCH_TIME_LIMIT_MS = 30000;
// How long an outbound proxy for an upstream proxy stays open after its last
// render: a crawl's next render through the same proxy comes well within it
// and finds the proxy and its warm pages; after the crawl it closes.
const UPSTREAM_IDLE_MS = 3000;
const MAX_REASON_CHARS = 500;

// Chromium's headless shell when it is installed, else the browser itself.
// The shell is made for this: no browser windows and none of the browser's
// own pages (the full browser's headless mode keeps a window per page, whose
// toolbar pages load and redraw even while the page waits in the pool).
const HEADLESS_SHELL = "/usr/bin/chromium-headless-shell";
function defaultChromium() {
  return fs.existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : "/usr/bin/chromium";
}

// The features Playwright turns off (it passes them as one
// --disable-features; Chromium takes the last such switch only, so this list,
// passed after it, must hold all of them), and ours:
// - RenderDocument: with it, every navigation of a page (the render, then
//   about:blank) opens its document in a new frame of the renderer, with a
//   compositor of its own that paints and rasters the page from nothing, and
//   the DevTools agents attached anew, each given the page's scripts for new
//   documents again (the accessibility checker's loader, ~650 kB). That was
//   about 40 % of the CPU of a render. Without it a warm page keeps its
//   frame; every document still gets a fresh window and script world.
const PLAYWRIGHT_DISABLED_FEATURES = [
  "AvoidUnnecessaryBeforeUnloadCheckSync",
  "DestroyProfileOnBrowserClose",
  "HttpsUpgrades",
  "HttpsFirstBalancedModeAutoEnable",
  "LensOverlay",
  "MediaRouter",
  "PaintHolding",
  "SuppressFullscreenFromUnfocusedView",
  "ThirdPartyStoragePartitioning",
  "AvoidCorsURLLoaderRestartOnRedirect",
  "TcpPortRandomizationWin",
  "OptimizationHints",
  "NetworkTimeServiceQuerying",
  "AimEnabled",
  "PreconnectToSearch",
  "msForceBrowserSignIn",
  "msEdgeUpdateLaunchServicesPreferredVersion",
];
const DISABLED_FEATURES = [...PLAYWRIGHT_DISABLED_FEATURES, "RenderDocument"];

function chromiumArgs(proxy) {
  return [
    ...proxy.playwrightLaunch().args,
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    // A page left for the next render must not stay alive in the history
    // (a later page could go back into it). A switch of its own: a second
    // --disable-features can replace the list Playwright passes.
    "--disable-back-forward-cache",
    `--disable-features=${DISABLED_FEATURES.join(",")}`,
    // A function is optimised only after ten times the calls it takes by
    // default. What the optimising compilers make is kept per document (with
    // the type feedback it is made from), so in a page that lives for one
    // render they compiled the same hot functions of the accessibility
    // checker again in every document: about a sixth of the CPU of a render,
    // for runs of tens of milliseconds. A page's own long-running script
    // reaches these counts within its first milliseconds and is optimised as
    // before: a 1.5 s loop ran as fast as with the defaults, where turning
    // the optimising compilers off made it four times slower.
    "--js-flags=--invocation-count-for-maglev=4000 --invocation-count-for-turbofan=30000",
  ];
}

// Chromium's own reason for not starting, from the lines it wrote to its
// standard error (Playwright's failure lists them as "[pid=N][err] …"): its
// first fatal or error line without Chromium's log prefix, else its first
// line; null when it wrote none.
function chromiumReason(message) {
  const lines = [];
  for (const line of String(message || "")
    .replace(/\x1b\[[0-9;]*m/g, "")
    .split("\n")) {
    const match = /\[pid=\d+\]\[err\] (.*)$/.exec(line);
    if (match && match[1].trim() !== "") lines.push(match[1].trim());
  }
  if (lines.length === 0) return null;
  const logged = /^\[[^\]]*:(FATAL|ERROR):[^\]]*\]\s*(.*)$/;
  const fatal = lines.find((line) => logged.test(line));
  const reason = fatal ? logged.exec(fatal)[2] : lines[0];
  return reason.length > MAX_REASON_CHARS ? `${reason.slice(0, MAX_REASON_CHARS)}…` : reason;
}

class BrowserKeeper {
  // `ready` is the page pool's (see PagePool).
  constructor({ executablePath, ready = null }) {
    this.executablePath = executablePath;
    this.pool = new PagePool(this, { ready });
    this.browser = null;
    this.launching = null;
    this.closed = false;
    this.proxy = null;
    // Upstream proxy (its JSON) -> {proxy: Promise<OutboundProxy>, started,
    // renders, idle}.
    this.upstreams = new Map();
    // Loopback ports of this process the browser must never reach, even
    // while private destinations are allowed (the service's own port).
    this.protectedPorts = [];
  }

  // Why a connection to "host:port" through one of our proxies failed at
  // `since` or later ({whose, text}, see OutboundProxy), else null.
  failureSince(target, since) {
    const proxies = [this.proxy, ...[...this.upstreams.values()].map((entry) => entry.started)];
    for (const proxy of proxies) {
      const failure = proxy ? proxy.failureSince(target, since) : null;
      if (failure) return failure;
    }
    return null;
  }

  // Our outbound proxy that passes requests on to `upstream` ({scheme,
  // host, port, username, password}), started on first use:
  // {proxy: {server, username, password}, for a context's proxy option, and
  // release()}, called when the render is done with it.
  async proxyFor(upstream) {
    if (this.closed) throw new ServiceError(503, "Renderer is shutting down");
    const key = JSON.stringify(upstream);
    let entry = this.upstreams.get(key);
    if (!entry) {
      const proxy = new OutboundProxy({ upstream, access: newAccess(), onRefused: refusalLog });
      for (const port of this.protectedPorts) proxy.protect(port);
      entry = { started: null, renders: 0, idle: null };
      entry.proxy = proxy.listen("127.0.0.1").then((running) => {
        entry.started = running;
        return running;
      });
      this.upstreams.set(key, entry);
    }
    entry.renders += 1;
    clearTimeout(entry.idle);
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      entry.renders -= 1;
      if (entry.renders === 0) entry.idle = setTimeout(() => this.closeUpstream(key, entry), UPSTREAM_IDLE_MS);
    };
    try {
      const running = await entry.proxy;
      if (this.closed) throw new ServiceError(503, "Renderer is shutting down");
      return { proxy: running.playwrightProxy, release };
    } catch (error) {
      release();
      throw error;
    }
  }

  // Closes an outbound proxy no render uses, and the warm pages that went
  // through it.
  closeUpstream(key, entry) {
    if (this.upstreams.get(key) !== entry || entry.renders > 0) return;
    this.upstreams.delete(key);
    entry.proxy
      .then(async (running) => {
        await this.pool.dropWhere((slot) => slot.contextOptions.proxy && slot.contextOptions.proxy.server === running.url);
        await running.close();
      })
      .catch(() => {});
  }

  // Keeps the browser away from `port` on this machine whatever the
  // environment says.
  protectPort(port) {
    this.protectedPorts.push(port);
    if (this.proxy) this.proxy.protect(port);
    for (const entry of this.upstreams.values()) entry.proxy.then((running) => running.protect(port)).catch(() => {});
  }

  // The outbound proxy, started with the first launch and kept for later
  // ones.
  async outboundProxy() {
    if (!this.proxy) {
      const proxy = await startOutboundProxy({ onRefused: refusalLog, access: newAccess() });
      for (const port of this.protectedPorts) proxy.protect(port);
      if (this.closed) {
        await proxy.close();
        throw new ServiceError(503, "Renderer is shutting down");
      }
      this.proxy = proxy;
    }
    return this.proxy;
  }

  // The running browser, launching one when there is none (one launch at a
  // time; callers during a launch share it).
  async get() {
    if (this.closed) throw new ServiceError(503, "Renderer is shutting down");
    if (this.browser && this.browser.isConnected()) return this.browser;
    if (!this.launching) {
      this.launching = this.launch().finally(() => {
        this.launching = null;
      });
    }
    return this.launching;
  }

  async launch() {
    let browser;
    const proxy = await this.outboundProxy();
    try {
      browser = await chromium.launch({
        executablePath: this.executablePath,
        headless: true,
        // The sandbox cannot run as root; everyone else keeps it.
        chromiumSandbox: typeof process.getuid === "function" && process.getuid() !== 0,
        proxy: proxy.playwrightLaunch().proxy,
        args: chromiumArgs(proxy),
        timeout: LAUNCH_TIME_LIMIT_MS,
        handleSIGINT: false,
        handleSIGTERM: false,
        handleSIGHUP: false,
      });
    } catch (error) {
      const text = `Chromium cannot start: ${chromiumReason(error.message) || firstLine(error.message)}`;
      process.stderr.write(`renderer: ${text}\n`);
      throw new ServiceError(503, text);
    }
    browser.on("disconnected", () => {
      if (this.browser === browser) this.browser = null;
      this.pool.forget(browser);
    });
    if (this.closed) {
      await browser.close().catch(() => {});
      throw new ServiceError(503, "Renderer is shutting down");
    }
    this.browser = browser;
    return browser;
  }

  // A fresh context of the running browser; it must be closed by the caller.
  async newContext(options) {
    const browser = await this.get();
    try {
      return await browser.newContext(options);
    } catch (error) {
      // The browser died between the check and the call: one more try on a
      // new one.
      if (browser.isConnected()) throw error;
      return (await this.get()).newContext(options);
    }
  }

  async close() {
    this.closed = true;
    await this.pool.clear();
    const browser = this.browser || (this.launching && (await this.launching.catch(() => null)));
    this.browser = null;
    if (browser) await browser.close().catch(() => {});
    if (this.proxy) await this.proxy.close();
    const upstreams = [...this.upstreams.values()];
    this.upstreams.clear();
    for (const entry of upstreams) clearTimeout(entry.idle);
    await Promise.all(upstreams.map((entry) => entry.proxy.then((running) => running.close()).catch(() => {})));
  }
}

// How long emptying a page for its next render may take before the page is
// closed instead.
const RESET_LIMIT_MS = 5000;
// A warm page is closed after this many renders, and the pool keeps at most
// this many idle. The documents of earlier renders are garbage in the page's
// renderer, but nothing in an idle headless page collects them soon: left to
// itself a warm page's renderer grows by about 1 MB a render. A page retired
// takes its renderer process with it; the next page starts a fresh one and
// compiles the checker again: about 1 CPU-s at one render at a time, more at
// eight (a full collection of the page's heap, which kept memory as flat,
// cost as much and also dropped the compiled checker). Retiring after 80
// renders instead of 40 took about a sixth off the CPU of a render over the
// 1,000 pages of a site, for 150 to 300 MB more at the peak of eight pages
// at once; memory still stays flat (measured over 2,000 renders).
const MAX_USES = 80;
const MAX_IDLE = 8;

// Warm pages for renders: a page (each in a context of its own) is kept after
// a render and given to a later render with the same context options, after
// everything the last one left is gone: its document (the page is navigated
// to about:blank and its history emptied), the context's cookies, the
// storage of every origin it loaded (local and session storage, IndexedDB,
// caches, file systems) and the HTTP cache. Renders with other options never
// share a context. A page whose render failed, opened a frame of another
// origin or a second page, or whose emptying fails is closed, not kept.
//
// A retired page is replaced by a fresh one for the same options while the
// renders go on: opening a context and its page took 0.7 s at concurrency 8,
// which a render otherwise waited for every 80 renders of each page. A render
// that finds no idle page takes the replacement being opened for its
// options, if there is one, rather than opening another.
class PagePool {
  // `ready(fresh, retired)`, when given, is called on a page opened to
  // replace a retired one, before any render gets it (to give it what the
  // retired page was given). A page is retired after `maxUses` renders.
  constructor(keeper, { ready = null, maxUses = MAX_USES } = {}) {
    this.keeper = keeper;
    this.ready = ready;
    this.maxUses = maxUses;
    this.idle = [];
    this.busy = new Set();
    // Replacements being opened: {key, slot: Promise, claimed}.
    this.replacements = [];
    // Work going on after the render it came from (opening a replacement,
    // closing a page), and what waits for none to be.
    this.pending = new Set();
    this.settledWaiters = [];
  }

  // A page for `key`, from the pool or in a fresh context; `give` it back.
  // `prepare(context)` runs on a fresh context before its page opens (routes
  // set there stay with the context for every later render).
  async take(key, contextOptions, prepare = null) {
    const i = this.idle.findIndex((slot) => slot.key === key);
    if (i >= 0) {
      const [slot] = this.idle.splice(i, 1);
      if (slot.context.browser() && slot.context.browser().isConnected()) {
        this.busy.add(slot);
        return slot;
      }
    }
    const coming = this.replacements.find((entry) => entry.key === key && !entry.claimed);
    let slot = null;
    if (coming) {
      coming.claimed = true;
      slot = await coming.slot.catch(() => null);
    }
    if (!slot) slot = await this.open(key, contextOptions, prepare);
    this.busy.add(slot);
    return slot;
  }

  async open(key, contextOptions, prepare) {
    const context = await this.keeper.newContext(contextOptions);
    let page;
    try {
      if (prepare) await prepare(context);
      page = await context.newPage();
    } catch (error) {
      await context.close().catch(() => {});
      throw error;
    }
    const slot = { key, contextOptions, prepare, context, page, cdp: null, checksLoader: false, uses: 0, origins: new Set(), foreign: false };
    context.on("request", (request) => {
      const origin = originOf(request.url());
      if (origin) slot.origins.add(origin);
    });
    // A frame of another origin keeps its storage apart, under a key of both
    // origins, and a second page has storage of its own: a render that had
    // either does not leave its page for another.
    context.on("page", (other) => {
      if (other !== page) slot.foreign = true;
    });
    page.on("framenavigated", (frame) => {
      if (frame === page.mainFrame()) return;
      const origin = originOf(frame.url());
      if (origin && origin !== originOf(page.url())) slot.foreign = true;
    });
    return slot;
  }

  // Keeps the page for a later render when `reusable`, else closes it (in
  // the background: nothing uses it any more). A page retired for its uses
  // is replaced by a fresh one.
  async give(slot, reusable) {
    slot.uses += 1;
    const usable = reusable && !slot.foreign && !this.keeper.closed;
    if (usable && slot.uses >= this.maxUses) this.replace(slot);
    let keep = usable && slot.uses < this.maxUses;
    if (keep)
      keep = await this.empty(slot).then(
        () => true,
        () => false,
      );
    this.busy.delete(slot);
    if (!keep || this.keeper.closed) {
      this.track(slot.context.close().catch(() => {}));
      return;
    }
    this.makeIdle(slot);
  }

  // Opens a page with the options of `retired`, for the render that claims
  // it first, or else to wait idle.
  replace(retired) {
    const entry = { key: retired.key, claimed: false };
    entry.slot = (async () => {
      const fresh = await this.open(retired.key, retired.contextOptions, retired.prepare);
      try {
        if (this.ready) await this.ready(fresh, retired);
        if (this.keeper.closed) throw new Error("closed");
      } catch (error) {
        await fresh.context.close().catch(() => {});
        throw error;
      }
      return fresh;
    })();
    this.replacements.push(entry);
    const done = () => this.replacements.splice(this.replacements.indexOf(entry), 1);
    this.track(
      entry.slot.then(
        (fresh) => {
          done();
          if (!entry.claimed) this.makeIdle(fresh);
        },
        () => done(),
      ),
    );
  }

  // Adds a page to the idle ones; the longest idle beyond MAX_IDLE close.
  makeIdle(slot) {
    this.idle.push(slot);
    while (this.idle.length > MAX_IDLE)
      this.track(
        this.idle
          .shift()
          .context.close()
          .catch(() => {}),
      );
  }

  // Counts `work` (which never rejects) as pending until it ends.
  track(work) {
    const entry = work.finally(() => {
      this.pending.delete(entry);
      if (this.pending.size === 0) for (const resolve of this.settledWaiters.splice(0)) resolve();
    });
    this.pending.add(entry);
    return entry;
  }

  // Resolves when nothing goes on in the background.
  settled() {
    if (this.pending.size === 0) return Promise.resolve();
    return new Promise((resolve) => this.settledWaiters.push(resolve));
  }

  // Leaves nothing of the last render in the page or its context; rejects
  // when something cannot be verified as gone.
  async empty(slot) {
    const work = async () => {
      const { page, context } = slot;
      const cdp = await sessionOf(slot);
      await page.goto("about:blank", { timeout: RESET_LIMIT_MS });
      // The blank page is ours: its name is the only thing it carries over.
      // (Through the page's own session: Playwright's evaluation would first
      // compile its helper script in the blank document.)
      // The rest is independent of each other: sent at once, then checked.
      const origins = [...slot.origins];
      slot.origins.clear();
      const [cleared] = await Promise.all([
        cdp.send("Runtime.evaluate", { expression: 'window.name = ""; window.name', returnByValue: true }),
        cdp.send("Page.resetNavigationHistory"),
        context.clearCookies(),
        ...origins.map((origin) => cdp.send("Storage.clearDataForOrigin", { origin, storageTypes: "all" })),
        cdp.send("Network.clearBrowserCache"),
        context.clearPermissions(),
      ]);
      if (cleared.exceptionDetails || cleared.result.value !== "") throw new Error("window name not cleared");
      const [cookies, history] = await Promise.all([context.cookies(), cdp.send("Page.getNavigationHistory")]);
      if (page.url() !== "about:blank" || cookies.length > 0 || page.frames().length !== 1) throw new Error("page not empty");
      if (history.entries.length !== 1) throw new Error("history not empty");
    };
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error("emptying the page took too long")), RESET_LIMIT_MS);
    });
    try {
      await Promise.race([work(), limit]);
    } finally {
      clearTimeout(timer);
    }
  }

  // Drops the idle pages of a browser that has gone.
  forget(browser) {
    this.idle = this.idle.filter((slot) => slot.context.browser() !== browser);
  }

  // Idle pages: what /health counts as open contexts when nothing renders.
  get idleCount() {
    return this.idle.length;
  }

  async clear() {
    const slots = this.idle.splice(0);
    await Promise.all(slots.map((slot) => slot.context.close().catch(() => {})));
  }

  // Closes the idle pages `which(slot)` picks.
  async dropWhere(which) {
    const dropped = this.idle.filter(which);
    this.idle = this.idle.filter((slot) => !which(slot));
    await Promise.all(dropped.map((slot) => slot.context.close().catch(() => {})));
  }
}

// The page's own DevTools session, opened once.
async function sessionOf(slot) {
  if (!slot.cdp) slot.cdp = await slot.context.newCDPSession(slot.page);
  return slot.cdp;
}

function originOf(url) {
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return null;
    return parsed.origin;
  } catch {
    return null;
  }
}

function firstLine(text) {
  return String(text || "").split("\n")[0];
}

module.exports = { BrowserKeeper, PagePool, defaultChromium, firstLine, sessionOf, chromiumReason };
