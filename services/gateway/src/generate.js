// Fixed, deterministic "AI" texts: drafts made from templates and content
// opportunities derived from the evidence in the request. No model is asked.

import { originOf, slug } from "./sim.js";

const cap = (s) => s.charAt(0).toUpperCase() + s.slice(1);

function inventoryLinks(context) {
  return context
    .split("\n")
    .filter((line) => /^https?:\/\/\S+ \| /.test(line))
    .slice(0, 5)
    .map((line) => {
      const [url, title] = line.split(" | ");
      return { url, title: (title || url).trim() };
    });
}

export function generateDraft(task, topic, context) {
  return task.toLowerCase().startsWith("internal linking") ? linkPlan(topic, context) : draftFor(task, topic);
}

function draftFor(task, topic) {
  const t = task.toLowerCase();
  if (t === "brief") {
    return [
      `# Brief: ${topic}`,
      "## Search intent\nAnswer the reader's main question about this topic directly, then help them act on it.",
      "## Audience\nSite owners and editors who need a practical, verifiable answer.",
      "## Evidence requirements\n- Cite primary sources for every factual claim.\n- Mark any statistic without a source for verification.",
      "## Unique value\nAdd first-party data, tests or examples from the project itself.",
      "## Internal links\nLink to two closely related pages from the site inventory.",
      "## Risks\nOverlap with existing pages; unsupported numeric claims.",
      "## Quality gates\nIntent, sources, statistics, original value, cannibalization, structure, FAQ, structured data.",
    ].join("\n\n");
  }
  if (t === "outline") {
    return [`# ${cap(topic)}`, "## Direct answer", "## Why it matters", "## Step by step", "## Common mistakes", "## FAQ", "## Sources"].join("\n\n");
  }
  if (t.startsWith("meta title")) {
    return [
      `Meta title: ${cap(topic)} – a practical guide`,
      `Meta description: What ${topic} means, how to check it and what to do next, with sources.`,
      `## FAQ\n\n**What is ${topic}?**\nA short, sourced answer belongs here.`,
      "```json\n" +
        JSON.stringify(
          {
            "@context": "https://schema.org",
            "@type": "Article",
            headline: cap(topic),
          },
          null,
          2,
        ) +
        "\n```",
    ].join("\n\n");
  }
  const paragraph = (heading) =>
    `## ${heading}\n\n${cap(topic)} is easiest to handle when each step is checked against ` +
    "the evidence you already hold: crawl results, search performance and first-party measurements. Describe what was " +
    "observed, what it means for the reader and which action follows, and keep every claim tied to a source that the " +
    "reader can open. Where a number is not backed by a source, mark it for verification instead of stating it.";
  return [
    `# ${cap(topic)}`,
    `${cap(topic)}: a direct answer first, then the evidence and the next step.`,
    paragraph("What it means"),
    paragraph("How to check it"),
    paragraph("What to do next"),
    paragraph("Common mistakes"),
    `## FAQ\n\n**Frequently asked: how long does ${topic} take?**\nIt depends on the site; measure before and after.`,
    "## Sources\n\n- https://schema.org/Article",
    '```json\n{"@context": "https://schema.org", "@type": "Article"}\n```',
  ].join("\n\n");
}

// The internal-linking task answers from the inventory lines of the context.
function linkPlan(topic, context) {
  const links = inventoryLinks(context);
  if (links.length === 0) return `No inventory URLs were supplied for ${topic}.`;
  return [`# Internal links for ${topic}`, ...links.map((l) => `- [${l.title}](${l.url})`)].join("\n");
}

const ACTIONS = [
  { action: "expand", category: "existing-page" },
  { action: "create", category: "new-page" },
  { action: "add-section", category: "ai-citability" },
  { action: "create", category: "topic-cluster" },
  { action: "expand", category: "internal-linking" },
];

// Content opportunities from the keywords, pages, questions and headings sent.
export function contentOpportunities(body) {
  const origin = originOf(body.domain || "example.com");
  const keywords = (Array.isArray(body.keywords) ? body.keywords : [])
    .map((k) => (typeof k === "string" ? { query: k } : k && typeof k === "object" ? k : null))
    .filter((k) => k && typeof k.query === "string" && k.query.trim())
    .sort((a, b) => (Number(b.impressions) || 0) - (Number(a.impressions) || 0));
  const pagesByQuery = new Map();
  for (const k of keywords) {
    const set = pagesByQuery.get(k.query) ?? new Set();
    if (typeof k.page === "string" && k.page) set.add(k.page);
    pagesByQuery.set(k.query, set);
  }
  const questions = (Array.isArray(body.questions) ? body.questions : []).filter((q) => typeof q === "string");
  const headings = (Array.isArray(body.serpHeadings) ? body.serpHeadings : []).filter((h) => typeof h === "string");
  const ruleCodes = (Array.isArray(body.auditFindings) ? body.auditFindings : [])
    .map((f) => f && f.code)
    .filter((c) => typeof c === "string")
    .slice(0, 2);
  const seeds = [...pagesByQuery.keys()];
  if (seeds.length === 0 && typeof body.topic === "string") seeds.push(body.topic.trim());

  return seeds.slice(0, 12).map((query, i) => {
    const pages = [...(pagesByQuery.get(query) ?? [])];
    const pick =
      pages.length > 1
        ? { action: "review-cannibalization", category: "cannibalization" }
        : pages.length === 0
          ? { action: "create", category: "new-page" }
          : ACTIONS[i % ACTIONS.length];
    const targetUrl = pick.action === "create" ? "" : (pages[0] ?? "");
    const proposedUrl = pick.action === "create" ? `${origin}/guides/${slug(query) || "topic"}/` : "";
    const related = seeds.filter((s) => s !== query && s.split(" ")[0] === query.split(" ")[0]).slice(0, 4);
    return {
      action: pick.action,
      category: pick.category,
      intent: /\b(tool|test|checker|generator)\b/i.test(query) ? "Tool" : /\b(pricing|buy|price)\b/i.test(query) ? "Transactional" : "Informational",
      impact: i < 2 ? "High" : i < 5 ? "Medium" : "Low",
      confidence: i < 3 ? "High" : "Medium",
      effort: pick.action === "create" ? "High" : "Medium",
      source: "Search Console · SERP · crawl",
      title:
        pick.action === "create"
          ? `Create a page for “${query}”`
          : pick.action === "review-cannibalization"
            ? `Resolve competing pages for “${query}”`
            : `Strengthen the page for “${query}”`,
      primaryKeyword: query,
      rationale: `The query “${query}” has observed demand; the answer should match the intent shown by the top results.`,
      rootCause:
        pages.length > 1
          ? "Several pages answer the same query."
          : pages.length === 0
            ? "No page targets this query yet."
            : "The page covers the query only partly.",
      ruleCodes,
      relatedKeywords: related,
      questions: questions.slice(0, 3),
      suggestedSections: headings.slice(0, 3),
      internalLinks: targetUrl ? [{ fromUrl: `${origin}/`, toUrl: targetUrl, anchor: query }] : [],
      acceptanceCriteria: ["The page answers the query in its opening paragraph.", "Every claim cites a source."],
      measurementPlan: ["Compare clicks and impressions 28 days before and after release."],
      proposedUrl,
      targetUrl,
      evidence: [`${pages.length} observed landing page(s)`, `${headings.length} competitor headings reviewed`],
    };
  });
}
