// Proxy auto-configuration: runs a PAC script's FindProxyForURL for one URL
// in a worker thread that is terminated when it runs past its time limit.
// Name look-ups asked by the script are resolved here, on the main thread.
'use strict';

const path = require('node:path');
const os = require('node:os');
const dns = require('node:dns');
const { Worker } = require('node:worker_threads');
const { DNS_STATE, DNS_ANSWER_BYTES } = require('./pac_shared');
const { ServiceError } = require('./errors');

const PAC_TIME_LIMIT_MS = 5000;
const DNS_TIME_LIMIT_MS = 2000;

// The machine's first external IPv4 address, else the loopback address.
function myIpAddress() {
  for (const entries of Object.values(os.networkInterfaces())) {
    for (const entry of entries || []) {
      if (entry.family === 'IPv4' && !entry.internal) return entry.address;
    }
  }
  return '127.0.0.1';
}

// The first IPv4 address of the name, or "" when there is none in time.
function resolveIpv4(name) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(''), DNS_TIME_LIMIT_MS);
    dns.lookup(name, { family: 4 }, (error, address) => {
      clearTimeout(timer);
      resolve(error ? '' : address);
    });
  });
}

// Resolves with the script's result text; rejects with a ServiceError.
function evaluatePac(script, url, options = {}) {
  const limitMs = options.limitMs ?? PAC_TIME_LIMIT_MS;
  const resolver = options.resolver ?? resolveIpv4;
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return Promise.reject(new ServiceError(400, 'url must be an absolute URL'));
  }
  const host = parsed.hostname.replace(/^\[(.*)\]$/, '$1');
  const shared = new SharedArrayBuffer(8 + DNS_ANSWER_BYTES);
  const state = new Int32Array(shared, 0, 2);
  const answerBytes = new Uint8Array(shared, 8, DNS_ANSWER_BYTES);

  return new Promise((resolve, reject) => {
    const worker = new Worker(path.join(__dirname, 'pac_worker.js'), {
      workerData: { script, url, host, myIp: myIpAddress(), now: Date.now(), shared },
      resourceLimits: { maxOldGenerationSizeMb: 64, maxYoungGenerationSizeMb: 16, stackSizeMb: 4 },
      stdout: true,
      stderr: true,
    });
    let settled = false;
    const finish = (fn, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      worker.terminate();
      fn(value);
    };
    const timer = setTimeout(
      () => finish(reject, new ServiceError(422, `PAC script did not finish within ${limitMs / 1000} seconds`)),
      limitMs,
    );
    worker.on('message', async (message) => {
      if (message.type === 'dns') {
        const answer = Buffer.from(await resolver(message.host), 'utf8').subarray(0, DNS_ANSWER_BYTES);
        answerBytes.set(answer);
        Atomics.store(state, 1, answer.length);
        Atomics.store(state, 0, DNS_STATE.idle);
        Atomics.notify(state, 0);
      } else if (message.type === 'result') {
        finish(resolve, message.result);
      } else if (message.type === 'error') {
        finish(reject, new ServiceError(422, `PAC script failed: ${message.error}`));
      }
    });
    worker.on('error', (error) => finish(reject, new ServiceError(422, `PAC script failed: ${error.message}`)));
    worker.on('exit', () => finish(reject, new ServiceError(422, 'PAC script ended without a result')));
  });
}

module.exports = { evaluatePac, PAC_TIME_LIMIT_MS };
