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
import { mkdtempSync, rmSync } from 'node:fs';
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

function chromeFlags(proxy) {
  const flags = [
    ...proxy.chromiumArgs(),
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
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
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: process.env.CHROME_PATH || '/usr/bin/chromium',
      pipe: true,
      headless: true,
      args: chromeFlags(proxy),
      userDataDir: profile,
      // The audit sets the viewport of its strategy itself.
      defaultViewport: null,
      handleSIGINT: false,
      handleSIGTERM: false,
      handleSIGHUP: false,
    });
    const page = await browser.newPage();
    const flags = { output: 'html', logLevel: 'error' };
    const result = await lighthouse(url, flags, strategy === 'desktop' ? desktopConfig : undefined, page);
    if (!result || !result.lhr) throw new Error('the audit produced no result');
    const html = Array.isArray(result.report) ? result.report[0] : result.report;
    const answer = JSON.stringify({ lighthouseResult: result.lhr, reportHtml: html });
    // A pipe takes the text asynchronously: exit only once it is all written.
    await new Promise((resolve, reject) => process.stdout.write(answer, (e) => (e ? reject(e) : resolve())));
  } finally {
    if (browser) await browser.close().catch(() => {});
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
