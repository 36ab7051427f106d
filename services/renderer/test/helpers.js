// Test helpers: a small site on a loopback address and JSON calls to the
// service.
'use strict';

const http = require('node:http');

// Serves `routes` ({path: (req, res) => void}) on `host`, a free port.
async function startSite(host, routes) {
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, 'http://site').pathname;
    const route = routes[path];
    if (route) route(req, res);
    else {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
    }
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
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
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...extraHeaders });
    res.end(body);
  };
}

// POSTs `body` (a value, or a text sent as it is); resolves with
// {status, type, text, json}.
async function call(base, path, body, method = 'POST') {
  const init = { method };
  if (body !== undefined) init.body = typeof body === 'string' ? body : JSON.stringify(body);
  const response = await fetch(base + path, init);
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: response.status, type: response.headers.get('content-type'), text, json };
}

// Width and height from a PNG data URL's header chunk.
function pngSize(dataUrl) {
  const prefix = 'data:image/png;base64,';
  if (!dataUrl.startsWith(prefix)) throw new Error('not a PNG data URL');
  const bytes = Buffer.from(dataUrl.slice(prefix.length), 'base64');
  if (bytes.subarray(1, 4).toString('latin1') !== 'PNG') throw new Error('no PNG signature');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

module.exports = { startSite, html, call, pngSize };
