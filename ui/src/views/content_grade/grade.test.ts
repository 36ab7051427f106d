import { describe, expect, it } from "vitest";
import { VOICE_DEFAULTS, benchmark, competitor_page, grade_draft, voice_profile, voice_similarity, type Benchmark, type BrandVoice } from "./grade";

const voice = (change: Partial<BrandVoice> = {}): BrandVoice => ({ ...VOICE_DEFAULTS, projectId: 1, ...change });
const words = (n: number, stem = "word") => Array.from({ length: n }, (_, i) => `${stem}${i}`).join(" ");

describe("competitor benchmark", () => {
  it("reads the visible words, h1–h3 and terms longer than 5 characters", () => {
    const page = competitor_page(
      `<body><h1>Crawling</h1><h2>a</h2><h3>b</h3><h4>c</h4><p>Crawler crawler budget-planning budget-planning robots</p><script>scripts scripts</script></body>`,
    );
    expect(page).toEqual({ words: 9, headings: 3, terms: ["crawler", "budget-planning", "crawling", "robots"] });
  });

  it("with two pages a term must be on both", () => {
    const result = benchmark([
      { words: 100, headings: 3, terms: ["shared", "onlyone"] },
      { words: 201, headings: 4, terms: ["shared", "another"] },
    ]);
    expect(result).toEqual({ pages: 2, avgWords: 151, avgHeadings: 4, terms: ["shared"] });
    expect(benchmark([])).toEqual({ pages: 0, avgWords: 0, avgHeadings: 0, terms: [] });
  });
});

describe("voice_similarity", () => {
  it("is null when either side is blank", () => {
    expect(voice_similarity(" ", "Example text.")).toBeNull();
    expect(voice_similarity("Draft.", "\n")).toBeNull();
  });

  it("weighs vocabulary, sentence length and word length", () => {
    expect(voice_similarity("We test pages. We fix links.", "We test pages. We fix links.")).toBe(100);
    // Draft: words {test, pages, fix, links} in 2 sentences → 2 words each, 4.5 letters;
    // examples: {test, sites, today} in 1 sentence → 3 words, 5 letters.
    // overlap 1/6; sentence 1 − 1/3; word 1 − 0.5/5 → round((0.35/6 + 0.45×2/3 + 0.2×0.9) × 100) = 54
    expect(voice_similarity("We test pages. We fix links!", "Test sites today?")).toBe(54);
  });
});

describe("grade_draft", () => {
  const opening = `Crawl budget is ${words(22)}.`; // 25 words
  const draft = `${opening}\n\n# Why\n## How\nGuide with https://source.test and crawling.`;
  const bench: Benchmark = { pages: 2, avgWords: 40, avgHeadings: 3, terms: ["crawling", "sitemap"] };
  const names = (g: ReturnType<typeof grade_draft>) => g.checks.filter((c) => !c.pass).map((c) => c.name);

  it("passes every check of a complete draft", () => {
    const grade = grade_draft(draft, "crawl budget", voice({ requiredTerms: "Crawl budget", examples: "" }), bench);
    expect(names(grade)).toEqual([]);
    expect(grade).toMatchObject({ grade: 100, headings: 2, similarity: null, covered: ["crawling"], missing: ["sitemap"] });
    expect(grade.checks.find((c) => c.name === "Approved-example style")?.detail).toBe("Add an approved example");
  });

  it.each<[string, string, string, Partial<BrandVoice>, Benchmark | null, string[]]>([
    ["no query", draft, "", {}, bench, ["Intent in opening"]],
    ["query word only after 500 characters", `${"x".repeat(500)} crawl`, "crawl", {}, null, ["Intent in opening", "Cited evidence", "Answer-first passage"]],
    ["thin against the benchmark", draft, "crawl", {}, { ...bench, avgWords: 60 }, ["Competitor-supported depth"]],
    ["too few headings", draft, "crawl", {}, { ...bench, avgHeadings: 4 }, ["Useful heading structure"]],
    [
      "semantic coverage below min(8, 0.4 × terms)",
      draft,
      "crawl",
      {},
      { ...bench, terms: ["crawling", "sitemap", "robots", "canonical"] },
      ["Semantic coverage"],
    ],
    ["a required term missing", draft, "crawl", { requiredTerms: "budget;\nsitemap" }, bench, ["Required brand terminology"]],
    ["a forbidden claim present", `${draft} Guaranteed rankings!`, "crawl", {}, bench, ["Forbidden claims absent"]],
    ["a style far from the examples", draft, "crawl", { examples: "Short. Tiny. Odd." }, bench, ["Approved-example style"]],
    ["an opening of 24 words", draft.replace("Crawl budget is", "Crawl budget"), "crawl", {}, bench, ["Answer-first passage"]],
    ["an opening of 91 words", `Crawl ${words(90)}\n\nrest https://a.test # x\n# y`, "crawl", {}, null, ["Answer-first passage"]],
  ])("%s", (_, text, query, change, b, failing) => {
    const grade = grade_draft(text, query, voice(change), b);
    expect(names(grade)).toEqual(failing);
    expect(grade.grade).toBe(Math.round(((9 - failing.length) / 9) * 100));
  });
});

it("lays the stored profile over the defaults for the selected project", () => {
  expect(voice_profile({ tone: "Plain", extra: "x" }, 3)).toEqual({ ...VOICE_DEFAULTS, tone: "Plain", projectId: 3 });
  expect(voice_profile({}, 2)).toEqual({ ...VOICE_DEFAULTS, projectId: 2 });
});
