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
// It listens on a free loopback port of its own and lives in the process that
// starts the browser (the renderer service, the local audit runner). It uses
// only Node's own modules, so the audit runner loads this file in place.
//
// Thread-safety: Node's one event loop; start and close from it.
"use strict";

const http = require("node:http");
const net = require("node:net");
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

class OutboundProxy {
  constructor({ env = process.env, onRefused = () => {} } = {}) {
    this.env = env;
    this.onRefused = onRefused;
    this.refusals = new Map(); // "host:port" -> when it was last refused
    this.server = http.createServer();
    this.agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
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
    const upstream = http.request({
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
    upstream.on("response", (answer) => {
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

module.exports = { startOutboundProxy, OutboundProxy, connectTarget, endToEndHeaders };
