// The Content Grade view's rules: the competitor benchmark of the top
// results, the voice similarity of a draft to approved examples and the nine
// grade checks.
import { count_text } from "../../lib/text";
import { body_text, frequent_terms, parse_html, shared_terms, whitespace_tokens } from "../../analysis/page_insight";

export interface BrandVoice {
  projectId: number;
  tone: string;
  audience: string;
  requiredTerms: string;
  forbiddenClaims: string;
  examples: string;
}

export const VOICE_DEFAULTS: Omit<BrandVoice, "projectId"> = {
  tone: "Clear, evidence-first and technically precise",
  audience: "",
  requiredTerms: "",
  forbiddenClaims: "guaranteed rankings, fabricated statistics",
  examples: "",
};

// The stored profile's texts (as api/content.ts decoded them) over the
// defaults, key by key, for the selected project.
export function voice_profile(stored: Readonly<Record<string, string>>, projectId: number): BrandVoice {
  const profile = { ...VOICE_DEFAULTS };
  for (const key of Object.keys(VOICE_DEFAULTS) as (keyof typeof VOICE_DEFAULTS)[]) {
    if (key in stored) profile[key] = stored[key];
  }
  return { ...profile, projectId };
}

export interface Benchmark {
  pages: number;
  avgWords: number;
  avgHeadings: number;
  terms: string[];
}

export interface CompetitorPage {
  words: number;
  headings: number;
  terms: string[];
}

export function competitor_page(html: string): CompetitorPage {
  const doc = parse_html(html);
  const text = body_text(doc);
  return { words: whitespace_tokens(text).length, headings: doc.querySelectorAll("h1, h2, h3").length, terms: frequent_terms(text, 5, 30) };
}

export function benchmark(pages: CompetitorPage[]): Benchmark {
  const n = Math.max(1, pages.length);
  return {
    pages: pages.length,
    avgWords: Math.round(pages.reduce((s, p) => s + p.words, 0) / n),
    avgHeadings: Math.round(pages.reduce((s, p) => s + p.headings, 0) / n),
    terms: shared_terms(pages.map((p) => p.terms)).slice(0, 30),
  };
}

interface Style {
  sentence: number;
  word: number;
  vocabulary: Set<string>;
}

function style_of(text: string): Style {
  const sentences = text.split(/[.!?]/).filter((s) => s.trim()).length;
  const words = text.toLowerCase().match(/[a-ząćęłńóśźż]{3,}/g) ?? [];
  const letters = words.reduce((s, w) => s + w.length, 0);
  return { sentence: words.length / Math.max(1, sentences), word: letters / Math.max(1, words.length), vocabulary: new Set(words) };
}

// 0–100, or null when the draft or the examples are blank.
export function voice_similarity(draft: string, examples: string): number | null {
  if (!draft.trim() || !examples.trim()) return null;
  const a = style_of(draft);
  const b = style_of(examples);
  const shared = [...a.vocabulary].filter((w) => b.vocabulary.has(w)).length;
  const union = new Set([...a.vocabulary, ...b.vocabulary]).size;
  const overlap = shared / Math.max(1, union);
  const sentence = 1 - Math.min(1, Math.abs(a.sentence - b.sentence) / Math.max(1, b.sentence));
  const word = 1 - Math.min(1, Math.abs(a.word - b.word) / Math.max(1, b.word));
  return Math.round((0.35 * overlap + 0.45 * sentence + 0.2 * word) * 100);
}

export const split_terms = (text: string): string[] =>
  text
    .split(/[\n,;]/)
    .map((t) => t.trim())
    .filter(Boolean);

export interface Check {
  name: string;
  pass: boolean;
  detail: string;
}

export interface Grade {
  checks: Check[];
  grade: number;
  words: number;
  headings: number;
  similarity: number | null;
  covered: string[];
  missing: string[];
}

export function grade_draft(draft: string, query: string, voice: BrandVoice, bench: Benchmark | null): Grade {
  const lower = draft.toLowerCase();
  const words = whitespace_tokens(draft).length;
  const headings = draft.split("\n").filter((line) => /^#{1,3} /.test(line)).length;
  const similarity = voice_similarity(draft, voice.examples);
  const covered = bench ? bench.terms.filter((t) => lower.includes(t)) : [];
  const missing = bench ? bench.terms.filter((t) => !lower.includes(t)) : [];
  const first = query.trim().split(" ")[0]?.toLowerCase() ?? "";
  const required = split_terms(voice.requiredTerms).filter((t) => !lower.includes(t.toLowerCase()));
  const forbidden = split_terms(voice.forbiddenClaims).filter((t) => lower.includes(t.toLowerCase()));
  const opening = whitespace_tokens(draft.split("\n\n")[0]).length;
  const needWords = bench ? Math.round(0.7 * bench.avgWords) : 0;
  const needHeadings = bench ? Math.max(2, 0.6 * bench.avgHeadings) : 0;
  const needTerms = bench ? Math.min(8, 0.4 * bench.terms.length) : 0;
  const checks: Check[] = [
    {
      name: "Intent in opening",
      pass: Boolean(query.trim()) && lower.slice(0, 500).includes(first),
      detail: query.trim() ? `“${first}” in the first 500 characters` : "Set a target query",
    },
    {
      name: "Competitor-supported depth",
      pass: !bench || words >= 0.7 * bench.avgWords,
      detail: bench ? `${words} of ${count_text(needWords, "word")}` : "No benchmark loaded",
    },
    {
      name: "Useful heading structure",
      pass: !bench || headings >= needHeadings,
      detail: bench ? `${headings} of ${count_text(Math.ceil(needHeadings), "heading")}` : "No benchmark loaded",
    },
    {
      name: "Semantic coverage",
      pass: !bench || covered.length >= needTerms,
      detail: bench ? `${covered.length} of ${count_text(bench.terms.length, "competitor term")}` : "No benchmark loaded",
    },
    {
      name: "Required brand terminology",
      pass: required.length === 0,
      detail: required.length ? `Missing: ${required.join(", ")}` : "All required terms used",
    },
    { name: "Forbidden claims absent", pass: forbidden.length === 0, detail: forbidden.length ? `Found: ${forbidden.join(", ")}` : "No forbidden claims" },
    {
      name: "Approved-example style",
      pass: similarity === null || similarity >= 55,
      detail: similarity === null ? "Add an approved example" : `${similarity}% structural similarity`,
    },
    { name: "Cited evidence", pass: /https?:\/\//.test(draft), detail: /https?:\/\//.test(draft) ? "Source URL cited" : "No source URL" },
    { name: "Answer-first passage", pass: opening >= 25 && opening <= 90, detail: `${count_text(opening, "word")} before the first blank line` },
  ];
  const passed = checks.filter((c) => c.pass).length;
  return { checks, grade: Math.round((passed / 9) * 100), words, headings, similarity, covered, missing };
}
