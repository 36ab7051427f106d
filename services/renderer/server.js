#!/usr/bin/env node
// Pellark's local renderer: a headless-browser service on the loopback
// interface that the core calls with JSON over HTTP.
//
//   POST /challenge        {nonce}: proves the service holds the shared secret
//   GET  /health           200 once Chromium runs (launched on demand); 503
//                          with Chromium's own reason when it cannot start
//   POST /render           {url, startUrl, userAgent, timeout, headers, extractionScript,
//                           screenshot, cookies: [{name, value, path, secure}], proxy}
//                          startUrl: where the crawl started, the site its
//                          credentials belong to (unset: the page's URL);
//                          headers go with each request lib/credential_scope.js
//                          lets them go with, every redirect hop judged alike;
//                          cookies are set host-only for the page with the
//                          attributes that rule gives, and those left out are
//                          named in the answer's cookiesLeftOut [{name, reason}];
//                          proxy: {scheme: "http" | "https", host, port,
//                          username, password} or null, the crawl's proxy the
//                          page and all it loads go through
//   POST /capture-session  {url, actions}
//   POST /resolve-pac      {script, url}
//
// Only the core may call it: lib/access.js says how callers are told apart
// from web pages. "X-Pellark-Priority: interactive" marks a call a person
// waits on; crawl renders never take the last browser slot from those.
//
// Every failure is answered with a non-2xx status and a plain-text reason
// that says whose fault it is (the page's destination or the crawl's proxy).
// Usage: node server.js [--host 127.0.0.1] [--port 18081] [--concurrency N]
// (N pages at once; by default one a core, at most 8, plus one)
// (also PELLARK_RENDERER_HOST, PELLARK_RENDERER_PORT, PELLARK_RENDERER_CONCURRENCY,
// PELLARK_CHROMIUM; the default is Chromium's headless shell when installed,
// else /usr/bin/chromium). The secret shared with the core comes only from
// PELLARK_RENDERER_SECRET, which is taken out of the environment at start so
// that no child process (Chromium, PAC evaluation) inherits it. Port 0 picks a
// free port; the first line written to standard output is
// "listening on http://{host}:{port}".
"use strict";

const http = require("node:http");
const os = require("node:os");
const net = require("node:net");
const { BrowserKeeper, defaultChromium } = require("./lib/browser");
const { Limiter } = require("./lib/limiter");
const { checkSecret, serviceHosts, admit, answerChallenge } = require("./lib/access");
const { render, captureSession, readyLikeRetired } = require("./lib/pages");
const { evaluatePac } = require("./lib/pac");
const { ServiceError } = require("./lib/errors");

const MAX_BODY_BYTES = 2 * 1024 * 1024;
const MAX_PAC_SCRIPT_BYTES = 1024 * 1024;
const PAC_WAIT_LIMIT_MS = 30000;

function parseArgs(argv, env) {
  const options = {
    host: env.PELLARK_RENDERER_HOST || "127.0.0.1",
    port: env.PELLARK_RENDERER_PORT !== undefined ? Number(env.PELLARK_RENDERER_PORT) : 18081,
    concurrency: Number(env.PELLARK_RENDERER_CONCURRENCY) || defaultConcurrency(),
    maxQueued: 256,
    chromium: env.PELLARK_CHROMIUM || defaultChromium(),
    secret: env.PELLARK_RENDERER_SECRET,
  };
  for (let i = 0; i < argv.length; i += 1) {
    const [key, inline] = argv[i].split("=", 2);
    const value = () => (inline !== undefined ? inline : argv[++i]);
    if (key === "--host") options.host = value();
    else if (key === "--port") options.port = Number(value());
    else if (key === "--concurrency") options.concurrency = Number(value());
    else if (key === "--max-queued") options.maxQueued = Number(value());
    else if (key === "--chromium") options.chromium = value();
    else throw new Error(`unknown option ${argv[i]}`);
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error("--port must be 0 to 65535");
  if (!Number.isInteger(options.concurrency) || options.concurrency < 1) throw new Error("--concurrency must be at least 1");
  if (!isLoopback(options.host)) throw new Error(`the renderer listens on loopback addresses only, not ${options.host}`);
  checkSecret(options.secret);
  return options;
}

// How many pages render at once unless told: one a core, at most 8 (a crawl
// renders on at most 8 threads), and one more, the slot crawl renders leave
// to calls a person waits on (lib/limiter.js). With one fewer, a crawl on 8
// threads always had one render waiting for a slot: 15 to 18 pages/s against
// 17 to 22 with the one more (interleaved, at a load of 13).
function defaultConcurrency() {
  return Math.max(2, Math.min(8, os.availableParallelism())) + 1;
}

function isLoopback(host) {
  if (host === "localhost") return true;
  if (net.isIPv4(host)) return host.startsWith("127.");
  return host === "::1";
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers["content-length"]);
    if (declared > MAX_BODY_BYTES) {
      reject(new ServiceError(413, `Request body exceeds ${MAX_BODY_BYTES} bytes`));
      return;
    }
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new ServiceError(413, `Request body exceeds ${MAX_BODY_BYTES} bytes`));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

async function readJson(req) {
  const text = await readBody(req);
  try {
    return JSON.parse(text);
  } catch {
    throw new ServiceError(400, "Request body is not valid JSON");
  }
}

function send(res, status, body, type, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  const data = Buffer.from(body, "utf8");
  res.writeHead(status, { ...headers, "Content-Type": type, "Content-Length": data.length, "Cache-Control": "no-store" });
  res.end(data);
}

function sendJson(res, value) {
  send(res, 200, JSON.stringify(value), "application/json; charset=utf-8");
}

function sendError(res, error) {
  const status = error instanceof ServiceError ? error.status : 500;
  const text = error instanceof ServiceError ? error.message : `Renderer failed: ${String(error && error.message).split("\n")[0]}`;
  send(res, status, text, "text/plain; charset=utf-8", error instanceof ServiceError ? error.headers : {});
}

async function resolvePac(service, body, kind) {
  if (!body || typeof body !== "object") throw new ServiceError(400, "Expected a JSON object");
  if (typeof body.script !== "string" || body.script.trim() === "") throw new ServiceError(400, "script must be a non-blank text");
  if (Buffer.byteLength(body.script, "utf8") > MAX_PAC_SCRIPT_BYTES) throw new ServiceError(413, `script exceeds ${MAX_PAC_SCRIPT_BYTES} bytes`);
  if (typeof body.url !== "string") throw new ServiceError(400, "url must be a text");
  const release = await service.pacLimiter.acquire(Date.now() + PAC_WAIT_LIMIT_MS, kind);
  try {
    return { result: await evaluatePac(body.script, body.url) };
  } finally {
    release();
  }
}

function createService(options) {
  return {
    browser: new BrowserKeeper({ executablePath: options.chromium, ready: readyLikeRetired }),
    limiter: new Limiter(options.concurrency, options.maxQueued),
    pacLimiter: new Limiter(Math.max(2, options.concurrency), options.maxQueued),
    secret: checkSecret(options.secret),
    // The Host texts naming the service, known once it listens; pages the
    // browser loads are never let through to them either.
    hosts: new Set(),
  };
}

// "interactive" when the caller marked the call as one a person waits on.
function kindOf(req) {
  return String(req.headers["x-pellark-priority"] || "").toLowerCase() === "interactive" ? "interactive" : "batch";
}

function handler(service) {
  const routes = {
    "POST /challenge": (body, at, req) => answerChallenge(req, body, service.secret),
    "POST /render": (body, at, req) => render(service, body, at, kindOf(req)),
    "POST /capture-session": (body, at) => captureSession(service, body, at),
    "POST /resolve-pac": (body, at, req) => resolvePac(service, body, kindOf(req)),
  };
  return async (req, res) => {
    const receivedAt = Date.now();
    // "http://host:port/" as the renderer base gives "//resolve-pac".
    const path = req.url.split("?")[0].replace(/\/{2,}/g, "/");
    try {
      admit(req, path, service);
      if (path === "/health") {
        if (req.method !== "GET" && req.method !== "HEAD") throw new ServiceError(405, "Use GET");
        const browser = await service.browser.get();
        // Open contexts and waiting requests: both fall back to 0 when idle.
        sendJson(res, {
          ok: true,
          contexts: browser.contexts().length,
          active: service.limiter.active,
          queued: service.limiter.waiting.length,
        });
        return;
      }
      const route = routes[`${req.method} ${path}`];
      if (!route) {
        const known = Object.keys(routes).some((k) => k.endsWith(` ${path}`));
        throw new ServiceError(known ? 405 : 404, known ? "Use POST" : `No such endpoint: ${path}`);
      }
      sendJson(res, await route(await readJson(req), receivedAt, req));
    } catch (error) {
      sendError(res, error);
    }
  };
}

function start(options) {
  const service = createService(options);
  const server = http.createServer(handler(service));
  server.requestTimeout = 0; // each endpoint bounds its own work
  server.headersTimeout = 30000;
  server.keepAliveTimeout = 5000;
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port, options.host, () => {
      server.off("error", reject);
      for (const name of serviceHosts(options.host, server.address().port)) service.hosts.add(name);
      // The browser's proxy never connects to the service itself, whatever
      // address a page or a redirect names.
      service.browser.protectPort(server.address().port);
      // Warm the browser in the background; /health waits for it.
      service.browser.get().catch(() => {});
      resolve({
        server,
        service,
        port: server.address().port,
        close: async () => {
          server.closeAllConnections();
          await new Promise((done) => server.close(() => done()));
          await service.browser.close();
        },
      });
    });
  });
}

if (require.main === module) {
  let options;
  try {
    options = parseArgs(process.argv.slice(2), process.env);
    delete process.env.PELLARK_RENDERER_SECRET;
  } catch (error) {
    process.stderr.write(`renderer: ${error.message}\n`);
    process.exit(2);
  }
  start(options).then(
    (running) => {
      const host = options.host.includes(":") ? `[${options.host}]` : options.host;
      process.stdout.write(`listening on http://${host}:${running.port}\n`);
      let stopping = false;
      const stop = () => {
        if (stopping) return;
        stopping = true;
        running.close().finally(() => process.exit(0));
        setTimeout(() => process.exit(0), 5000).unref();
      };
      process.on("SIGTERM", stop);
      process.on("SIGINT", stop);
      process.on("SIGHUP", stop);
      // The service goes when whoever started it closes our standard input.
      if (process.env.PELLARK_RENDERER_EXIT_WITH_STDIN === "1") {
        process.stdin.on("end", stop);
        process.stdin.resume();
      }
    },
    (error) => {
      const why = error.code === "EADDRINUSE" ? "the port is taken by another program; set PELLARK_RENDERER_PORT to a free port" : error.message;
      process.stderr.write(`renderer: cannot listen on ${options.host}:${options.port}: ${why}\n`);
      process.exit(1);
    },
  );
}

module.exports = { start, parseArgs, isLoopback, defaultConcurrency };
