// Test helpers: a small site on a loopback address and JSON calls to the
// service, made the way the core makes them (secret, JSON body).
"use strict";

const http = require("node:http");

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

module.exports = { SECRET, startSite, html, call, rawRequest, pngSize };
