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
// or without credentials): the crawl's own proxy, so that a rendered page
// goes out the way the crawl's fetch of it did. The check still holds for
// every connection: the destination's name must resolve to addresses the
// check allows (the upstream proxy resolves it again; it is the proxy the
// user chose, as the crawl's fetches trust it), and the connection to the
// upstream proxy itself goes to the addresses resolved for it, never to a
// protected port of this machine. The upstream's credentials go only to
// the upstream, as Proxy-Authorization; they are never logged or told.
//
// It listens on a free loopback port of its own and lives in the process that
// starts the browser (the renderer service, the local audit runner). It uses
// only Node's own modules, so the audit runner loads this file in place.
//
// Thread-safety: Node's one event loop; start and close from it.
"use strict";

const http = require("node:http");
const https = require("node:https");
const net = require("node:net");
const dns = require("node:dns");
const { checkedAddresses, fixedLookup, OutboundRefusal, UNRESOLVED_TEXT } = require("./outbound");

const REFUSAL_MEMORY_MS = 60000;
const MAX_REFUSALS_KEPT = 1000;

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

// The upstream proxy of a proxy URL text ("http://user:pass@host:port",
// "https://host"): {protocol, host, port, authorization}; throws an Error
// whose message never holds the credentials.
function parseUpstream(text) {
  let url;
  try {
    url = new URL(String(text));
  } catch {
    throw new Error("the proxy is not a valid URL");
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new Error(`${url.protocol.slice(0, -1)} proxies cannot be used for rendering`);
  if (url.hostname === "") throw new Error("the proxy has no host name");
  const port = Number(url.port) || (url.protocol === "https:" ? 443 : 80);
  let authorization = null;
  if (url.username || url.password) {
    const user = decodeURIComponent(url.username);
    const password = decodeURIComponent(url.password);
    authorization = `Basic ${Buffer.from(`${user}:${password}`).toString("base64")}`;
  }
  return { protocol: url.protocol, host: url.hostname.replace(/^\[|\]$/g, ""), port, authorization };
}

class OutboundProxy {
  // `upstream`: a proxy URL text every request is passed on to, or null
  // for direct connections.
  constructor({ env = process.env, onRefused = () => {}, upstream = null } = {}) {
    this.env = env;
    this.onRefused = onRefused;
    this.upstream = upstream === null ? null : parseUpstream(upstream);
    this.refusals = new Map(); // "host:port" -> when it was last refused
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

  // The switches that send every request of a Chromium through this proxy,
  // loopback destinations included (Chromium would otherwise go to those
  // directly), and keep WebRTC from sending UDP around it.
  chromiumArgs() {
    return [`--proxy-server=${this.url}`, "--proxy-bypass-list=<-loopback>", "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"];
  }

  // Refuses connections to `port` on any address of this machine.
  protect(port) {
    this.protectedPorts.add(Number(port));
  }

  // The addresses a connection to host:port may use; rejects with an
  // OutboundRefusal.
  async destination(host, port) {
    const addresses = await checkedAddresses(host, this.env);
    if (this.protectedPorts.has(port) && addresses.some(reachesThisMachine)) {
      throw new OutboundRefusal("The service cannot be reached through its own browser");
    }
    return addresses;
  }

  // The addresses of the upstream proxy (resolved, never a protected port
  // of this machine); rejects with an OutboundRefusal.
  async upstreamAddresses() {
    const { host, port } = this.upstream;
    let addresses;
    try {
      addresses = net.isIP(host) ? [{ address: host, family: net.isIP(host) }] : await dns.promises.lookup(host, { all: true, verbatim: true });
    } catch {
      throw new OutboundRefusal("The proxy's hostname could not be resolved");
    }
    if (addresses.length === 0) throw new OutboundRefusal("The proxy's hostname could not be resolved");
    if (this.protectedPorts.has(port) && addresses.some(reachesThisMachine)) {
      throw new OutboundRefusal("The service cannot be reached through its own browser");
    }
    return addresses;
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

  refused(target, error) {
    // A name that does not resolve is no refusal worth reporting.
    if (!(error instanceof OutboundRefusal) || error.message === UNRESOLVED_TEXT) return;
    const now = Date.now();
    this.refusals.set(target.toLowerCase(), now);
    if (this.refusals.size > MAX_REFUSALS_KEPT) {
      for (const [key, at] of this.refusals) if (now - at > REFUSAL_MEMORY_MS) this.refusals.delete(key);
    }
    this.onRefused(target, error.message);
  }

  // Whether a connection to "host:port" was refused at `since` or later
  // (remembered a while, so a failed navigation can say why it failed).
  refusedSince(target, since) {
    const at = this.refusals.get(target.toLowerCase());
    return at !== undefined && at >= since;
  }

  async forward(req, res) {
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
    let addresses;
    try {
      addresses = await this.destination(target.hostname, port);
    } catch (error) {
      this.refused(`${target.hostname}:${port}`, error);
      req.socket.destroy();
      return;
    }
    let upstream;
    if (this.upstream) {
      let proxyAddresses;
      try {
        proxyAddresses = await this.upstreamAddresses();
      } catch (error) {
        this.refused(`${target.hostname}:${port}`, error);
        req.socket.destroy();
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
        req.socket.destroy();
        return;
      }
      res.writeHead(answer.statusCode, answer.statusMessage, endToEndHeaders(answer.rawHeaders));
      answer.pipe(res);
      answer.on("error", () => res.destroy());
    });
    // No answer of ours: the browser would show it as the site's page.
    upstream.on("error", () => req.socket.destroy());
    // The browser gave up on the request (a page closed): so do we.
    res.on("close", () => {
      if (!res.writableFinished) upstream.destroy();
    });
    req.pipe(upstream);
    req.on("error", () => upstream.destroy());
  }

  async tunnel(req, socket, head) {
    socket.on("error", () => {});
    const refuse = (status) => socket.end(`HTTP/1.1 ${status}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    const target = connectTarget(req.url);
    if (!target) {
      refuse("400 Bad Request");
      return;
    }
    let addresses;
    try {
      addresses = await this.destination(target.host, target.port);
    } catch (error) {
      this.refused(`${target.host}:${target.port}`, error);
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
    let proxyAddresses;
    try {
      proxyAddresses = await this.upstreamAddresses();
    } catch (error) {
      this.refused(`${target.host}:${target.port}`, error);
      refuse("403 Forbidden");
      return;
    }
    const authority = `${target.host}:${target.port}`;
    const request = (this.upstream.protocol === "https:" ? https : http).request(
      this.upstreamOptions(proxyAddresses, { method: "CONNECT", path: authority, headers: { Host: authority }, agent: false, timeout: CONNECT_TIME_LIMIT_MS }),
    );
    let open = false;
    request.on("timeout", () => request.destroy(new Error("no connection")));
    request.on("connect", (answer, upstream, upstreamHead) => {
      upstream.on("error", () => socket.destroy());
      if (answer.statusCode !== 200) {
        upstream.destroy();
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
    request.on("error", () => {
      if (!open) refuse("502 Bad Gateway");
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

// A running proxy on a free port of 127.0.0.1.
function startOutboundProxy(options) {
  return new OutboundProxy(options).listen("127.0.0.1");
}

module.exports = { startOutboundProxy, OutboundProxy, connectTarget, endToEndHeaders, parseUpstream };
