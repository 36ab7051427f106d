// @vitest-environment node
import { describe, expect, it } from "vitest";
import { read_prompts, read_results } from "../../api/visibility";
import { citation_address, project_prompts, prompt_line, summary, trend, verdict } from "./visibility";

const run = (over: Record<string, unknown>) => ({
  id: 1,
  engine: "openai",
  mentioned: false,
  citations: [],
  competitorMentions: [],
  createdAt: "2026-12-01T10:00:00Z",
  ...over,
});

describe("summary", () => {
  it("rates successful runs only; errored runs count nowhere", () => {
    const results = read_results([
      run({ mentioned: true, citations: ["https://a.test"], competitorMentions: ["Rival"] }),
      run({ competitorMentions: ["Other"] }),
      run({}),
      run({ error: "No provider", mentioned: true, citations: ["x"], competitorMentions: ["A", "B", "C"] }),
    ]);
    // One mention against two competitor mentions: 33%.
    expect(summary(results)).toEqual({ runs: 3, mentionRate: 33, citationRate: 33, shareOfVoice: 33 });
    expect(summary([])).toEqual({ runs: 0, mentionRate: 0, citationRate: 0, shareOfVoice: 0 });
    expect(results.map(verdict)).toEqual(["Brand mentioned", "Not mentioned", "Not mentioned", "Configuration/error"]);
  });

  it("reads malformed lists as empty", () => {
    const [r] = read_results([{ id: 2, citations: "x", competitorMentions: null }]);
    expect([r.citations, r.competitorMentions, r.answer]).toEqual([[], [], ""]);
  });
});

describe("trend", () => {
  it("keeps the latest 14 of 20 dates, ascending, without errored runs", () => {
    const results = read_results([
      ...Array.from({ length: 20 }, (_, i) => run({ createdAt: `2026-11-${String(i + 1).padStart(2, "0")}T09:00:00Z`, mentioned: i % 2 === 0 })),
      run({ createdAt: "2026-11-20T12:00:00Z", citations: ["c"] }),
      run({ createdAt: "2026-11-21T12:00:00Z", error: "failed" }),
    ]);
    const days = trend(results);
    expect(days.map((d) => d.label)).toEqual(Array.from({ length: 14 }, (_, i) => `11-${String(i + 7).padStart(2, "0")}`));
    expect(days.at(-1)).toMatchObject({ date: "2026-11-20", runs: 2, mentions: 0, cited: 1, mentionRate: 0, citationRate: 50 });
  });
});

describe("prompts", () => {
  it("keeps the project's prompts and describes engines and competitors", () => {
    const raw = [
      { id: 1, projectId: 7, prompt: "a", engines: ["openai", "google-ai-overview"], competitors: ["X", "Y"] },
      { id: 2, projectId: 8, prompt: "b", engines: "openai", competitors: null },
    ];
    expect(project_prompts(read_prompts(raw), "7").map(prompt_line)).toEqual(["AI Assistant · Google AI Overview · competitors: X, Y"]);
    expect(project_prompts(read_prompts(raw), "").map(prompt_line)).toEqual(["AI Assistant · Google AI Overview · competitors: X, Y", " · competitors: none"]);
  });

  it.each([
    ["https://a.test/x", "https://a.test/x"],
    ["a.test/", "https://a.test/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
  ])("citation %j opens as %j", (citation, address) => expect(citation_address(citation)).toBe(address));
});
