// Simulated search data: Search Console keyword rows and daily figures,
// Analytics page rows, the search-result page of a query, update impact and
// the public expired-domain list. All of it is a pure function of the request
// (and the date), so repeated requests agree.

import { DAY_MS, brandOf, fnv1a, hostOf, isoDate, originOf, reportingWindow, rng, round, slug } from "./sim.js";

export function expectedCtr(position) {
  if (position <= 1) return 0.28;
  if (position <= 2) return 0.15;
  if (position <= 3) return 0.1;
  if (position <= 5) return 0.06;
  if (position <= 10) return 0.03;
  if (position <= 20) return 0.01;
  return 0.004;
}

// Query, landing path and typical position. One query lands on two pages, so
// the cannibalization reviews have something to find.
function keywordTemplates(brand) {
  return [
    [brand, "/", 1.4],
    [`${brand} pricing`, "/pricing/", 3.2],
    [`${brand} login`, "/", 1.8],
    [`${brand} review`, "/blog/review/", 7.5],
    [`${brand} vs competitors`, "/compare/", 8.9],
    ["seo audit checklist", "/blog/seo-audit-checklist/", 9.4],
    ["seo audit checklist", "/guides/seo-audit/", 14.2],
    ["technical seo guide", "/guides/technical-seo/", 12.6],
    ["how to fix broken links", "/blog/broken-links/", 18.3],
    ["website speed test", "/tools/speed-test/", 6.8],
    ["internet speed test warsaw", "/tools/speed-test/", 22.4],
    ["canonical tag example", "/guides/canonical-urls/", 16.1],
    ["robots txt generator", "/tools/robots-txt/", 27.5],
    ["sitemap xml format", "/guides/sitemaps/", 11.2],
    ["structured data testing", "/tools/schema-check/", 34.0],
    ["hreflang tags explained", "/guides/hreflang/", 41.7],
    ["core web vitals report", "/blog/core-web-vitals/", 5.6],
    ["internal linking strategy", "/blog/internal-linking/", 19.8],
    ["meta description length", "/blog/meta-descriptions/", 4.3],
    ["page speed slow problem", "/blog/slow-pages/", 24.9],
  ];
}

function siteOf(property) {
  const host = hostOf(property) || "example.com";
  const origin = /^https?:\/\//i.test(String(property).trim()) ? originOf(property) : `https://${host}`;
  return { host, origin, brand: brandOf(host) };
}

// Search Console query rows ({keys: [query, page], clicks, impressions, ctr,
// position}) for a window of `days` days, most impressions first.
export function keywordRows(property, days, previous) {
  const { origin, brand } = siteOf(property);
  const scale = days / 28;
  return keywordTemplates(brand)
    .map(([query, path, basePosition]) => {
      const r = rng(`${property}|${query}|${path}`);
      const drift = rng(`${property}|${query}|${path}|${previous ? "prev" : "cur"}`);
      const impressions = Math.max(1, Math.round((40 + r() * 1800) * scale * (0.85 + drift() * 0.3)));
      const position = round(Math.max(1, basePosition * (0.9 + drift() * 0.2)), 1);
      const ctr = expectedCtr(position) * (0.6 + r() * 0.6);
      const clicks = Math.round(impressions * ctr);
      return { keys: [query, origin + path], clicks, impressions, ctr: round(clicks / impressions, 4), position };
    })
    .sort((a, b) => b.impressions - a.impressions);
}

// Daily Search Console figures: every day of the window, the same numbers for
// a given property and date whichever window asks.
export function dailyRows(property, days, previous, nowMs) {
  const { start, end } = reportingWindow(nowMs, days, previous);
  const base = 80 + (fnv1a(String(property)) % 400);
  const rows = [];
  for (let t = start; t <= end; t += DAY_MS) {
    const date = isoDate(t);
    const r = rng(`${property}|${date}`);
    const weekday = new Date(t).getUTCDay();
    const impressions = Math.round(base * (weekday === 0 || weekday === 6 ? 0.7 : 1) * (0.8 + r() * 0.4));
    const position = round(8 + r() * 10, 1);
    const clicks = Math.round(impressions * expectedCtr(position) * (0.8 + r() * 0.6));
    rows.push({ keys: [date], clicks, impressions, ctr: impressions ? round(clicks / impressions, 4) : 0, position });
  }
  return rows;
}

const GA4_PATHS = [
  "/",
  "/pricing/",
  "/blog/seo-audit-checklist/",
  "/guides/technical-seo/",
  "/tools/speed-test/",
  "/blog/core-web-vitals/",
  "/compare/",
  "/guides/sitemaps/",
  "/blog/internal-linking/",
  "/contact/",
];

export function ga4Rows(property) {
  return GA4_PATHS.map((path) => {
    const r = rng(`${property}|${path}`);
    const sessions = Math.round(30 + r() * 900);
    const engaged = Math.round(sessions * (0.4 + r() * 0.4));
    const conversions = Math.round(sessions * r() * 0.05);
    return {
      dimensionValues: [{ value: path }],
      metricValues: [{ value: String(sessions) }, { value: String(engaged) }, { value: String(conversions) }],
    };
  }).sort((a, b) => Number(b.metricValues[0].value) - Number(a.metricValues[0].value));
}

export const GA4_HEADERS = {
  dimensionHeaders: [{ name: "pagePath" }],
  metricHeaders: [{ name: "sessions" }, { name: "engagedSessions" }, { name: "conversions" }],
};

export function intentOf(query, brand) {
  const q = query.toLowerCase();
  if (/\b(tool|test|checker|generator|calculator)\b/.test(q)) return "Tool";
  if (/\b(pricing|price|buy|login)\b/.test(q)) return "Transactional";
  if (q === brand || q.startsWith(`${brand} `)) return "Navigational";
  if (/\b(vs|review|best|compare)\b/.test(q)) return "Commercial";
  return "Informational";
}

function actionFor(position, ctrGap) {
  if (position <= 3) return "Protect the ranking and refresh supporting content";
  if (ctrGap > 1) return "Rewrite the title and meta description";
  if (position <= 10) return "Strengthen on-page relevance";
  if (position <= 20) return "Expand the content for a quick win";
  if (position <= 50) return "Build supporting content and internal links";
  return "Monitor";
}

export function cannibalizationRows(rows) {
  const byQuery = new Map();
  for (const row of rows) {
    const list = byQuery.get(row.keys[0]) ?? [];
    list.push(row);
    byQuery.set(row.keys[0], list);
  }
  return [...byQuery.entries()]
    .filter(([, list]) => new Set(list.map((r) => r.keys[1])).size > 1)
    .map(([query, list]) => ({
      query,
      pages: list.map((r) => r.keys[1]),
      impressions: list.reduce((s, r) => s + r.impressions, 0),
      clicks: list.reduce((s, r) => s + r.clicks, 0),
      bestPosition: Math.min(...list.map((r) => r.position)),
      recommendation: "Choose one preferred page for this intent and differentiate or consolidate the other.",
    }));
}

export function researchOpportunities(property, ga4Property) {
  const { brand } = siteOf(property);
  const gscRows = keywordRows(property, 28, false);
  const rows = gscRows.map((row) => {
    const [query, page] = row.keys;
    const ctrGap = round(Math.max(-100, (expectedCtr(row.position) - row.ctr) * 100), 1);
    const sessions = ga4Property ? Math.round(row.clicks * 1.3) : 0;
    const score = Math.min(
      100,
      Math.round(Math.log10(row.impressions + 1) * 20 + (row.position >= 4 && row.position <= 20 ? 20 : 5) + Math.max(0, ctrGap) * 2),
    );
    return {
      query,
      page,
      intent: intentOf(query, brand),
      clicks: row.clicks,
      impressions: row.impressions,
      ctr: row.ctr,
      position: row.position,
      ctrGap,
      metric: { sessions, engagedSessions: Math.round(sessions * 0.6), conversions: Math.round(sessions * 0.03) },
      score,
      action: actionFor(row.position, ctrGap),
    };
  });
  const between = (lo, hi) => rows.filter((r) => r.position >= lo && r.position <= hi).length;
  return {
    gscRows,
    rows,
    segments: {
      top10: between(4, 10),
      quickWins: between(11, 20),
      build: between(21, 50),
      lowCtr: rows.filter((r) => r.impressions >= 50 && r.ctrGap > 0).length,
    },
    trackedKeywordCount: new Set(rows.map((r) => r.query)).size,
    cannibalizationRows: cannibalizationRows(gscRows),
    ga4Available: Boolean(ga4Property),
  };
}

// ---- search results -----------------------------------------------------

const RESULT_HOSTS = [
  "seo-handbook.example",
  "crawl-lab.example",
  "www.webmaster-notes.example",
  "rank-signals.example",
  "site-audit-academy.example",
  "searchdesk.example",
  "metrics-garden.example",
  "linkwise.example",
  "page-speed-journal.example",
  "schema-workshop.example",
];
const RESULT_PATHS = ["/guides/", "/blog/", "/learn/", "/tools/"];

function titleCase(text) {
  return text.replace(/\b\p{L}/gu, (c) => c.toUpperCase());
}

// The organic results of a query. The first slots are drawn from the query's
// first word, so related queries share ranking URLs; every project host of
// the caller ranks within the top ten.
export function serpResults(query, { country, language, device, limit, singlePage }, projectOrigins) {
  const count = Math.min(limit, singlePage ? 10 : 100);
  const first = query.toLowerCase().split(/\s+/)[0];
  const pool = [];
  for (const host of RESULT_HOSTS) for (const path of RESULT_PATHS) pool.push(`https://${host}${path}`);
  const pick = (seed, i) => {
    const r = rng(`${seed}|${i}`);
    return pool[Math.floor(r() * pool.length)];
  };
  const links = [];
  for (let i = 0; links.length < count && i < count * 6; i++) {
    const base = i < 5 ? pick(`${first}|${country}|${language}`, i) : pick(`${query}|${country}|${language}|${device}`, i);
    const link = `${base}${slug(i < 5 ? first : query) || "topic"}/`;
    if (!links.includes(link)) links.push(link);
  }
  let fill = 0;
  while (links.length < count) links.push(`https://${RESULT_HOSTS[fill % RESULT_HOSTS.length]}/page-${++fill}/`);

  const own = [];
  for (const origin of projectOrigins.slice(0, 5)) {
    let position = 2 + (fnv1a(`${query}|${origin}`) % 8);
    while (own.some((o) => o.position === position)) position = (position % 10) + 1;
    own.push({ position, link: `${origin}/` });
  }
  for (const o of own.sort((a, b) => a.position - b.position)) {
    if (o.position <= count) links.splice(o.position - 1, 0, o.link);
  }
  return links.slice(0, count).map((link, i) => {
    const host = new URL(link).host;
    return {
      position: i + 1,
      link,
      displayedLink: host + new URL(link).pathname,
      domain: host.replace(/^www\./, ""),
      title: `${titleCase(query)} – ${brandOf(host.replace(/^www\./, ""))}`,
      snippet: `What ${host.replace(/^www\./, "")} says about ${query}: a practical overview with steps, examples and common mistakes.`,
    };
  });
}

export function peopleAlsoAsk(query) {
  return [`What is ${query}?`, `How does ${query} work?`, `Is ${query} worth it?`, `How can I improve ${query}?`].map((question) => ({
    question,
    snippet: `A short answer about ${query}, summarised from the top results.`,
  }));
}

// ---- update impact --------------------------------------------------------

export function updateImpact(property, update, nowMs) {
  const begin = Date.parse(update.begin);
  const end = update.end ? Date.parse(update.end) : nowMs - 2 * DAY_MS;
  const days = Math.min(60, Math.max(1, Math.round((end - begin) / DAY_MS) + 1));
  const duringStart = begin;
  const duringEnd = begin + (days - 1) * DAY_MS;
  const beforeStart = begin - days * DAY_MS;
  const beforeEnd = begin - DAY_MS;
  const pages = [...new Set(keywordRows(property, 28, false).map((r) => r.keys[1]))];
  const affectedPages = pages
    .map((page) => {
      const r = rng(`${property}|${update.id}|${page}`);
      const impressionsBefore = Math.round(((20 + r() * 600) * days) / 14);
      const impressionsDuring = Math.round(impressionsBefore * (0.6 + r() * 0.7));
      const clicksBefore = Math.round(impressionsBefore * (0.01 + r() * 0.05));
      const clicksDuring = Math.round(clicksBefore * (0.5 + r() * 0.8));
      const positionBefore = round(3 + r() * 25, 1);
      const positionDuring = round(Math.max(1, positionBefore + (r() * 8 - 3)), 1);
      return {
        page,
        clicksBefore,
        clicksDuring,
        impressionsBefore,
        impressionsDuring,
        clickDelta: clicksDuring - clicksBefore,
        clickChangePct: clicksBefore ? round(((clicksDuring - clicksBefore) / clicksBefore) * 100, 1) : 0,
        positionBefore,
        positionDuring,
        positionDelta: round(positionDuring - positionBefore, 1),
      };
    })
    .sort((a, b) => a.clickDelta - b.clickDelta);
  const sum = (key) => affectedPages.reduce((s, p) => s + p[key], 0);
  const before = { clicks: sum("clicksBefore"), impressions: sum("impressionsBefore"), start: isoDate(beforeStart), end: isoDate(beforeEnd) };
  const during = { clicks: sum("clicksDuring"), impressions: sum("impressionsDuring"), start: isoDate(duringStart), end: isoDate(duringEnd) };
  const pct = (a, b) => (a ? round(((b - a) / a) * 100, 1) : 0);
  const clickChangePct = pct(before.clicks, during.clicks);
  const impressions = before.impressions + during.impressions;
  return {
    incident: update.id,
    property,
    risk: clickChangePct <= -20 ? "Strongly impacted" : clickChangePct <= -5 ? "Impacted" : "Unaffected",
    confidence: days >= 7 && impressions >= 500 ? "High" : impressions >= 100 ? "Medium" : "Low",
    clickChangePct,
    impressionChangePct: pct(before.impressions, during.impressions),
    before,
    during,
    affectedPages,
    actions: [
      "Review the pages with the largest click losses first.",
      "Compare their intent, depth and freshness with the pages that gained.",
      "Re-measure after the rollout has been complete for two weeks.",
    ],
    disclaimer: "Equal before/during windows from Search Console; correlation with the update is not proof of causation.",
  };
}

// ---- expired domains ----------------------------------------------------

const EXPIRED_TLDS = ["com", "net", "org", "io", "ai", "co", "co.uk", "de", "pl", "eu"];
const NAME_A = ["fiber", "net", "cloud", "secure", "data", "byte", "metric", "campus", "signal", "pixel", "quantum", "wave"];
const NAME_B = ["hub", "lab", "works", "base", "point", "zone", "line", "forge", "path", "nest"];
const REFERRERS = [
  "cs.univ-north.edu",
  "open-standards.org",
  "data.city-portal.gov",
  "tech-weekly.news",
  "dev-forum.net",
  "physics.uni-south.ac.uk",
  "blog-ring.example",
  "link-farm.example",
  "archive-list.example",
];

let expiredList;
export function expiredDomainList() {
  if (expiredList) return expiredList;
  const list = [];
  for (const a of NAME_A) {
    for (const b of NAME_B) {
      const r = rng(`expired|${a}|${b}`);
      if (r() < 0.55) continue;
      const tld = EXPIRED_TLDS[Math.floor(r() * EXPIRED_TLDS.length)];
      const dp = Math.round(Math.exp(r() * 6.5));
      const referring = REFERRERS.filter(() => r() < 0.35);
      list.push({
        domain: `${a}${r() < 0.2 ? "-" : ""}${b}.${tld}`,
        bl: dp * (2 + Math.floor(r() * 18)),
        dp,
        aby: 1998 + Math.floor(r() * 25),
        acr: Math.floor(r() * 400),
        status: r() < 0.7 ? "available" : "pending delete",
        qualityLinks: Math.floor(r() * 4),
        topicChanges: Math.floor(r() * 3),
        historyClean: r() < 0.6,
        referringDomains: referring,
        dropped: Math.floor(r() * 5),
      });
    }
  }
  expiredList = list.sort((x, y) => y.dp - x.dp || x.domain.localeCompare(y.domain));
  return expiredList;
}

export const EXPIRED_PAGE_SIZE = 25;
export { EXPIRED_TLDS };
