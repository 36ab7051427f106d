"use strict";

// Every case of the table the core's tests run too: where a crawl's
// credentials may go, the attributes of a session cookie in the browser, the
// rule for destinations reached through the crawl's proxy, and the proxy's
// structured form the renderer takes.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sends, headerOrigins, sessionCookie, webUrl } = require("../lib/credential_scope");
const { checkProxiedDestination, OutboundRefusal, UNRESOLVED_TEXT } = require("../lib/outbound");
const { proxyOf } = require("../lib/pages");

const TABLE = require("../../../tests/data/credential_scope_cases.json");

test("credentials go only where the table says, each request judged by its own URL", () => {
  assert.ok(TABLE.sends.length > 0);
  for (const c of TABLE.sends) assert.equal(sends(c.crawl, c.url, c.what), c.send, `${c.what} to ${c.url} in a crawl of ${c.crawl}: ${c.why}`);
  // The origins a render pauses requests of to add the headers are exactly
  // those the rule sends them to.
  for (const c of TABLE.sends.filter((c) => c.what === "header")) {
    const url = webUrl(c.url);
    assert.equal(url !== null && headerOrigins(c.crawl).includes(url.origin), c.send, `${c.url} in a crawl of ${c.crawl}`);
  }
});

test("a session cookie is set with the attributes its name and the crawl's scheme require, or left out with a reason", () => {
  assert.ok(TABLE.cookies.length > 0);
  for (const c of TABLE.cookies) {
    const { set, reason } = sessionCookie(c.crawl, c.page, c.cookie);
    const what = `${c.cookie.name} for ${c.page} in a crawl of ${c.crawl}: ${c.why}`;
    if (c.set === null) {
      assert.equal(set, null, what);
      assert.equal(typeof reason, "string", what);
    } else {
      assert.deepEqual({ path: set.path, secure: set.secure }, c.set, what);
      assert.deepEqual([set.name, set.value], [c.cookie.name, c.cookie.value], what);
    }
  }
});

test("a destination reached through the crawl's proxy follows the core's rule", async () => {
  assert.ok(TABLE.proxied.length > 0);
  for (const c of TABLE.proxied) {
    // The addresses the case's name resolves to on this machine; none: it
    // does not resolve here.
    const resolve = async () => {
      if (c.addresses === null) throw new OutboundRefusal(UNRESOLVED_TEXT);
      return c.addresses.map((address) => ({ address, family: address.includes(":") ? 6 : 4 }));
    };
    const env = c.allowPrivate ? { ALLOW_PRIVATE_OUTBOUND: "true" } : {};
    const outcome = await checkProxiedDestination(c.destination, env, resolve).then(
      () => null,
      (error) => error.message,
    );
    assert.equal(outcome, c.allowed ? null : c.error, `${c.destination}: ${c.why}`);
  }
});

test("a render takes the crawl's proxy only in its structured form, and http or https proxies only", () => {
  assert.ok(TABLE.proxies.length > 0);
  for (const c of TABLE.proxies) {
    if (c.proxy.scheme === "http" || c.proxy.scheme === "https") assert.deepEqual(proxyOf({ proxy: c.proxy }), c.proxy, c.entry);
    else
      assert.throws(() => proxyOf({ proxy: c.proxy }), {
        status: 400,
        message: `proxy cannot be used: ${c.proxy.scheme} proxies cannot be used for rendering`,
      });
  }
  // The typed text is refused whatever it holds, and never repeated.
  for (const proxy of [TABLE.proxies[0].entry, "", { ...TABLE.proxies[0].proxy, port: undefined }, { ...TABLE.proxies[0].proxy, host: "ann:pw@proxy.test" }]) {
    assert.throws(() => proxyOf({ proxy }), { status: 400, message: "proxy must be {scheme, host, port, username, password} or null" }, JSON.stringify(proxy));
  }
  assert.equal(proxyOf({ proxy: null }), null);
});
