// Who may use the service. Any web page the user opens (and any page our own
// Chromium loads) can send requests to a loopback port, so a request is
// served only when
//   - its Host is one of the service's own names (no DNS rebinding),
//   - it carries no Origin and no Sec-Fetch-Site (browsers add them; the
//     core never does),
//   - a POST says Content-Type: application/json (a form cannot),
//   - it carries "Authorization: Bearer {secret}", the per-run secret the
//     core and the service share (a form or a page cannot send it).
// The one exception to the last rule is POST /challenge, by which the core
// makes sure it talks to the real service before it sends the secret or
// anything else: it sends a random nonce and the service answers
// HMAC-SHA256(secret, "pellark-renderer-proof\n{host}\n{nonce}") in hex, the
// Host being the one the request named, so the proof cannot be relayed from
// another address.
"use strict";

const crypto = require("node:crypto");
const { ServiceError } = require("./errors");

const MIN_SECRET_CHARS = 32;
const PROOF_LABEL = "pellark-renderer-proof";

function checkSecret(secret) {
  if (typeof secret !== "string" || secret.length < MIN_SECRET_CHARS || /\s/.test(secret))
    throw new Error(`PELLARK_RENDERER_SECRET must hold the secret shared with Pellark: at least ${MIN_SECRET_CHARS} characters without spaces`);
  return secret;
}

// The Host texts that name this service: its own address and "localhost",
// with the port it listens on.
function serviceHosts(host, port) {
  const own = host.includes(":") ? `[${host}]` : host;
  return new Set([`${own}:${port}`.toLowerCase(), `localhost:${port}`]);
}

function proofFor(secret, host, nonce) {
  return crypto.createHmac("sha256", secret).update(`${PROOF_LABEL}\n${host}\n${nonce}`).digest("hex");
}

function sameText(a, b) {
  const x = Buffer.from(String(a), "utf8");
  const y = Buffer.from(String(b), "utf8");
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

// Throws a ServiceError for a request that must not be served; answers
// whether the request is the challenge (served without the secret).
function admit(req, path, { secret, hosts }) {
  const host = String(req.headers.host || "").toLowerCase();
  if (!hosts.has(host)) throw new ServiceError(421, "This service answers only to its own loopback address");
  if (req.headers.origin !== undefined || req.headers["sec-fetch-site"] !== undefined) throw new ServiceError(403, "Requests from web pages are refused");
  if (req.method === "POST") {
    const type = String(req.headers["content-type"] || "")
      .split(";")[0]
      .trim()
      .toLowerCase();
    if (type !== "application/json") throw new ServiceError(415, "Send the request body as application/json");
  }
  if (req.method === "POST" && path === "/challenge") return true;
  const auth = String(req.headers.authorization || "");
  if (!auth.startsWith("Bearer ") || !sameText(auth.slice(7), secret))
    throw new ServiceError(401, "Missing or wrong service secret", { "WWW-Authenticate": "Bearer" });
  return false;
}

// The answer to POST /challenge.
function answerChallenge(req, body, secret) {
  const nonce = body && typeof body === "object" ? body.nonce : undefined;
  if (typeof nonce !== "string" || !/^[0-9a-f]{32,128}$/.test(nonce)) throw new ServiceError(400, "nonce must be 32 to 128 lowercase hexadecimal digits");
  return { proof: proofFor(secret, String(req.headers.host).toLowerCase(), nonce) };
}

module.exports = { checkSecret, serviceHosts, admit, answerChallenge, proofFor, MIN_SECRET_CHARS, sameText };
