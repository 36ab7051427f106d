// Evaluates one proxy auto-configuration script in a worker thread.
//
// The script runs in a bare vm context that holds only the standard PAC
// helper functions: no require, no process, no timers, no eval of strings.
// Name look-ups (dnsResolve, isResolvable, isInNet) are answered by the main
// thread, which owns the resolver: the worker posts the host name and blocks
// on a shared buffer until the answer is written there. The main thread
// terminates the worker when the evaluation runs past its time limit.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const vm = require('node:vm');
const { DNS_STATE, DNS_ANSWER_BYTES } = require('./pac_shared');

const { script, url, host, myIp, now, shared } = workerData;
const state = new Int32Array(shared, 0, 2);
const answerBytes = new Uint8Array(shared, 8, DNS_ANSWER_BYTES);
const dnsCache = new Map();

// Blocks until the main thread answers; "" when the name does not resolve.
function lookup(name) {
  name = String(name);
  if (isIpv4(name)) return name;
  if (dnsCache.has(name)) return dnsCache.get(name);
  Atomics.store(state, 0, DNS_STATE.asking);
  parentPort.postMessage({ type: 'dns', host: name });
  Atomics.wait(state, 0, DNS_STATE.asking);
  const length = Atomics.load(state, 1);
  const answer = Buffer.from(answerBytes.subarray(0, length)).toString('utf8');
  Atomics.store(state, 0, DNS_STATE.idle);
  dnsCache.set(name, answer);
  return answer;
}

function isIpv4(text) {
  const parts = String(text).split('.');
  return parts.length === 4 && parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255);
}

function ipv4ToNumber(text) {
  return String(text).split('.').reduce((n, part) => n * 256 + Number(part), 0);
}

// ------------------------------------------------------------ PAC helpers

function isPlainHostName(h) {
  return String(h).indexOf('.') === -1;
}

function dnsDomainIs(h, domain) {
  h = String(h);
  domain = String(domain);
  return h.length >= domain.length && h.substring(h.length - domain.length) === domain;
}

function localHostOrDomainIs(h, hostdom) {
  h = String(h);
  hostdom = String(hostdom);
  if (h === hostdom) return true;
  return h.indexOf('.') === -1 && hostdom.split('.')[0] === h;
}

function isResolvable(h) {
  return lookup(h) !== '';
}

function dnsResolve(h) {
  const answer = lookup(h);
  return answer === '' ? null : answer;
}

function myIpAddress() {
  return myIp;
}

function isInNet(h, pattern, mask) {
  const address = isIpv4(h) ? String(h) : lookup(h);
  if (!isIpv4(address) || !isIpv4(pattern) || !isIpv4(mask)) return false;
  const m = ipv4ToNumber(mask);
  // Unsigned AND through 32-bit pieces: the numbers exceed 2^31.
  return (ipv4ToNumber(address) & m) >>> 0 === (ipv4ToNumber(pattern) & m) >>> 0;
}

function convert_addr(ipchars) {
  return ipv4ToNumber(ipchars) >>> 0;
}

function dnsDomainLevels(h) {
  return String(h).split('.').length - 1;
}

// Shell expression: * any run of characters, ? one character, the rest
// literal; the whole text must match.
function shExpMatch(text, pattern) {
  const source = String(pattern)
    .split('')
    .map((c) => (c === '*' ? '.*' : c === '?' ? '.' : c.replace(/[.+^${}()|[\]\\/]/g, '\\$&')))
    .join('');
  return new RegExp(`^${source}$`).test(String(text));
}

const DAYS = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

function clock() {
  return new Date(now);
}

// A trailing "GMT" argument selects UTC; otherwise local time.
function splitGmt(args) {
  const list = Array.from(args);
  const gmt = list.length > 0 && String(list[list.length - 1]).toUpperCase() === 'GMT';
  if (gmt) list.pop();
  return { list, gmt };
}

function inCircularRange(value, low, high) {
  return low <= high ? value >= low && value <= high : value >= low || value <= high;
}

function weekdayRange(...args) {
  const { list, gmt } = splitGmt(args);
  const d = clock();
  const today = gmt ? d.getUTCDay() : d.getDay();
  const first = DAYS.indexOf(String(list[0]).toUpperCase());
  if (first < 0) return false;
  if (list.length < 2) return today === first;
  const last = DAYS.indexOf(String(list[1]).toUpperCase());
  if (last < 0) return false;
  return inCircularRange(today, first, last);
}

function dateRange(...args) {
  const { list, gmt } = splitGmt(args);
  const d = clock();
  const date = gmt ? d.getUTCDate() : d.getDate();
  const month = gmt ? d.getUTCMonth() : d.getMonth();
  const year = gmt ? d.getUTCFullYear() : d.getFullYear();
  // Each argument is a day (1-31), a month name or a four-digit year.
  const kind = (v) => {
    if (typeof v === 'string' && MONTHS.includes(v.toUpperCase())) return ['month', MONTHS.indexOf(v.toUpperCase())];
    const n = Number(v);
    if (Number.isInteger(n) && n > 31) return ['year', n];
    if (Number.isInteger(n) && n >= 1) return ['day', n];
    return ['bad', 0];
  };
  const parts = list.map(kind);
  if (parts.some(([k]) => k === 'bad') || parts.length === 0) return false;
  if (parts.length === 1) {
    const [k, v] = parts[0];
    return k === 'day' ? date === v : k === 'month' ? month === v : year === v;
  }
  // Two halves of equal shape: (day|month|year), (day month), (month year),
  // (day month year).
  if (parts.length % 2 !== 0) return false;
  const half = parts.length / 2;
  const key = (ps) => {
    let d2 = 1;
    let m = 0;
    let y = 0;
    for (const [k, v] of ps) {
      if (k === 'day') d2 = v;
      else if (k === 'month') m = v;
      else y = v;
    }
    return { d: d2, m, y };
  };
  const shape = parts.slice(0, half).map(([k]) => k).join();
  if (shape !== parts.slice(half).map(([k]) => k).join()) return false;
  const lo = key(parts.slice(0, half));
  const hi = key(parts.slice(half));
  const hasYear = shape.includes('year');
  const hasMonth = shape.includes('month');
  const hasDay = shape.includes('day');
  const value = (x) =>
    (hasYear ? x.y * 10000 : 0) + (hasMonth ? x.m * 100 : 0) + (hasDay ? x.d : 0);
  const current = value({ d: date, m: month, y: year });
  return hasYear ? current >= value(lo) && current <= value(hi) : inCircularRange(current, value(lo), value(hi));
}

function timeRange(...args) {
  const { list, gmt } = splitGmt(args);
  const d = clock();
  const h = gmt ? d.getUTCHours() : d.getHours();
  const m = gmt ? d.getUTCMinutes() : d.getMinutes();
  const s = gmt ? d.getUTCSeconds() : d.getSeconds();
  const n = list.map(Number);
  if (n.some((v) => !Number.isInteger(v))) return false;
  if (n.length === 1) return h === n[0];
  if (n.length === 2) return inCircularRange(h, n[0], n[1]);
  if (n.length === 4) return inCircularRange(h * 60 + m, n[0] * 60 + n[1], n[2] * 60 + n[3]);
  if (n.length === 6)
    return inCircularRange(h * 3600 + m * 60 + s, n[0] * 3600 + n[1] * 60 + n[2], n[3] * 3600 + n[4] * 60 + n[5]);
  return false;
}

function alert() {}

const helpers = {
  isPlainHostName,
  dnsDomainIs,
  localHostOrDomainIs,
  isResolvable,
  dnsResolve,
  myIpAddress,
  isInNet,
  convert_addr,
  dnsDomainLevels,
  shExpMatch,
  weekdayRange,
  dateRange,
  timeRange,
  alert,
};

function evaluate() {
  const sandbox = Object.create(null);
  Object.assign(sandbox, helpers);
  const context = vm.createContext(sandbox, { codeGeneration: { strings: false, wasm: false } });
  new vm.Script(String(script), { filename: 'proxy.pac' }).runInContext(context);
  if (typeof context.FindProxyForURL !== 'function') throw new Error('The script defines no FindProxyForURL function');
  context.__url = url;
  context.__host = host;
  const result = vm.runInContext('FindProxyForURL(__url, __host)', context);
  if (typeof result !== 'string') throw new Error('FindProxyForURL returned no text');
  return result;
}

try {
  parentPort.postMessage({ type: 'result', result: evaluate() });
} catch (error) {
  const message = error && typeof error.message === 'string' ? error.message : String(error);
  parentPort.postMessage({ type: 'error', error: message });
}
