// One page audit per run. Reads {"strategy","url"} as JSON on standard input
// and writes {"lighthouseResult", "reportHtml"} as JSON on standard output;
// diagnostics go to standard error, and any failure exits with status 1.
//
// Chromium is driven over a pipe (--remote-debugging-pipe), so no DevTools
// port is open for other local processes while an audit runs (and when this
// process is killed, the pipe closes and Chromium, which puppeteer starts in
// a process group of its own, ends with it), and every
// request it makes goes through the renderer service's outbound proxy, which
// refuses private destinations at connect time (ALLOW_PRIVATE_OUTBOUND=true
// lifts that, as in the core). The proxy module is loaded from the renderer's
// folder: services/ sits beside resources/ in the source tree and wherever
// the two are installed.
//
// Only the audited page's browser context uses that proxy. Chromium's own
// background traffic (sign-in checks, component and update pings, which
// flags alone do not stop in Debian's build) goes through the browser-wide
// proxy setting instead, which names a local sink that refuses every
// request without looking up or reaching anything: nothing leaves the
// machine but what the audited page loads.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import puppeteer from 'puppeteer-core';

const require = createRequire(import.meta.url);
const { startOutboundProxy } = require('../../services/renderer/lib/outbound_proxy.js');

async function readRequest() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
  if (typeof request.url !== 'string' || !['mobile', 'desktop'].includes(request.strategy)) {
    throw new Error('expected {"strategy":"mobile"|"desktop","url":"..."}');
  }
  return request;
}

// A proxy on a free loopback port that answers every request, plain or
// CONNECT, with 403 and reads nothing of it.
function startSink() {
  const server = createServer((req, res) => {
    res.writeHead(403, { 'Content-Length': '0', Connection: 'close' });
    res.end();
  });
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('connect', (req, socket) => socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n'));
  server.on('clientError', (error, socket) => socket.destroy());
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        close: () =>
          new Promise((done) => {
            for (const socket of sockets) socket.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}

function chromeFlags(proxy, sink) {
  const flags = [
    // The browser-wide proxy is the sink; proxy.chromiumArgs() names the
    // outbound proxy, given to the audited page's context only.
    ...proxy.chromiumArgs().map((flag) => (flag.startsWith('--proxy-server=') ? `--proxy-server=${sink.url}` : flag)),
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-default-apps',
    '--disable-domain-reliability',
    '--disable-client-side-phishing-detection',
    '--no-pings',
    '--metrics-recording-only',
    '--disable-dev-shm-usage',
  ];
  // Chromium's sandbox cannot run as root.
  if (typeof process.getuid === 'function' && process.getuid() === 0) flags.push('--no-sandbox');
  return flags;
}

async function main() {
  const { strategy, url } = await readRequest();
  const profile = mkdtempSync(join(tmpdir(), 'pellark-lighthouse-'));
  const proxy = await startOutboundProxy();
  let sink;
  let browser;
  try {
    sink = await startSink();
    browser = await puppeteer.launch({
      executablePath: process.env.CHROME_PATH || '/usr/bin/chromium',
      pipe: true,
      headless: true,
      args: chromeFlags(proxy, sink),
      userDataDir: profile,
      // The audit sets the viewport of its strategy itself.
      defaultViewport: null,
      handleSIGINT: false,
      handleSIGTERM: false,
      handleSIGHUP: false,
    });
    const context = await browser.createBrowserContext({ proxyServer: proxy.url, proxyBypassList: ['<-loopback>'] });
    const page = await context.newPage();
    const flags = { output: 'html', logLevel: 'error' };
    const result = await lighthouse(url, flags, strategy === 'desktop' ? desktopConfig : undefined, page);
    if (!result || !result.lhr) throw new Error('the audit produced no result');
    const html = Array.isArray(result.report) ? result.report[0] : result.report;
    const answer = JSON.stringify({ lighthouseResult: result.lhr, reportHtml: html });
    // A pipe takes the text asynchronously: exit only once it is all written.
    await new Promise((resolve, reject) => process.stdout.write(answer, (e) => (e ? reject(e) : resolve())));
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (sink) await sink.close();
    await proxy.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    const text = String((error && (error.friendlyMessage || error.stack)) || error) + '\n';
    process.stderr.write(text, () => process.exit(1));
  },
);
