// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  add_topic_pages,
  closest_in,
  closest_row,
  generation_context,
  inventory_text,
  new_topic_index,
  publishing_gates,
  repair_instruction,
  topic_overlap,
  type DraftInputs,
} from "./gates";

const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");

// A draft that passes every gate; each case below breaks one thing.
const VALUE = "Our own crawl of 40 client sites last spring";
const passing = (body = words(240)): DraftInputs => ({
  topic: "Crawl budget",
  intent: "Informational",
  uniqueValue: VALUE,
  sources: "",
  draft: `# Crawl budget guide\n\nOur findings. ${body}\n\n## FAQ\nSee https://docs.test/source\n<script type="application/ld+json">{"@context": "https://schema.org"}</script>`,
});

const gate = (inputs: DraftInputs, name: string, rows = []) => publishing_gates(inputs, rows).find((g) => g.name === name)!;

describe("publishing_gates", () => {
  it("passes a complete draft on every gate", () => {
    const gates = publishing_gates(passing(), []);
    expect(gates.map((g) => [g.name, g.pass])).toEqual([
      ["Search intent", true],
      ["Evidence and sources", true],
      ["Statistics verification", true],
      ["Original site value", true],
      ["Cannibalization", true],
      ["Readable structure", true],
      ["FAQ coverage", true],
      ["Structured data", true],
    ]);
    expect(gates.map((g) => g.detail)).toEqual([
      "Target: Informational",
      "At least one source URL found",
      "No unverifiable numeric claims detected",
      "Project-specific value supplied",
      "No crawl inventory",
      "253 words; headings found",
      "FAQ found",
      "Schema found",
    ]);
  });

  it("needs 250 words and a heading for a readable structure", () => {
    // "#" is a word of its own.
    const at = (body: string) => gate({ ...passing(), draft: body }, "Readable structure");
    expect(at(`# Title\n${words(247)}`)).toMatchObject({ pass: false, detail: "249 words; headings found" });
    expect(at(`# Title\n${words(248)}`)).toMatchObject({ pass: true, detail: "250 words; headings found" });
    expect(at(`<h2>Title</h2> ${words(249)}`).pass).toBe(true);
    expect(at(`#### Deep\n${words(260)}`)).toMatchObject({ pass: false, detail: "262 words; headings missing" });
    expect(at(`#Title\n${words(260)}`).pass).toBe(false);
  });

  it("refuses numbers without a source URL", () => {
    const plain = { ...passing(), draft: `# Crawl budget\nIn 2024 it changed by 12.5% for sites.` };
    expect(gate(plain, "Statistics verification")).toMatchObject({ pass: false, detail: "Numeric claims detected" });
    expect(gate({ ...plain, draft: "# Crawl budget\nIn 2024 it changed." }, "Statistics verification").pass).toBe(false);
    expect(gate({ ...plain, draft: "# Crawl budget\nUp 3%." }, "Statistics verification").pass).toBe(false);
    expect(gate({ ...plain, draft: "# Crawl budget\nIn 202 places." }, "Statistics verification").pass).toBe(true);
    expect(gate({ ...plain, sources: "HTTPS://stats.test/2024" }, "Statistics verification")).toMatchObject({ pass: true, detail: "Numeric claims detected" });
    expect(gate(plain, "Evidence and sources")).toMatchObject({ pass: false, detail: "No source URL found" });
  });

  it.each<[string, Partial<DraftInputs>, boolean]>([
    ["topic of two characters", { topic: "ab" }, false],
    ["draft without the topic's first word", { topic: "Sitemaps explained" }, false],
    ["value of 29 characters", { uniqueValue: "Our own crawl of 40 client si" }, false],
    ["value whose first word is missing", { uniqueValue: "Proprietary crawl of 40 client sites last spring" }, false],
  ])("%s fails its gate", (_, change, pass) => {
    const gates = publishing_gates({ ...passing(), ...change }, []);
    expect(gates.every((g) => g.pass)).toBe(pass);
  });

  it("fails cannibalization at an overlap of exactly 0.7", () => {
    // Ten tokens on each side, seven shared: 7 / min(10, 10) = 0.7.
    const inputs = { ...passing(), topic: "alpha bravo charlie delta echo foxtrot golf kilo lima mike", draft: "" };
    const ten = [{ url: "https://site.test/b", title: "Alpha bravo charlie delta echo", h1: "foxtrot golf hotel india juliet" }];
    expect(topic_overlap(inputs.topic, "alpha bravo charlie delta echo foxtrot golf hotel india juliet")).toBe(0.7);
    expect(gate(inputs, "Cannibalization", ten as never)).toMatchObject({ pass: false, detail: "70% overlap: https://site.test/b" });
    // Six shared: 0.6 passes; the closest of several rows is the one reported.
    const other = { url: "https://site.test/c", title: "alpha bravo charlie delta echo foxtrot hotel india juliet november", h1: "" };
    expect(gate({ ...inputs, topic: "alpha bravo charlie delta echo foxtrot golf lima mike oscar" }, "Cannibalization", [other] as never)).toMatchObject({
      pass: true,
      detail: "60% overlap: https://site.test/c",
    });
    expect(closest_row(inputs.topic, "", [other, ...ten])!.row.url).toBe("https://site.test/b");
  });

  it("writes the repair instruction from the failed gates", () => {
    const gates = publishing_gates({ ...passing(), draft: "# Crawl budget\nshort", uniqueValue: "", intent: "Commercial" }, []);
    expect(repair_instruction(gates)).toBe(
      [
        "Mandatory failed-gate fixes:",
        "- Evidence and sources: Add a Sources section using only supplied primary source URLs; mark unsupported claims for verification.",
        "- Original site value: Add this project-specific value concretely: first-party data, tests, expert experience or original examples.",
        "- Readable structure: Add an answer-first introduction and logical H1/H2/H3 structure; expand only with useful evidence.",
        "- FAQ coverage: Add concise, non-duplicative answers to real related questions.",
        "- Structured data: Generate valid JSON-LD only for content visibly present on the page.",
        "Do not invent citations, statistics or first-party evidence.",
      ].join("\n"),
    );
    expect(gates[0].fix).toBe("Rewrite the opening and structure to directly satisfy commercial intent for “Crawl budget”.");
  });
});

describe("generation context", () => {
  const inputs: DraftInputs = { topic: "t", draft: "Draft", intent: "Tool", uniqueValue: "", sources: "https://a.test\nhttps://b.test" };

  it("joins the non-empty parts and leads a brief with its instruction", () => {
    expect(generation_context("outline", inputs, "", "Extra")).toBe(
      "Draft\n\nSearch intent: Tool\n\nPrimary sources:\nhttps://a.test\nhttps://b.test\n\nExtra",
    );
    expect(generation_context("brief", { ...inputs, draft: "", sources: "", uniqueValue: "V" }, "inv")).toBe(
      "Create a research-led brief with intent, audience, evidence requirements, unique value, internal links, risks and explicit quality gates.\n" +
        "Search intent: Tool\n\nRequired unique value: V\n\nExisting site inventory:\ninv",
    );
  });

  it("lists the inventory, 500 rows at most", () => {
    const rows = Array.from({ length: 501 }, (_, i) => ({ url: `https://s.test/${i}`, title: i ? "T" : null, h1: "H", wordCount: i ? 5 : null }));
    const text = inventory_text(rows).split("\n");
    expect(text.length).toBe(500);
    expect(text.slice(0, 2)).toEqual(["https://s.test/0 |  | H1: H | words: 0", "https://s.test/1 | T | H1: H | words: 5"]);
  });
});

describe("the topic index", () => {
  it("finds what closest_row finds, whatever the runs the pages came in", () => {
    const words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"];
    const pages = Array.from({ length: 60 }, (_, i) => ({
      url: `https://site.test/p${i}`,
      title: words.filter((_, k) => (i >> k) % 2 === 1 || (i * 7 + k) % 5 === 0).join(" "),
      h1: i % 3 ? null : `Alpha ${words[i % 8]} x`,
    }));
    const index = new_topic_index();
    for (let at = 0; at < pages.length; at += 9) add_topic_pages(index, pages.slice(at, at + 9));
    for (const [topic, draft] of [
      ["", ""],
      ["alpha bravo", ""],
      ["golf hotel echo", "Charlie delta, and more about golf"],
      ["nothing shared", "zulu yankee"],
      ["Alpha", "ALPHA alpha"],
    ]) {
      expect(closest_in(index, topic, draft)).toEqual(closest_row(topic, draft, pages));
      const inputs = { ...passing(), topic, draft };
      expect(publishing_gates(inputs, index)).toEqual(publishing_gates(inputs, pages));
    }
    expect(closest_in(new_topic_index(), "alpha", "")).toBeNull();
  });
});
