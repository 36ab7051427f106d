// The Content view's rules: the generation context, the crawl inventory,
// topic overlap with the crawled pages and the eight publishing gates with
// their repair instruction.
import { count_text } from "../../lib/text";
import { shared_count, token_set } from "../../analysis/page_insight";

export interface CrawlPage {
  url: string;
  title?: string | null;
  h1?: string | null;
  wordCount?: number | null;
}

// The fields of the latest crawl's rows the gates and the inventory read.
export const CRAWL_PAGE_FIELDS = ["url", "title", "h1", "wordCount"] as const satisfies readonly (keyof CrawlPage)[];

export const INTENTS = ["Informational", "Commercial", "Transactional", "Tool", "Local"];

export interface Task {
  label: string;
  task: string;
  needsDraft: boolean;
  needsInventory: boolean;
}

export const TASKS: Task[] = [
  { label: "Brief", task: "brief", needsDraft: false, needsInventory: false },
  { label: "Outline", task: "outline", needsDraft: true, needsInventory: false },
  { label: "Article", task: "article", needsDraft: true, needsInventory: false },
  { label: "Meta & schema", task: "meta title, meta description, FAQ and valid JSON-LD schema.org markup", needsDraft: true, needsInventory: false },
  {
    label: "Internal links",
    task: "internal linking plan using only supplied inventory URLs; one link per target with natural varied anchors",
    needsDraft: true,
    needsInventory: true,
  },
];

export const REPAIR_TASK = "repair the draft and return the complete improved document";
const BRIEF_LEAD = "Create a research-led brief with intent, audience, evidence requirements, unique value, internal links, risks and explicit quality gates.";

export interface DraftInputs {
  topic: string;
  draft: string;
  intent: string;
  uniqueValue: string;
  sources: string;
}

export const inventory_text = (rows: CrawlPage[]): string =>
  rows
    .slice(0, 500)
    .map((r) => `${r.url} | ${r.title ?? ""} | H1: ${r.h1 ?? ""} | words: ${r.wordCount ?? 0}`)
    .join("\n");

export function generation_context(task: string, inputs: DraftInputs, inventory: string, extra = ""): string {
  const parts = [
    inputs.draft,
    inputs.intent ? `Search intent: ${inputs.intent}` : "",
    inputs.uniqueValue ? `Required unique value: ${inputs.uniqueValue}` : "",
    inputs.sources ? `Primary sources:\n${inputs.sources}` : "",
    inventory ? `Existing site inventory:\n${inventory}` : "",
    extra,
  ].filter((p) => p !== "");
  const context = parts.join("\n\n");
  return task === "brief" ? `${BRIEF_LEAD}\n${context}` : context;
}

export function topic_overlap(a: string, b: string): number {
  const x = token_set(a, 3);
  const y = token_set(b, 3);
  return shared_count(x, y) / Math.max(1, Math.min(x.size, y.size));
}

export function closest_row(topic: string, draft: string, rows: CrawlPage[]): { row: CrawlPage; overlap: number } | null {
  const text = `${topic} ${draft.slice(0, 4000)}`;
  let best: { row: CrawlPage; overlap: number } | null = null;
  for (const row of rows) {
    const overlap = topic_overlap(text, `${row.title ?? ""} ${row.h1 ?? ""}`);
    if (!best || overlap > best.overlap) best = { row, overlap };
  }
  return best;
}

// The crawl's pages indexed by the words of their title and H1, built a run
// of rows at a time as they arrive, so that the page closest to a draft is
// found at each keystroke without splitting 100,000 titles into words again.
export interface TopicIndex {
  rows: CrawlPage[];
  sizes: number[]; // words of each page's title and H1
  pages: Map<string, number[]>; // word: the pages (ascending) whose title or H1 has it
}

export const new_topic_index = (): TopicIndex => ({ rows: [], sizes: [], pages: new Map() });

export function add_topic_pages(index: TopicIndex, rows: readonly CrawlPage[]): TopicIndex {
  for (const row of rows) {
    const at = index.rows.length;
    const words = token_set(`${row.title ?? ""} ${row.h1 ?? ""}`, 3);
    index.rows.push(row);
    index.sizes.push(words.size);
    for (const word of words) {
      const list = index.pages.get(word);
      if (list) list.push(at);
      else index.pages.set(word, [at]);
    }
  }
  return index;
}

// What closest_row answers over the index's rows: only the pages sharing a
// word can overlap; the first page wins a tie, and with no page sharing a
// word the first page is the closest at 0.
export function closest_in(index: TopicIndex, topic: string, draft: string): { row: CrawlPage; overlap: number } | null {
  if (!index.rows.length) return null;
  const words = token_set(`${topic} ${draft.slice(0, 4000)}`, 3);
  const shared = new Map<number, number>();
  for (const word of words) for (const at of index.pages.get(word) ?? []) shared.set(at, (shared.get(at) ?? 0) + 1);
  let best = 0;
  let overlap = 0;
  for (const [at, count] of shared) {
    const o = count / Math.max(1, Math.min(words.size, index.sizes[at]));
    if (o > overlap || (o === overlap && at < best)) {
      best = at;
      overlap = o;
    }
  }
  return { row: index.rows[best], overlap };
}

export interface Gate {
  name: string;
  pass: boolean;
  detail: string;
  fix: string;
}

const URL_TEXT = /https?:\/\//i;
const NUMERIC_CLAIM = /\d+(?:\.\d+)?%|\d{4,}/;
const HEADING = /^#{1,3} |<h[1-3][\s>]/im;

export const word_count = (text: string) => text.split(/\s+/).filter(Boolean).length;
const first_word = (text: string) => text.trim().split(/\s+/)[0]?.toLowerCase() ?? "";

// The gates of a draft against the crawl's pages (as a list or indexed).
export function publishing_gates(inputs: DraftInputs, pages: CrawlPage[] | TopicIndex): Gate[] {
  const draft = inputs.draft.trim();
  const lower = draft.toLowerCase();
  const topic = inputs.topic.trim();
  const value = inputs.uniqueValue.trim();
  const hasSource = URL_TEXT.test(inputs.sources) || URL_TEXT.test(draft);
  const numbers = NUMERIC_CLAIM.test(draft);
  const closest = Array.isArray(pages) ? closest_row(topic, draft, pages) : closest_in(pages, topic, draft);
  const words = word_count(draft);
  const headings = HEADING.test(draft);
  return [
    {
      name: "Search intent",
      pass: topic.length > 2 && lower.includes(first_word(topic)),
      detail: `Target: ${inputs.intent}`,
      fix: `Rewrite the opening and structure to directly satisfy ${inputs.intent.toLowerCase()} intent for “${topic}”.`,
    },
    {
      name: "Evidence and sources",
      pass: hasSource,
      detail: hasSource ? "At least one source URL found" : "No source URL found",
      fix: "Add a Sources section using only supplied primary source URLs; mark unsupported claims for verification.",
    },
    {
      name: "Statistics verification",
      pass: !numbers || hasSource,
      detail: numbers ? "Numeric claims detected" : "No unverifiable numeric claims detected",
      fix: "Audit every statistic and date. Remove or qualify any number without a primary source URL.",
    },
    {
      name: "Original site value",
      pass: value.length >= 30 && lower.includes(first_word(value)),
      detail: value.length >= 30 && lower.includes(first_word(value)) ? "Project-specific value supplied" : "Proprietary evidence missing",
      fix: `Add this project-specific value concretely: ${value || "first-party data, tests, expert experience or original examples"}.`,
    },
    {
      name: "Cannibalization",
      pass: !closest || closest.overlap < 0.7,
      detail: closest ? `${Math.round(closest.overlap * 100)}% overlap: ${closest.row.url}` : "No crawl inventory",
      fix: closest
        ? `Differentiate from ${closest.row.url}, target a separate intent, or consolidate instead of publishing.`
        : "Compare the draft with a crawl before publishing.",
    },
    {
      name: "Readable structure",
      pass: headings && words >= 250,
      detail: `${count_text(words, "word")}; ${headings ? "headings found" : "headings missing"}`,
      fix: "Add an answer-first introduction and logical H1/H2/H3 structure; expand only with useful evidence.",
    },
    {
      name: "FAQ coverage",
      pass: /\bfaq\b|frequently asked|people also ask/i.test(draft),
      detail: /\bfaq\b|frequently asked|people also ask/i.test(draft) ? "FAQ found" : "FAQ missing",
      fix: "Add concise, non-duplicative answers to real related questions.",
    },
    {
      name: "Structured data",
      pass: /schema\.org|application\/ld\+json|"@context"/i.test(draft),
      detail: /schema\.org|application\/ld\+json|"@context"/i.test(draft) ? "Schema found" : "Schema missing",
      fix: "Generate valid JSON-LD only for content visibly present on the page.",
    },
  ];
}

export const repair_instruction = (gates: Gate[]): string =>
  [
    "Mandatory failed-gate fixes:",
    ...gates.filter((g) => !g.pass).map((g) => `- ${g.name}: ${g.fix}`),
    "Do not invent citations, statistics or first-party evidence.",
  ].join("\n");

export const PUBLISH_BLOCKED = "Publishing blocked: resolve every quality gate first.";
