#!/usr/bin/env node
// Rendering through the local renderer service alone: a generated 1,000-page
// site (each page's heading, 40 paragraphs, links and one image without alt
// text written by its own script) served on one loopback address, the
// service started on another, and every page rendered once with the body the
// crawl sends (user agent, time limit, headers, no extraction script), at
// each concurrency asked for. Prints pages per second, CPU per page of the
// service's whole process tree (node, Chromium and every process it started,
// ended ones included through their parents) and the tree's peak resident
// memory, with the load average before and after.
//
//   node bench/render_service.js [--pages 1000] [--concurrency 1,4,8]
//        [--service services/renderer/server.js] [--address 127.0.50.2]
//        [--service-address 127.0.50.1] [--service-concurrency N] [--rounds N]
//        [--rss-every N]
//
// --service can name another copy of server.js (an older build) so two
// versions can be measured in one run; lines alternate when several are
// given (--service a.js,b.js). Each service renders as many pages at once as
// its own default allows unless --service-concurrency says.
// --rss-every N also prints the tree's summed
// RSS after every N measured renders (whether memory stays flat: --pages can
// exceed the site's 1,000 pages, the URLs then come round again).
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');

function parseArgs(argv) {
  const options = {
    pages: 1000,
    concurrency: [1, 4, 8],
    services: [path.join(__dirname, '..', 'services', 'renderer', 'server.js')],
    address: '127.0.50.2',
    serviceAddress: '127.0.50.1',
    // The service's own default unless given.
    serviceConcurrency: null,
    rounds: 1,
    rssEvery: 0,
  };
  for (let i = 0; i < argv.length; i += 1) {
    const [key, inline] = argv[i].split('=', 2);
    const value = () => (inline !== undefined ? inline : argv[++i]);
    if (key === '--pages') options.pages = Number(value());
    else if (key === '--concurrency') options.concurrency = value().split(',').map(Number);
    else if (key === '--service') options.services = value().split(',').map((p) => path.resolve(p));
    else if (key === '--address') options.address = value();
    else if (key === '--service-address') options.serviceAddress = value();
    else if (key === '--service-concurrency') options.serviceConcurrency = Number(value());
    else if (key === '--rounds') options.rounds = Number(value());
    else if (key === '--rss-every') options.rssEvery = Number(value());
    else throw new Error(`unknown option ${argv[i]}`);
  }
  return options;
}

function pageHtml(i, pages) {
  const links = [2 * i + 1, 2 * i + 2, (i * 7 + 3) % pages, (i * 13 + 5) % pages].filter((n) => n < pages);
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Loading</title>
<meta name="viewport" content="width=device-width"></head><body><main id="app"></main>
<img src="/logo.png"><script>
document.title = 'Catalogue page ${i}';
const app = document.getElementById('app');
const h = document.createElement('h1'); h.textContent = 'Item ${i}'; app.appendChild(h);
for (let p = 0; p < 40; p++) { const e = document.createElement('p'); e.className = 'text';
  e.textContent = 'Item ${i} paragraph ' + p + ' describes materials, care and delivery.'; app.appendChild(e); }
for (const n of ${JSON.stringify(links)}) { const a = document.createElement('a'); a.href = '/p' + n + '.html';
  a.textContent = 'related ' + n; app.appendChild(a); }
</script></body></html>`;
}

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

async function startSite(address, pages) {
  const bodies = [];
  for (let i = 0; i < pages; i += 1) bodies.push(Buffer.from(pageHtml(i, pages)));
  const server = http.createServer((req, res) => {
    const m = /^\/p(\d+)\.html$/.exec(req.url);
    if (m && Number(m[1]) < pages) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': bodies[m[1]].length });
      res.end(bodies[m[1]]);
    } else if (req.url === '/logo.png') {
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': PNG.length, 'Cache-Control': 'max-age=3600' });
      res.end(PNG);
    } else {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
    }
  });
  server.keepAliveTimeout = 30000;
  await new Promise((resolve) => server.listen(0, address, resolve));
  return { server, pages, base: `http://${address}:${server.address().port}` };
}

// The service's process tree: pid -> [ppid, cpu ticks (own and reaped
// children), rss kB].
function processTable() {
  const table = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // fields[0] is the state: ppid is field 4 of stat, utime 14 ... cstime 17.
      const ticks = Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
      const rssPages = Number(fields[21]);
      table.set(Number(name), { ppid: Number(fields[1]), ticks, rssKb: (rssPages * 4096) / 1024 });
    } catch {
      // the process ended while we read
    }
  }
  return table;
}

function treeOf(root) {
  const table = processTable();
  const children = new Map();
  for (const [pid, p] of table) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(pid);
  }
  let ticks = 0;
  let rssKb = 0;
  let count = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    const p = table.get(pid);
    if (!p) continue;
    ticks += p.ticks;
    rssKb += p.rssKb;
    count += 1;
    stack.push(...(children.get(pid) || []));
  }
  return { ticks, rssKb, count };
}

const TICKS_PER_SECOND = 100;

// The service admits only callers holding its per-run secret; the benchmark
// starts it, so it makes one and sends it with every call (no challenge: it
// knows which process it talks to).
function startService(serverJs, address, concurrency) {
  const secret = crypto.randomBytes(32).toString('hex');
  const limit = concurrency === null ? [] : ['--concurrency', String(concurrency)];
  const child = spawn(process.execPath, [serverJs, '--host', address, '--port', '0', ...limit], {
    env: { ...process.env, ALLOW_PRIVATE_OUTBOUND: 'true', PELLARK_RENDERER_SECRET: secret },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (d) => {
    errors += d;
    if (errors.length > 20000) errors = errors.slice(-10000);
  });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve({ child, base: m[1], secret, errors: () => errors });
    });
    child.once('exit', (code) => reject(new Error(`service ended (${code}): ${errors}`)));
  });
}

function authorization(service) {
  return { Authorization: `Bearer ${service.secret}` };
}

async function post(service, body) {
  const response = await fetch(`${service.base}/render`, {
    method: 'POST',
    headers: { ...authorization(service), 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, text };
}

async function renderAll(service, site, urls, concurrency, onRendered = () => {}) {
  let next = 0;
  let failed = 0;
  let firstFailure = '';
  const worker = async () => {
    while (next < urls.length) {
      const url = urls[next];
      next += 1;
      const reply = await post(service, { url, userAgent: 'Pellark/0.1', timeout: 30, headers: {}, extractionScript: null });
      let ok = reply.status === 200;
      if (ok) {
        const out = JSON.parse(reply.text);
        ok = out.html.includes('<h1>Item ') && Array.isArray(out.accessibilityIssues) && out.accessibilityIssues.length > 0;
      }
      if (!ok) {
        failed += 1;
        if (!firstFailure) firstFailure = reply.text.slice(0, 300);
      }
      onRendered();
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
  return { failed, firstFailure };
}

async function measure(serverJs, options, site, concurrency) {
  const service = await startService(serverJs, options.serviceAddress, options.serviceConcurrency);
  try {
    const health = await fetch(`${service.base}/health`, { headers: authorization(service) });
    if (health.status !== 200) throw new Error(`health: ${health.status} ${await health.text()}`);
    // A few renders first, not counted: the first pages pay for warming up.
    const warm = [];
    for (let i = 0; i < Math.max(concurrency, 4); i += 1) warm.push(`${site.base}/p${site.pages - 1 - i}.html`);
    await renderAll(service, site, warm, concurrency);

    const urls = [];
    for (let i = 0; i < options.pages; i += 1) urls.push(`${site.base}/p${i % site.pages}.html`);
    const rssMb = [];
    let rendered = 0;
    const onRendered = () => {
      rendered += 1;
      if (options.rssEvery > 0 && rendered % options.rssEvery === 0) rssMb.push(Math.round(treeOf(service.child.pid).rssKb / 1024));
    };
    let peakKb = 0;
    const sampler = setInterval(() => {
      peakKb = Math.max(peakKb, treeOf(service.child.pid).rssKb);
    }, 250);
    const load = os.loadavg()[0];
    const before = treeOf(service.child.pid);
    const began = process.hrtime.bigint();
    const { failed, firstFailure } = await renderAll(service, site, urls, concurrency, onRendered);
    const seconds = Number(process.hrtime.bigint() - began) / 1e9;
    const after = treeOf(service.child.pid);
    clearInterval(sampler);
    peakKb = Math.max(peakKb, after.rssKb);
    const cpuMs = ((after.ticks - before.ticks) / TICKS_PER_SECOND) * 1000;
    return {
      concurrency,
      pages: urls.length,
      failed,
      firstFailure,
      pagesPerSecond: urls.length / seconds,
      cpuMsPerPage: cpuMs / urls.length,
      peakMb: peakKb / 1024,
      processes: after.count,
      rssMb,
      load: `${load.toFixed(1)} to ${os.loadavg()[0].toFixed(1)}`,
    };
  } finally {
    service.child.kill('SIGTERM');
    await new Promise((resolve) => {
      if (service.child.exitCode !== null) resolve();
      else service.child.once('exit', resolve);
    });
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const site = await startSite(options.address, Math.min(options.pages, 1000));
  console.log(`site ${site.base}, ${site.pages} pages, ${options.pages} renders a line, ${os.cpus().length} cores`);
  console.log('service | concurrency | pages/s | CPU ms per page | peak RSS of the service | failed | load');
  try {
    for (let round = 0; round < options.rounds; round += 1) {
      for (const concurrency of options.concurrency) {
        for (const serverJs of options.services) {
          const r = await measure(serverJs, options, site, concurrency);
          const name = path.relative(process.cwd(), serverJs);
          console.log(
            `${name} | ${r.concurrency} | ${r.pagesPerSecond.toFixed(2)} | ${r.cpuMsPerPage.toFixed(0)} | ` +
              `${r.peakMb.toFixed(0)} MB | ${r.failed}${r.failed ? ` (${r.firstFailure})` : ''} | ${r.load}`,
          );
          if (r.rssMb.length) console.log(`  RSS of the tree every ${options.rssEvery} renders (MB): ${r.rssMb.join(' ')}`);
        }
      }
    }
  } finally {
    site.server.closeAllConnections();
    site.server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
