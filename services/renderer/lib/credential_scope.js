// Where a crawl's credentials may go in a render, the same rule as the
// core's own requests (tests/data/credential_scope_cases.json holds the
// cases both sides run):
//   - the custom headers (and a form login) go only to the crawled origin:
//     scheme, host and port, an http start and its https twin on their
//     default ports counting as one site;
//   - the session's cookies go to the crawled host on any port (the
//     browser's rule: they are set host-only for it);
//   - whatever was given for an https crawl never goes over plain http.
// Every request is judged by its own URL: a page, a sub-resource, a fetch()
// and each hop of a redirect alike.
//
// A session cookie is set in the browser with the attributes its name and
// the crawl's scheme require: a "__Host-" cookie secure, for the path "/"
// and host-only; a "__Secure-" cookie secure; every cookie of an https crawl
// secure. A cookie that must be secure is never set for a plain http page,
// and one whose name, value or path no browser takes is left out with the
// reason why, never failing the render (as is one the browser refuses for
// limits of its own, such as its size: see lib/pages.js).
//
// Thread-safety: pure functions.
"use strict";

// The URL of an http or https text, else null.
function webUrl(text) {
  let url;
  try {
    url = new URL(String(text));
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url : null;
}

// May a credential of kind `what` ("cookie", "header" or "login") go with a
// request to `url` in a crawl that started at `crawl`?
function sends(crawl, url, what) {
  const start = webUrl(crawl);
  const target = webUrl(url);
  if (start === null || target === null) return false;
  if (start.protocol === "https:" && target.protocol === "http:") return false;
  if (start.hostname !== target.hostname) return false;
  if (what === "cookie") return true;
  if (start.protocol === target.protocol) return start.port === target.port;
  // The twins: an http start's https page, both on their default ports (the
  // parser leaves a default port out).
  return start.port === "" && target.port === "";
}

// The origins the custom headers (and a login) of a crawl that started at
// `crawl` may go to: exactly those whose URLs sends() lets them go to.
function headerOrigins(crawl) {
  const start = webUrl(crawl);
  if (start === null) return [];
  if (start.protocol === "http:" && start.port === "") return [start.origin, `https://${start.host}`];
  return [start.origin];
}

// What a browser takes as a cookie's name, value and path: no control
// characters and no ";" (nor "=" or white space in a name).
const COOKIE_NAME = /^[^\x00-\x20\x7f;=]+$/;
const COOKIE_VALUE = /^[^\x00-\x1f\x7f;]*$/;
const COOKIE_PATH = /^\/[^\x00-\x1f\x7f;]*$/;

// The prefixes whose cookies a browser takes only with the attributes they
// name (matched as browsers match them, in any case).
function prefixOf(name) {
  const lower = name.toLowerCase();
  if (lower.startsWith("__host-")) return "host";
  if (lower.startsWith("__secure-")) return "secure";
  return null;
}

// How the crawl's cookie {name, value, path, secure} is set for the render
// of `page`: {set: {name, value, path, secure}} (host-only for the page's
// host), or {set: null, reason} when it is left out.
function sessionCookie(crawl, page, cookie) {
  const { name, value } = cookie;
  if (!sends(crawl, page, "cookie")) return { set: null, reason: "the crawl's session does not go to this page" };
  if (!COOKIE_NAME.test(name) || !COOKIE_VALUE.test(value)) return { set: null, reason: "a browser cannot take its name or value" };
  const prefix = prefixOf(name);
  let path = cookie.path === undefined || cookie.path === null ? "/" : cookie.path;
  if (prefix === "host") path = "/";
  if (!COOKIE_PATH.test(path)) return { set: null, reason: "a browser cannot take its path" };
  const secure = cookie.secure === true || prefix !== null || webUrl(crawl).protocol === "https:";
  if (secure && webUrl(page).protocol === "http:") return { set: null, reason: "a secure cookie is not set for a plain http page" };
  return { set: { name, value, path, secure } };
}

module.exports = { sends, headerOrigins, sessionCookie, webUrl };
