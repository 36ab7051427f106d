// The forward proxy every browser we start is sent through, so that each of
// its requests (navigations, redirects, sub-resources, script requests,
// WebSockets) passes the outbound address check at connect time: the proxy
// resolves the host once, checks every address (./outbound) and connects to
// exactly those addresses. https and WebSockets arrive as CONNECT tunnels,
// plain http as absolute-form requests that are forwarded; anything else
// (an origin-form request a web page could send, another scheme) is refused.
// A refused or failed plain request is answered by closing the connection,
// so the browser reports a network error rather than showing content of ours
// as the site's page.
//
// A proxy may pass everything on to an upstream proxy (http or https, with
// or without credentials, given as {scheme, host, port, username, password}):
// the crawl's own proxy, so that a rendered page goes out the way the crawl's
// fetch of it did. Each destination is then judged by the rule the core
// applies to a URL it sends through that proxy (./outbound,
// checkProxiedDestination), and the connection to the upstream proxy itself
// goes to the addresses resolved for it, never to a protected port of this
// machine. The upstream's credentials go only to the upstream, as
// Proxy-Authorization; they are never logged or told.
//
// A proxy started with `access` ({username, password}) serves only a client
// that gives those as its own proxy credentials (the browser it was started
// for, whose contexts are given them): anyone else, another local user
// included, is answered 407 and nothing is passed on.
//
// Why a connection failed is kept a while for the render that asked
// (failureSince): whether the destination was refused, or the upstream proxy
// could not be used, in texts that name the proxy by host and port only.
//
// It listens on a free loopback port of its own and lives in the process that
// starts the browser (the renderer service, the local audit runner). It uses
// only Node's own modules and this folder's, so the audit runner loads this
// file in place.
//
// Thread-safety: Node's one event loop; start and close from it.
"use strict";

const crypto = require("node:crypto");
const http = require("node:http");
const https = require("node:https");
const net = require("node:net");
const dns = require("node:dns");
const { sameText } = require("./access");
const { checkedAddresses, checkProxiedDestination, fixedLookup, privateOutboundAllowed, OutboundRefusal, UNRESOLVED_TEXT } = require("./outbound");

const FAILURE_MEMORY_MS = 60000;
const MAX_FAILURES_KEPT = 1000;
const OWN_PORT_TEXT = "The service cannot be reached through its own browser";

const HOP_BY_HOP = new Set([
  "connection",
  "keep-alive",
  "proxy-connection",
  "proxy-authorization",
  "proxy-authenticate",
  "te",
  "trailer",
  "transfer-encoding",
  "upgrade",
]);
const CONNECT_TIME_LIMIT_MS = 30000;
// Keeps WebRTC from sending UDP around the proxy.
const WEBRTC_THROUGH_PROXY = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

// Addresses at which a connection reaches this machine's own loopback
// listeners (IPv4-mapped forms match the IPv4 rules).
const THIS_MACHINE = new net.BlockList();
THIS_MACHINE.addSubnet("127.0.0.0", 8, "ipv4");
THIS_MACHINE.addAddress("0.0.0.0", "ipv4");
THIS_MACHINE.addAddress("::1", "ipv6");
THIS_MACHINE.addAddress("::", "ipv6");

function reachesThisMachine({ address, family }) {
  return THIS_MACHINE.check(address, family === 6 ? "ipv6" : "ipv4");
}

// Raw header pairs without hop-by-hop fields (and those the Connection
// header names), in the flat form of message.rawHeaders.
function endToEndHeaders(raw) {
  const named = new Set();
  for (let i = 0; i < raw.length; i += 2) {
    if (raw[i].toLowerCase() === "connection") {
      for (const token of raw[i + 1].split(",")) named.add(token.trim().toLowerCase());
    }
  }
  const out = [];
  for (let i = 0; i < raw.length; i += 2) {
    const name = raw[i].toLowerCase();
    if (!HOP_BY_HOP.has(name) && !named.has(name)) out.push(raw[i], raw[i + 1]);
  }
  return out;
}

// "host:port" of a CONNECT request, IPv6 in brackets; null when malformed.
function connectTarget(authority) {
  const match = /^(\[[0-9A-Fa-f:.]+\]|[^\s:/@[\]]+):(\d{1,5})$/.exec(String(authority));
  if (!match) return null;
  const port = Number(match[2]);
  if (port < 1 || port > 65535) return null;
  return { host: match[1], port };
}

// The upstream proxy of its structured form {scheme, host, port, username,
// password} (checked by the caller): {protocol, host, port, authorization,
// label}, `label` being "host:port", the only way texts name it.
function upstreamOf({ scheme, host, port, username, password }) {
  const bare = String(host).replace(/^\[|\]$/g, "");
  const authorization = username !== null || password !== null ? `Basic ${Buffer.from(`${username || ""}:${password || ""}`).toString("base64")}` : null;
  return { protocol: `${scheme}:`, host: bare, port, authorization, label: `${net.isIPv6(bare) ? `[${bare}]` : bare}:${port}` };
}

// "Basic {base64 of user:password}", as a client sends it.
function basicAuthorization({ username, password }) {
  return `Basic ${Buffer.from(`${username}:${password}`).toString("base64")}`;
}

// Proxy credentials no one else can know, for a client of our own.
function newAccess() {
  return { username: "pellark", password: crypto.randomBytes(24).toString("hex") };
}

class OutboundProxy {
  // `upstream`: the proxy every request is passed on to ({scheme, host,
  // port, username, password}), or null for direct connections. `access`:
  // the proxy credentials a client must give ({username, password}), or
  // null to serve any.
  constructor({ env = process.env, onRefused = () => {}, upstream = null, access = null } = {}) {
    this.env = env;
    this.onRefused = onRefused;
    this.upstream = upstream === null ? null : upstreamOf(upstream);
    this.access = access;
    this.expectedAuthorization = access === null ? null : basicAuthorization(access);
    this.failures = new Map(); // "host:port" -> {at, whose, text}
    this.server = http.createServer();
    this.agent = new (this.upstream && this.upstream.protocol === "https:" ? https : http).Agent({ keepAlive: true, maxSockets: 64 });
    this.sockets = new Set();
    // Loopback ports never to connect to, even while private destinations
    // are allowed: the proxy's own and whatever the owner adds.
    this.protectedPorts = new Set();
    this.port = 0;
    this.server.on("connection", (socket) => {
      this.sockets.add(socket);
      socket.on("close", () => this.sockets.delete(socket));
    });
    this.server.on("request", (req, res) => this.forward(req, res));
    this.server.on("connect", (req, socket, head) => this.tunnel(req, socket, head));
    // WebSockets reach a proxy as CONNECT tunnels; an Upgrade request here
    // came from somewhere else.
    this.server.on("upgrade", (req, socket) => socket.destroy());
    this.server.on("clientError", (error, socket) => socket.destroy());
  }

  listen(host = "127.0.0.1") {
    return new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(0, host, () => {
        this.server.off("error", reject);
        this.port = this.server.address().port;
        this.protect(this.port);
        resolve(this);
      });
    });
  }

  get url() {
    return `http://127.0.0.1:${this.port}`;
  }

  // The proxy as Playwright takes it for a browser or a context.
  get playwrightProxy() {
    return { server: this.url, ...(this.access || {}) };
  }

  // Whether the request gives the proxy credentials this proxy asks for.
  admitted(req) {
    return this.expectedAuthorization === null || sameText(req.headers["proxy-authorization"] || "", this.expectedAuthorization);
  }

  // The switches that send every request of a Chromium through this proxy,
  // loopback destinations included (Chromium would otherwise go to those
  // directly), and keep WebRTC from sending UDP around it. For a proxy
  // without `access` (a browser given switches cannot answer its request
  // for credentials).
  chromiumArgs() {
    return [`--proxy-server=${this.url}`, "--proxy-bypass-list=<-loopback>", WEBRTC_THROUGH_PROXY];
  }

  // The same for Playwright's launch: {proxy, args}, the proxy with this
  // proxy's credentials, which Playwright gives when asked.
  playwrightLaunch() {
    return { proxy: { ...this.playwrightProxy, bypass: "<-loopback>" }, args: [WEBRTC_THROUGH_PROXY] };
  }

  // Refuses connections to `port` on any address of this machine.
  protect(port) {
    this.protectedPorts.add(Number(port));
  }

  // The addresses a direct connection to host:port may use; rejects with an
  // OutboundRefusal.
  async destination(host, port) {
    const addresses = await checkedAddresses(host, this.env);
    if (this.protectedPorts.has(port) && addresses.some(reachesThisMachine)) throw new OutboundRefusal(OWN_PORT_TEXT);
    return addresses;
  }

  // Whether the upstream proxy may be asked for `url` (rejects with an
  // OutboundRefusal): the core's rule for a proxied URL, and never a
  // protected port of this machine named by its address.
  async proxiedDestination(url, host, port) {
    await checkProxiedDestination(url, this.env);
    if (!this.protectedPorts.has(port)) return;
    const bare = String(host).replace(/^\[|\]$/g, "");
    const named = net.isIP(bare)
      ? [{ address: bare, family: net.isIP(bare) }]
      : bare.toLowerCase() === "localhost"
        ? [{ address: "127.0.0.1", family: 4 }]
        : [];
    if (named.some(reachesThisMachine)) throw new OutboundRefusal(OWN_PORT_TEXT);
    if (!privateOutboundAllowed(this.env) && (await checkedAddresses(host, this.env)).some(reachesThisMachine)) throw new OutboundRefusal(OWN_PORT_TEXT);
  }

  // The addresses of the upstream proxy (resolved, never a protected port
  // of this machine); rejects with an UpstreamFailure.
  async upstreamAddresses() {
    const { host, port, label } = this.upstream;
    let addresses;
    try {
      addresses = net.isIP(host) ? [{ address: host, family: net.isIP(host) }] : await dns.promises.lookup(host, { all: true, verbatim: true });
    } catch {
      addresses = [];
    }
    if (addresses.length === 0) throw new UpstreamFailure(`the crawl's proxy ${label} could not be resolved`);
    if (this.protectedPorts.has(port) && addresses.some(reachesThisMachine))
      throw new UpstreamFailure(`the crawl's proxy ${label} is at the renderer's own port`);
    return addresses;
  }

  // Why the upstream proxy did not pass a request on, from its answer's
  // status or the connection's error.
  upstreamAnswerText(status, target) {
    const { label, authorization } = this.upstream;
    if (status === 407)
      return authorization
        ? `the crawl's proxy ${label} refused the crawl's proxy credentials (HTTP 407)`
        : `the crawl's proxy ${label} asks for credentials the crawl did not give (HTTP 407)`;
    return `the crawl's proxy ${label} answered HTTP ${status} to the connection to ${target}`;
  }

  upstreamErrorText(error) {
    const why = (error && error.code) || "no connection";
    return `the crawl's proxy ${this.upstream.label} could not be reached (${why})`;
  }

  // Options of a request to the upstream proxy itself.
  upstreamOptions(addresses, extra) {
    const { protocol, host, port, authorization } = this.upstream;
    const headers = { ...(extra.headers || {}) };
    if (authorization) headers["Proxy-Authorization"] = authorization;
    return {
      ...extra,
      host,
      port,
      headers,
      lookup: fixedLookup(addresses),
      autoSelectFamily: true,
      ...(protocol === "https:" ? { servername: net.isIP(host) ? undefined : host } : {}),
    };
  }

  // Notes why a connection to "host:port" failed: the destination was
  // refused (an OutboundRefusal) or the upstream proxy could not be used
  // (an UpstreamFailure, or any other error of the connection to it).
  failed(target, error) {
    let whose;
    let text;
    if (error instanceof OutboundRefusal) [whose, text] = ["destination", error.message];
    else if (error instanceof UpstreamFailure) [whose, text] = ["proxy", error.message];
    else if (this.upstream) [whose, text] = ["proxy", this.upstreamErrorText(error)];
    else return;
    const now = Date.now();
    this.failures.set(target.toLowerCase(), { at: now, whose, text });
    if (this.failures.size > MAX_FAILURES_KEPT) {
      for (const [key, entry] of this.failures) if (now - entry.at > FAILURE_MEMORY_MS) this.failures.delete(key);
    }
    // A name that does not resolve is no refusal worth logging.
    if (text !== UNRESOLVED_TEXT) this.onRefused(target, text);
  }

  // Why a connection to "host:port" failed at `since` or later ({whose:
  // "destination" or "proxy", text}), else null (remembered a while, so a
  // failed navigation can say why it failed).
  failureSince(target, since) {
    const entry = this.failures.get(target.toLowerCase());
    return entry !== undefined && entry.at >= since ? { whose: entry.whose, text: entry.text } : null;
  }

  // Answers a client without this proxy's credentials; nothing is passed on.
  refuseUnknownClient(socket) {
    socket.on("error", () => {});
    socket.end(
      'HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="pellark-renderer"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n',
    );
  }

  async forward(req, res) {
    if (!this.admitted(req)) {
      req.resume();
      this.refuseUnknownClient(req.socket);
      return;
    }
    let target;
    try {
      target = new URL(req.url);
    } catch {
      target = null;
    }
    if (!target || target.protocol !== "http:" || target.username || target.password) {
      req.socket.destroy();
      return;
    }
    const port = Number(target.port) || 80;
    const failed = (error) => {
      this.failed(`${target.hostname}:${port}`, error);
      req.socket.destroy();
    };
    let addresses;
    try {
      if (this.upstream) await this.proxiedDestination(target.href, target.hostname, port);
      else addresses = await this.destination(target.hostname, port);
    } catch (error) {
      failed(error);
      return;
    }
    let upstream;
    if (this.upstream) {
      let proxyAddresses;
      try {
        proxyAddresses = await this.upstreamAddresses();
      } catch (error) {
        failed(error);
        return;
      }
      // Absolute form, as a proxy takes it; the credentials after the
      // page's own headers.
      const raw = endToEndHeaders(req.rawHeaders);
      if (this.upstream.authorization) raw.push("Proxy-Authorization", this.upstream.authorization);
      const options = this.upstreamOptions(proxyAddresses, { method: req.method, path: target.href, setHost: false, agent: this.agent });
      options.headers = raw;
      upstream = (this.upstream.protocol === "https:" ? https : http).request(options);
    } else {
      upstream = http.request({
        host: target.hostname.replace(/^\[|\]$/g, ""),
        port,
        method: req.method,
        path: target.pathname + target.search,
        headers: endToEndHeaders(req.rawHeaders),
        setHost: false,
        agent: this.agent,
        lookup: fixedLookup(addresses),
        autoSelectFamily: true,
      });
    }
    upstream.on("response", (answer) => {
      // The upstream refused our credentials: no page of its own reaches
      // the browser as the site's (nor a browser prompt for them).
      if (this.upstream && answer.statusCode === 407) {
        answer.resume();
        failed(new UpstreamFailure(this.upstreamAnswerText(407, `${target.hostname}:${port}`)));
        return;
      }
      res.writeHead(answer.statusCode, answer.statusMessage, endToEndHeaders(answer.rawHeaders));
      answer.pipe(res);
      answer.on("error", () => res.destroy());
    });
    // No answer of ours: the browser would show it as the site's page.
    upstream.on("error", (error) => (this.upstream ? failed(error) : req.socket.destroy()));
    // The browser gave up on the request (a page closed): so do we.
    res.on("close", () => {
      if (!res.writableFinished) upstream.destroy();
    });
    req.pipe(upstream);
    req.on("error", () => upstream.destroy());
  }

  async tunnel(req, socket, head) {
    if (!this.admitted(req)) {
      this.refuseUnknownClient(socket);
      return;
    }
    socket.on("error", () => {});
    const refuse = (status) => socket.end(`HTTP/1.1 ${status}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    const target = connectTarget(req.url);
    if (!target) {
      refuse("400 Bad Request");
      return;
    }
    let addresses;
    try {
      // A tunnel's scheme is not told; https is what a browser tunnels.
      if (this.upstream) await this.proxiedDestination(`https://${target.host}:${target.port}/`, target.host, target.port);
      else addresses = await this.destination(target.host, target.port);
    } catch (error) {
      this.failed(`${target.host}:${target.port}`, error);
      refuse("403 Forbidden");
      return;
    }
    if (this.upstream) {
      this.tunnelUpstream(target, socket, head, refuse);
      return;
    }
    const upstream = net.connect({
      host: target.host.replace(/^\[|\]$/g, ""),
      port: target.port,
      lookup: fixedLookup(addresses),
      autoSelectFamily: true,
      timeout: CONNECT_TIME_LIMIT_MS,
    });
    let connected = false;
    upstream.on("timeout", () => upstream.destroy(new Error("no connection")));
    upstream.once("connect", () => {
      connected = true;
      upstream.setTimeout(0);
      socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      if (head && head.length) upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on("error", () => {
      if (!connected) refuse("502 Bad Gateway");
    });
    upstream.on("close", () => {
      if (connected) socket.destroy();
    });
    socket.on("close", () => upstream.destroy());
  }

  // A CONNECT tunnel through the upstream proxy: its answer to our CONNECT
  // decides; only a 200 opens the tunnel to the browser.
  async tunnelUpstream(target, socket, head, refuse) {
    const authority = `${target.host}:${target.port}`;
    let proxyAddresses;
    try {
      proxyAddresses = await this.upstreamAddresses();
    } catch (error) {
      this.failed(authority, error);
      refuse("502 Bad Gateway");
      return;
    }
    const request = (this.upstream.protocol === "https:" ? https : http).request(
      this.upstreamOptions(proxyAddresses, { method: "CONNECT", path: authority, headers: { Host: authority }, agent: false, timeout: CONNECT_TIME_LIMIT_MS }),
    );
    let open = false;
    request.on("timeout", () => request.destroy(new Error("no connection")));
    request.on("connect", (answer, upstream, upstreamHead) => {
      upstream.on("error", () => socket.destroy());
      if (answer.statusCode !== 200) {
        upstream.destroy();
        this.failed(authority, new UpstreamFailure(this.upstreamAnswerText(answer.statusCode, authority)));
        refuse("502 Bad Gateway");
        return;
      }
      open = true;
      request.setTimeout(0);
      upstream.setTimeout(0);
      socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      if (upstreamHead && upstreamHead.length) socket.write(upstreamHead);
      if (head && head.length) upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
      upstream.on("close", () => socket.destroy());
      socket.on("close", () => upstream.destroy());
    });
    request.on("error", (error) => {
      if (open) return;
      this.failed(authority, error);
      refuse("502 Bad Gateway");
    });
    socket.on("close", () => {
      if (!open) request.destroy();
    });
    request.end();
  }

  async close() {
    for (const socket of this.sockets) socket.destroy();
    this.agent.destroy();
    await new Promise((resolve) => this.server.close(() => resolve()));
  }
}

// The upstream proxy could not be used for a connection.
class UpstreamFailure extends Error {}

// A running proxy on a free port of 127.0.0.1.
function startOutboundProxy(options) {
  return new OutboundProxy(options).listen("127.0.0.1");
}

module.exports = { startOutboundProxy, OutboundProxy, connectTarget, endToEndHeaders, newAccess };
