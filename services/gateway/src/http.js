// Small HTTP helpers shared by every route family: JSON answers, request-body
// reading with a size cap, the error type handlers throw, and the input checks
// that turn bad request fields into clear 400 answers.

export class HttpError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

export const badRequest = (message) => new HttpError(400, message);
export const notFound = (what = "Not found") => new HttpError(404, what);
export const conflict = (message) => new HttpError(409, message);

export function sendJson(res, status, body, headers = {}) {
  if (status === 204 || body === undefined) {
    res.writeHead(status === 200 ? 204 : status, { ...headers });
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
    ...headers,
  });
  res.end(text);
}

// Reads the whole body, refusing more than `limit` bytes (by the declared
// length and by what actually arrives).
export function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers["content-length"]);
    if (Number.isFinite(declared) && declared > limit) {
      reject(new HttpError(413, "Request body too large"));
      req.resume();
      return;
    }
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on("data", (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new HttpError(413, "Request body too large"));
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => {
      if (!failed) resolve(Buffer.concat(chunks));
    });
    req.on("error", (err) => {
      if (!failed) {
        failed = true;
        reject(err);
      }
    });
  });
}

export function parseJsonBody(buffer) {
  if (buffer.length === 0) return undefined;
  try {
    return JSON.parse(buffer.toString("utf8"));
  } catch {
    throw badRequest("Request body must be valid JSON");
  }
}

// ---- field checks -------------------------------------------------------

export function objectBody(body) {
  if (body === undefined || body === null || typeof body !== "object" || Array.isArray(body)) {
    throw badRequest("Request body must be a JSON object");
  }
  return body;
}

export function text(obj, key, { required = false, max = 10000, min = 0, trim = true, fallback = "" } = {}) {
  const value = obj?.[key];
  if (value === undefined || value === null) {
    if (required) throw badRequest(`${key} is required`);
    return fallback;
  }
  if (typeof value !== "string") throw badRequest(`${key} must be text`);
  const v = trim ? value.trim() : value;
  if (required && v.length === 0) throw badRequest(`${key} is required`);
  if (v.length < min) throw badRequest(`${key} must have at least ${min} characters`);
  if (v.length > max) throw badRequest(`${key} must have at most ${max} characters`);
  return v;
}

export function textList(obj, key, { max = 100, itemMax = 500 } = {}) {
  const value = obj?.[key];
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.some((v) => typeof v !== "string")) {
    throw badRequest(`${key} must be a list of texts`);
  }
  if (value.length > max) throw badRequest(`${key} must have at most ${max} entries`);
  return value.map((v) => v.trim().slice(0, itemMax)).filter((v) => v.length > 0);
}

export function number(obj, key, { fallback = 0, min = -Infinity, max = Infinity } = {}) {
  const value = obj?.[key];
  if (value === undefined || value === null || value === "") return fallback;
  const n = typeof value === "number" ? value : Number(value);
  if (!Number.isFinite(n) || n < min || n > max) throw badRequest(`${key} must be a number between ${min} and ${max}`);
  return n;
}

// Record ids are positive integers; the page sends them as numbers in bodies
// and as text in paths and queries.
export function recordId(value, name = "id") {
  const s = typeof value === "number" ? String(value) : value;
  if (typeof s !== "string" || !/^[1-9][0-9]{0,15}$/.test(s)) {
    throw badRequest(`${name} must be a numeric id`);
  }
  return Number(s);
}

export function httpUrl(value, name) {
  if (typeof value !== "string" || value.trim() === "") throw badRequest(`${name} is required`);
  let url;
  try {
    url = new URL(value.trim());
  } catch {
    throw badRequest(`${name} must be an absolute http or https URL`);
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw badRequest(`${name} must be an absolute http or https URL`);
  if (url.username || url.password) throw badRequest(`${name} cannot contain a username or password`);
  return url;
}

// A project's site: an http(s) origin. A text without a scheme gets https://.
export function siteOrigin(value) {
  if (typeof value !== "string" || value.trim() === "") throw badRequest("Website domain is required.");
  const raw = value.trim();
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(raw) ? raw : `https://${raw}`;
  let url;
  try {
    url = new URL(withScheme);
  } catch {
    throw badRequest("Enter a valid website URL, for example https://example.com.");
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw badRequest("Website URL must use http:// or https://.");
  if (url.username || url.password) throw badRequest("Website URL cannot contain a username or password.");
  if (url.pathname !== "/" || url.search || url.hash) throw badRequest("Enter the website root without a path, query or fragment.");
  return url.origin;
}
