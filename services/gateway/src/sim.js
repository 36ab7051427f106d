// Deterministic figures for the simulated data sources: every number is drawn
// from a generator seeded by a text (a property, a query, a date), so the same
// request always gets the same answer and tests can rely on it.

export function fnv1a(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

// A small PRNG (mulberry32) seeded from a text; returns numbers in [0, 1).
export function rng(seedText) {
  let a = fnv1a(seedText);
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const round = (n, digits = 0) => {
  const f = 10 ** digits;
  return Math.round(n * f) / f;
};

export const DAY_MS = 86400000;

export function isoDate(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

export function utcMidnight(ms) {
  const d = new Date(ms);
  return Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate());
}

// The reporting window of `days` days ending two days before today (UTC);
// the previous period lies just before it.
export function reportingWindow(nowMs, days, previous) {
  const end = utcMidnight(nowMs) - 2 * DAY_MS - (previous ? days * DAY_MS : 0);
  const start = end - (days - 1) * DAY_MS;
  return { start, end };
}

// The host named by a Search Console or Analytics property, a URL or a bare
// domain ("sc-domain:example.com", "https://www.example.com/", ...).
export function hostOf(value) {
  let s = String(value ?? "")
    .trim()
    .replace(/^sc-domain:/i, "");
  if (!s) return "";
  if (!s.includes("://")) s = `https://${s}`;
  try {
    return new URL(s).host.toLowerCase().replace(/^www\./, "");
  } catch {
    return "";
  }
}

export function originOf(value) {
  let s = String(value ?? "")
    .trim()
    .replace(/^sc-domain:/i, "");
  if (!s.includes("://")) s = `https://${s}`;
  try {
    return new URL(s).origin;
  } catch {
    return "https://example.com";
  }
}

export function slug(text, max = 80) {
  return String(text)
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, max);
}

// The brand word of a host: its first label ("shop.example.co.uk" → "shop").
export function brandOf(host) {
  const label = host.split(":")[0].split(".")[0] || "site";
  return /^[0-9]+$/.test(label) ? "site" : label;
}
