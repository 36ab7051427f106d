// One page audit per run. Reads {"strategy","url"} as JSON on standard input
// and writes {"lighthouseResult", "reportHtml"} as JSON on standard output;
// diagnostics go to standard error, and any failure exits with status 1.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import * as chromeLauncher from 'chrome-launcher';
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';

async function readRequest() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
  if (typeof request.url !== 'string' || !['mobile', 'desktop'].includes(request.strategy)) {
    throw new Error('expected {"strategy":"mobile"|"desktop","url":"..."}');
  }
  return request;
}

function chromeFlags() {
  const flags = [
    '--headless=new',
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
  let chrome;
  try {
    chrome = await chromeLauncher.launch({
      chromePath: process.env.CHROME_PATH || '/usr/bin/chromium',
      chromeFlags: chromeFlags(),
      userDataDir: profile,
      logLevel: 'silent',
    });
    const flags = { port: chrome.port, output: 'html', logLevel: 'error' };
    const result = await lighthouse(url, flags, strategy === 'desktop' ? desktopConfig : undefined);
    if (!result || !result.lhr) throw new Error('the audit produced no result');
    const html = Array.isArray(result.report) ? result.report[0] : result.report;
    const answer = JSON.stringify({ lighthouseResult: result.lhr, reportHtml: html });
    // A pipe takes the text asynchronously: exit only once it is all written.
    await new Promise((resolve, reject) => process.stdout.write(answer, (e) => (e ? reject(e) : resolve())));
  } finally {
    if (chrome) await chrome.kill();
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
