// Test helpers: a small site on a loopback address and JSON calls to the
// service, made the way the core makes them (secret, JSON body).
"use strict";

const http = require("node:http");
const net = require("node:net");

// The secret the tests' services share with the calls below.
const SECRET = "renderer-test-secret-0123456789abcdef0123456789";

// Serves `routes` ({path: (req, res) => void}) on `host`, a free port.
async function startSite(host, routes) {
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://site").pathname;
    const route = routes[path];
    if (route) route(req, res);
    else {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
    }
  });
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const base = `http://${host}:${server.address().port}`;
  return {
    routes,
    base,
    url: (path) => base + path,
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}

function html(body, extraHeaders = {}) {
  return (req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", ...extraHeaders });
    res.end(body);
  };
}

// POSTs `body` (a value, or a text sent as it is) with the secret and a JSON
// content type; `headers` adds or, with null, removes headers. Resolves with
// {status, type, text, json}.
async function call(base, path, body, method = "POST", headers = {}) {
  const all = { Authorization: `Bearer ${SECRET}`, ...(body !== undefined ? { "Content-Type": "application/json" } : {}), ...headers };
  const init = { method, headers: Object.fromEntries(Object.entries(all).filter(([, v]) => v !== null)) };
  if (body !== undefined) init.body = typeof body === "string" ? body : JSON.stringify(body);
  const response = await fetch(base + path, init);
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: response.status, type: response.headers.get("content-type"), text, json };
}

// Width and height from a PNG data URL's header chunk.
function pngSize(dataUrl) {
  const prefix = "data:image/png;base64,";
  if (!dataUrl.startsWith(prefix)) throw new Error("not a PNG data URL");
  const bytes = Buffer.from(dataUrl.slice(prefix.length), "base64");
  if (bytes.subarray(1, 4).toString("latin1") !== "PNG") throw new Error("no PNG signature");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// A request with exactly the given headers (Host included, which fetch
// would not let us set); resolves with {status, text}.
function rawRequest(base, { method = "POST", path = "/", headers = {}, body = "" }) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: url.hostname, port: url.port, method, path, headers: { "Content-Length": Buffer.byteLength(body), ...headers } },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (c) => (text += c));
        res.on("end", () => resolve({ status: res.statusCode, text }));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

// A forward proxy on `host` that records what passes ({method, target,
// authorization}: the absolute URL of a plain request or the authority of a
// CONNECT, and its Proxy-Authorization) and passes it on directly. With
// `credentials` ("user:password") it answers 407 to a request without them.
// `names` ({name: address}) are host names only this proxy resolves (as an
// intranet's proxy does).
async function startRecordingProxy(host, credentials = null, names = {}) {
  const seen = [];
  const sockets = new Set();
  const expected = credentials === null ? null : `Basic ${Buffer.from(credentials).toString("base64")}`;
  const allowed = (req) => expected === null || req.headers["proxy-authorization"] === expected;
  const server = http.createServer((req, res) => {
    seen.push({ method: req.method, target: req.url, authorization: req.headers["proxy-authorization"] || null });
    if (!allowed(req)) {
      res.writeHead(407, { "Proxy-Authenticate": 'Basic realm="proxy"' });
      res.end();
      return;
    }
    const url = new URL(req.url);
    const headers = { ...req.headers };
    delete headers["proxy-authorization"];
    delete headers["proxy-connection"];
    const upstream = http.request(
      { host: names[url.hostname] || url.hostname, port: url.port || 80, method: req.method, path: url.pathname + url.search, headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on("error", () => res.destroy());
    req.pipe(upstream);
  });
  server.on("connect", (req, socket, head) => {
    seen.push({ method: "CONNECT", target: req.url, authorization: req.headers["proxy-authorization"] || null });
    socket.on("error", () => {});
    if (!allowed(req)) {
      socket.end("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const [name, port] = [req.url.slice(0, req.url.lastIndexOf(":")), Number(req.url.slice(req.url.lastIndexOf(":") + 1))];
    const upstream = net.connect(port, names[name] || name.replace(/^\[|\]$/g, ""), () => {
      socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      if (head.length) upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on("error", () => socket.destroy());
    socket.on("close", () => upstream.destroy());
  });
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const port = server.address().port;
  return {
    seen,
    port,
    url: (userinfo = "") => `http://${userinfo ? `${userinfo}@` : ""}${host}:${port}`,
    // The proxy in the structured form a render request gives it.
    proxy: (username = null, password = null) => ({ scheme: "http", host, port, username, password }),
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}

// One raw request through a proxy listening on 127.0.0.1:`port`; resolves
// with the first line of the answer, or "closed" when the proxy hangs up
// without one (or nothing listens).
function rawExchange(port, text) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(text));
    let answer = "";
    socket.on("data", (chunk) => {
      answer += chunk.toString("latin1");
      if (answer.includes("\r\n")) {
        socket.destroy();
        resolve(answer.split("\r\n")[0]);
      }
    });
    socket.on("error", () => resolve("closed"));
    socket.on("close", () => resolve(answer === "" ? "closed" : answer.split("\r\n")[0]));
  });
}

module.exports = { SECRET, startSite, html, call, rawRequest, rawExchange, pngSize, startRecordingProxy };
