// Which destinations Chromium may reach for us: the same rules as the core's
// own HTTP client. A host is resolved once, every address it resolves to
// must be public, and the caller connects to exactly the address handed
// back (never resolving the name a second time). Setting the environment
// variable ALLOW_PRIVATE_OUTBOUND to exactly "true" lifts the address rules;
// it is read on every call.
//
// Refused: 10/8, 172.16/12, 192.168/16, 127/8, 169.254/16, 224/4, 0.0.0.0,
// 255.255.255.255, ::, ::1, ff00::/8, fc00::/7, fe80::/10, and IPv4-mapped
// IPv6 forms (::ffff:a.b.c.d) of the refused IPv4 ranges, since a socket to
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

const REFUSED_TEXT = "Private, local and special-use destinations are not allowed";
const UNRESOLVED_TEXT = "URL hostname could not be resolved";

const REFUSED = new net.BlockList();
for (const [prefix, bits] of [
  ["10.0.0.0", 8],
  ["172.16.0.0", 12],
  ["192.168.0.0", 16],
  ["127.0.0.0", 8],
  ["169.254.0.0", 16],
  ["224.0.0.0", 4],
]) {
  REFUSED.addSubnet(prefix, bits, "ipv4");
}
REFUSED.addAddress("0.0.0.0", "ipv4");
REFUSED.addAddress("255.255.255.255", "ipv4");
REFUSED.addAddress("::", "ipv6");
REFUSED.addAddress("::1", "ipv6");
REFUSED.addSubnet("ff00::", 8, "ipv6");
REFUSED.addSubnet("fc00::", 7, "ipv6");
REFUSED.addSubnet("fe80::", 10, "ipv6");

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
  return REFUSED.check(address, family === 4 ? "ipv4" : "ipv6");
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
  fixedLookup,
  isRefusedAddress,
  privateOutboundAllowed,
  testOverrides,
  OutboundRefusal,
  REFUSED_TEXT,
  UNRESOLVED_TEXT,
};
