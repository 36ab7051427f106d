// The report the service keeps for each completed scheduled SEO Autopilot
// run ("SEO Autopilot cron — {date}"): a small HTML document whose findings
// also travel as data in a JSON script element, which the page reads back as
// the run's action plan. Deterministic: the same project and day give the
// same report.

import { rng } from "./sim.js";

const escapeHtml = (s) => String(s).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

function findings(domain, day) {
  const r = rng(`${domain}|autopilot|${day}`);
  const count = (min, span) => min + Math.floor(r() * span);
  const redirects = count(3, 9);
  const orphans = count(2, 6);
  const shortTitles = count(4, 12);
  const queries = count(5, 20);
  return [
    {
      id: "redirect-chains",
      title: "Link straight to the final URL of redirect chains",
      detail: `${redirects} internal links pass through a redirect before reaching their page.`,
      analyzer: "technical",
      urls: Array.from({ length: redirects }, (_, i) => `${domain}/old-page-${i + 1}`),
      confidence: "High",
      effort: "Low",
      priority: "P1",
      impact: "Crawl efficiency",
      evidence: [`${redirects} URLs answered 301 in the latest crawl`],
    },
    {
      id: "short-titles",
      title: "Rewrite titles under <30 characters",
      detail: `${shortTitles} indexable pages have titles too short to describe them.`,
      analyzer: "content",
      urls: Array.from({ length: shortTitles }, (_, i) => `${domain}/page-${i + 1}`),
      confidence: "Medium",
      effort: "Medium",
      priority: "P2",
      impact: "Click-through rate",
      evidence: ["Title length measured on the crawled HTML"],
    },
    {
      id: "striking-distance",
      title: "Strengthen pages ranking in positions 5–30",
      detail: `${queries} queries already earn impressions just below the first results.`,
      analyzer: "Keyword opportunities",
      urls: [`${domain}/`],
      confidence: "Medium",
      effort: "Medium",
      priority: "P2",
      impact: "Organic clicks",
      evidence: [`${queries} Search Console queries in positions 5–30`],
    },
    {
      id: "orphans",
      title: "Link orphan pages from their topic hubs",
      detail: `${orphans} pages in the sitemap have no internal link.`,
      analyzer: "links",
      urls: Array.from({ length: orphans }, (_, i) => `${domain}/orphan-${i + 1}`),
      confidence: "High",
      effort: "Low",
      priority: "P3",
      impact: "Link equity",
      evidence: ["Sitemap URLs without inlinks in the crawl graph"],
    },
  ];
}

export function autopilotCronReport(project, day) {
  const domain = String(project.domain).replace(/\/+$/, "");
  const list = findings(domain, day);
  const data = JSON.stringify({ project: project.name, day, findings: list }).replaceAll("<", "\\u003c");
  const items = list.map((f) => `<li><strong>${escapeHtml(f.title)}</strong> — ${escapeHtml(f.detail)}</li>`).join("");
  const content =
    `<!doctype html><html><head><meta charset="utf-8"><title>SEO Autopilot — ${escapeHtml(project.name)}</title></head>` +
    `<body><h1>SEO Autopilot — ${escapeHtml(project.name)}</h1><p>Scheduled audit of ${escapeHtml(day)}.</p><ol>${items}</ol>` +
    `<script id="autopilot-data" type="application/json">${data}</script></body></html>`;
  return { name: `SEO Autopilot cron — ${day}`, content };
}
