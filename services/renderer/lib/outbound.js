// Which destinations Chromium may reach for us: the same rules as the core's
// own HTTP client. A host is resolved once, every address it resolves to
// must be public, and the caller connects to exactly the address handed
// back (never resolving the name a second time). Setting the environment
// variable ALLOW_PRIVATE_OUTBOUND to exactly "true" lifts the address rules;
// it is read on every call.
//
// Refused: every block of the IANA IPv4 and IPv6 special-purpose address
// registries that is not globally reachable, and multicast, as listed in
// special_addresses.json, the one table the core compiles in as well. IPv6
// forms that carry an IPv4 address (IPv4-mapped, the NAT64 well-known prefix,
// 6to4) are judged by the IPv4 address inside them, since a socket to
// ::ffff:127.0.0.1 reaches the loopback interface.
//
// Tests only: PELLARK_TEST_OUTBOUND holds JSON {"publicAddresses": [...],
// "hosts": {"name": ["address", ...]}}. The listed addresses count as public
// and the listed names resolve to the given addresses without the system
// resolver, so a test can serve a "public" site on a loopback address and
// show that everything else on loopback stays out of reach. Nothing but a
// test harness sets it; whoever controls this process's environment could
// set ALLOW_PRIVATE_OUTBOUND just as well.
//
// Thread-safety: stateless apart from the environment; any number of
// concurrent calls.
"use strict";

const dns = require("node:dns");
const net = require("node:net");

// The core's text, word for word: both name the setting that lifts the refusal.
const REFUSED_TEXT =
  "Private, local and special-use destinations are not allowed. To allow them, start Pellark with ALLOW_PRIVATE_OUTBOUND=true in its environment.";
const UNRESOLVED_TEXT = "URL hostname could not be resolved";

const SPECIAL_ADDRESSES = require("./special_addresses.json");

// "1.2.3.4" as 4 bytes, "::1" as 16; null for anything else.
function addressBytes(text) {
  const family = net.isIP(text);
  if (family === 4) return Uint8Array.from(text.split(".").map(Number));
  if (family !== 6) return null;
  let body = text;
  const tail = [];
  const dotted = body.lastIndexOf(":") >= 0 && body.includes(".") ? body.slice(body.lastIndexOf(":") + 1) : null;
  if (dotted !== null) {
    const v4 = addressBytes(dotted);
    body = body.slice(0, body.length - dotted.length) + "0:0";
    tail.push(v4);
  }
  const [head, rest] = body.split("::");
  const words = (part) => (part === undefined || part === "" ? [] : part.split(":").map((w) => parseInt(w, 16)));
  const front = words(head);
  const back = words(rest);
  const all = rest === undefined ? front : [...front, ...new Array(8 - front.length - back.length).fill(0), ...back];
  const bytes = new Uint8Array(16);
  all.forEach((word, i) => {
    bytes[2 * i] = word >> 8;
    bytes[2 * i + 1] = word & 0xff;
  });
  if (tail.length) bytes.set(tail[0], 12);
  return bytes;
}

function readBlocks(list) {
  return list.map(({ block, at }) => {
    const [prefix, bits] = block.split("/");
    const bytes = addressBytes(prefix);
    if (bytes === null || !/^[0-9]+$/.test(bits) || Number(bits) > bytes.length * 8) throw new Error(`bad block ${block} in special_addresses.json`);
    return { bytes, bits: Number(bits), at };
  });
}

const REFUSED = readBlocks(SPECIAL_ADDRESSES.refused);
const REACHABLE = readBlocks(SPECIAL_ADDRESSES.reachable);
const EMBEDDED_IPV4 = readBlocks(SPECIAL_ADDRESSES.embeddedIpv4);

function contains(block, bytes) {
  if (block.bytes.length !== bytes.length) return false;
  const whole = Math.floor(block.bits / 8);
  for (let i = 0; i < whole; i += 1) if (bytes[i] !== block.bytes[i]) return false;
  const rest = block.bits % 8;
  if (rest === 0) return true;
  const mask = (0xff << (8 - rest)) & 0xff;
  return (bytes[whole] & mask) === (block.bytes[whole] & mask);
}

// The table's judgement of an address given as bytes.
function refusedBytes(bytes) {
  const embedding = EMBEDDED_IPV4.find((block) => contains(block, bytes));
  if (embedding) return refusedBytes(bytes.slice(embedding.at, embedding.at + 4));
  return REFUSED.some((block) => contains(block, bytes)) && !REACHABLE.some((block) => contains(block, bytes));
}

class OutboundRefusal extends Error {}

function privateOutboundAllowed(env = process.env) {
  return env.ALLOW_PRIVATE_OUTBOUND === "true";
}

// The tests' resolver map, or null. A malformed value is an error, never
// silently ignored.
function testOverrides(env = process.env) {
  const text = env.PELLARK_TEST_OUTBOUND;
  if (text === undefined || text === "") return null;
  const value = JSON.parse(text);
  const publicAddresses = new Set((value.publicAddresses || []).map(String));
  const hosts = new Map(Object.entries(value.hosts || {}).map(([name, list]) => [name.toLowerCase(), list.map(String)]));
  return { publicAddresses, hosts };
}

// True when a connection to this literal address is refused.
function isRefusedAddress(address, overrides = null) {
  const family = net.isIP(address);
  if (family === 0) return true;
  if (overrides && overrides.publicAddresses.has(address)) return false;
  return refusedBytes(addressBytes(address.split("%")[0]));
}

// "[::1]" and "::1" alike give "::1"; names are lower-cased.
function bareHost(host) {
  const text = String(host);
  return text.startsWith("[") && text.endsWith("]") ? text.slice(1, -1) : text.toLowerCase();
}

async function resolveAll(host, overrides) {
  if (net.isIP(host)) return [{ address: host, family: net.isIP(host) }];
  if (overrides && overrides.hosts.has(host)) {
    return overrides.hosts.get(host).map((address) => ({ address, family: net.isIP(address) }));
  }
  try {
    return await dns.promises.lookup(host, { all: true, verbatim: true });
  } catch {
    throw new OutboundRefusal(UNRESOLVED_TEXT);
  }
}

// Resolves `host` once and answers the addresses a connection may use, each
// {address, family}; rejects with an OutboundRefusal carrying the core's
// texts when a resolved address is refused (one is enough) or the name does
// not resolve.
async function checkedAddresses(host, env = process.env) {
  const name = bareHost(host);
  if (name === "") throw new OutboundRefusal("URL hostname is required");
  const overrides = testOverrides(env);
  const addresses = await resolveAll(name, overrides);
  if (addresses.length === 0) throw new OutboundRefusal(REFUSED_TEXT);
  if (!privateOutboundAllowed(env) && addresses.some((a) => isRefusedAddress(a.address, overrides))) {
    throw new OutboundRefusal(REFUSED_TEXT);
  }
  return addresses;
}

// The rule for a destination the crawl's proxy is asked to reach, the one the
// core applies to a URL before its request goes through that proxy: a web URL
// without credentials; while private destinations are allowed nothing more
// (the name is not resolved here: the proxy resolves it, and may know names
// this machine does not, as an intranet's); otherwise the name must resolve
// here, to allowed addresses only. Rejects with an OutboundRefusal carrying
// the core's text. `resolve(name)` stands in for the resolver in tests.
async function checkProxiedDestination(urlText, env = process.env, resolve = null) {
  let url;
  try {
    url = new URL(String(urlText));
  } catch {
    throw new OutboundRefusal("Only HTTP(S) URLs are allowed");
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new OutboundRefusal("Only HTTP(S) URLs are allowed");
  if (url.username !== "" || url.password !== "") throw new OutboundRefusal("URLs with embedded credentials are not allowed");
  if (privateOutboundAllowed(env)) return;
  const name = bareHost(url.hostname);
  if (name === "") throw new OutboundRefusal("URL hostname is required");
  const overrides = testOverrides(env);
  const addresses = resolve === null || net.isIP(name) ? await resolveAll(name, overrides) : await resolve(name);
  if (addresses.length === 0 || addresses.some((a) => isRefusedAddress(a.address, overrides))) throw new OutboundRefusal(REFUSED_TEXT);
}

// A `lookup` for net.connect and http.request that hands out only these
// addresses (Node tries them in turn), so the socket goes where the check
// looked and nowhere else.
function fixedLookup(addresses) {
  return (hostname, options, callback) => {
    if (options && options.all) callback(null, addresses);
    else callback(null, addresses[0].address, addresses[0].family);
  };
}

module.exports = {
  checkedAddresses,
  checkProxiedDestination,
  fixedLookup,
  isRefusedAddress,
  privateOutboundAllowed,
  testOverrides,
  OutboundRefusal,
  REFUSED_TEXT,
  UNRESOLVED_TEXT,
};
