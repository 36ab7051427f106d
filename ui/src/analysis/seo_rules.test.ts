// @vitest-environment node
import type { CrawlRow, RequirementFindingInput } from "../records";
import {
  create_rule_loader,
  evaluate_seo_rules,
  evaluation_pages,
  parse_stored_rule_set,
  service_fix,
  type EvaluationPage,
  type EvaluationReply,
  type RuleLoaderDeps,
  type SeoRule,
} from "./seo_rules";

const DAY = 86_400_000;
const NOW = 1_800_000_000_000;

const rule = (code: string, extra: Partial<SeoRule> = {}): SeoRule => ({
  code,
  name: `Rule ${code}`,
  severity: "high",
  confidence: "high",
  recommendation: "Do it.",
  impact: "Better.",
  executionMode: "local",
  status: "executable",
  detectorId: `d-${code}`,
  condition: { field: "title", operator: "is_empty" },
  ...extra,
});

const stored = (savedAt: number, rules: SeoRule[], schemaVersion = 2) => JSON.stringify({ schemaVersion, savedAt, rules });

function loader_with(cache: string, over: Partial<RuleLoaderDeps> = {}) {
  const saved: string[] = [];
  const deps = {
    load_cache: vi.fn(async () => cache),
    save_cache: vi.fn(async (payload: string) => void saved.push(payload)),
    session_token: vi.fn(() => "token" as string | null),
    fetch_rules: vi.fn(async (): Promise<unknown> => [
      rule("NEW"),
      rule("REMOTE", { executionMode: "remote" }),
      rule("NODET", { detectorId: "" }),
      rule("DRAFT", { status: "draft" }),
    ]),
    now: () => NOW,
    ...over,
  };
  return { deps, saved, loader: create_rule_loader(deps) };
}

describe("stored rule set", () => {
  it.each([
    ["", false],
    ["not json", false],
    ["null", false],
    [stored(NOW, [], 1), false],
    [JSON.stringify({ schemaVersion: 2, savedAt: "1", rules: [] }), false],
    [JSON.stringify({ schemaVersion: 2, savedAt: 1, rules: {} }), false],
    [JSON.stringify({ schemaVersion: 2, rules: [] }), false],
    [stored(1, []), true],
  ])("%j valid: %s", (text, valid) => {
    expect(parse_stored_rule_set(text) !== null).toBe(valid);
  });
});

describe("load_seo_rules", () => {
  it("gives a fresh stored set without asking the gateway", async () => {
    const { deps, loader } = loader_with(stored(NOW - DAY + 1, [rule("OLD")]));
    expect((await loader.load_seo_rules()).map((r) => r.code)).toEqual(["OLD"]);
    expect(deps.fetch_rules).not.toHaveBeenCalled();
  });

  it("refreshes a day-old set, keeps only local executable rules with a detector, and stores them", async () => {
    const { deps, saved: payloads, loader } = loader_with(stored(NOW - DAY, [rule("OLD")]));
    expect((await loader.load_seo_rules()).map((r) => r.code)).toEqual(["NEW"]);
    const saved = JSON.parse(payloads[0]);
    expect(saved).toMatchObject({ schemaVersion: 2, savedAt: NOW });
    expect(saved.rules.map((r: SeoRule) => r.code)).toEqual(["NEW"]);
    // kept in memory: the next call reads neither the cache nor the gateway
    expect((await loader.load_seo_rules()).map((r) => r.code)).toEqual(["NEW"]);
    expect(deps.load_cache).toHaveBeenCalledTimes(1);
    expect(deps.fetch_rules).toHaveBeenCalledTimes(1);
  });

  it("force refreshes even a fresh set", async () => {
    const { deps, loader } = loader_with(stored(NOW, [rule("OLD")]));
    expect((await loader.load_seo_rules(true)).map((r) => r.code)).toEqual(["NEW"]);
    expect(deps.fetch_rules).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an old stored set", stored(NOW - 5 * DAY, [rule("OLD")]), ["OLD"]],
    ["schema version 1", stored(NOW, [rule("OLD")], 1), []],
    ["no stored set", "", []],
  ])("without a session token gives %s without asking the gateway", async (_label, cache, codes) => {
    for (const force of [false, true]) {
      const { deps, loader } = loader_with(cache, { session_token: vi.fn(() => null) });
      expect((await loader.load_seo_rules(force)).map((r) => r.code)).toEqual(codes);
      expect(deps.fetch_rules).not.toHaveBeenCalled();
    }
  });

  it.each([
    ["the gateway fails", { fetch_rules: vi.fn(async () => Promise.reject(new Error("502"))) }],
    ["the cache cannot be written", { save_cache: vi.fn(async () => Promise.reject(new Error("Write SEO rule cache: full"))) }],
    [
      "the token cannot be read",
      {
        session_token: vi.fn(() => {
          throw new Error("storage");
        }),
      },
    ],
  ])("never fails: when %s it gives the stored rules", async (_label, over) => {
    const { loader } = loader_with(stored(NOW - 2 * DAY, [rule("OLD")]), over as Partial<RuleLoaderDeps>);
    expect((await loader.load_seo_rules()).map((r) => r.code)).toEqual(["OLD"]);
  });

  it("treats an unreadable cache as none and fetches", async () => {
    const { loader } = loader_with("", { load_cache: vi.fn(async () => Promise.reject(new Error("Decrypt SEO rule cache"))) });
    expect((await loader.load_seo_rules()).map((r) => r.code)).toEqual(["NEW"]);
  });
});

const row = (url: string, extra: Partial<CrawlRow> = {}): CrawlRow =>
  ({
    url,
    status: 200,
    contentType: "text/html; charset=utf-8",
    title: "T",
    description: "D",
    h1: "H",
    canonical: url,
    wordCount: 300,
    inlinks: 1,
    structuredDataCount: 0,
    ...extra,
  }) as CrawlRow;

describe("evaluation on the service", () => {
  it("sends 650 rows as 300, 300 and 50, merges codes by first occurrence with the ordered URL union", async () => {
    const rows = Array.from({ length: 650 }, (_, i) => row(`https://a.test/${i}`));
    const sizes: number[] = [];
    const post = vi.fn(async (body: { projectId: number; pages: EvaluationPage[] }): Promise<EvaluationReply> => {
      sizes.push(body.pages.length);
      const n = sizes.length;
      const urls = body.pages.slice(0, 2).map((p) => p.url);
      return {
        evaluationId: `e${n}`,
        findings: [
          {
            code: "T1",
            name: `Title ${n}`,
            severity: n === 1 ? "critical" : "low",
            recommendation: "Fix titles.",
            impact: "CTR.",
            fixPattern: { validation: ["Check", "twice."] },
            affectedUrls: [...urls, "https://a.test/0"],
          },
          ...(n === 3
            ? [
                {
                  code: "X",
                  name: "Only last",
                  severity: "medium",
                  recommendation: "R.",
                  impact: "I.",
                  fixPattern: { validation: [] },
                  affectedUrls: ["https://a.test/649"],
                },
              ]
            : []),
        ],
      };
    });
    const sent: RequirementFindingInput[][] = [];
    const result = await evaluate_seo_rules("12", rows, {
      post_evaluation: post,
      send_findings: async (f) => void sent.push(f),
      load_seo_rules: async () => [],
    });
    expect(sizes).toEqual([300, 300, 50]);
    expect(post.mock.calls[0][0].projectId).toBe(12);
    expect(post.mock.calls[0][0].pages[0]).toMatchObject({
      pageType: "html",
      language: "",
      facts: { word_count: 300, meta_description: "D", internal_inlinks: 1 },
    });
    expect(result).toMatchObject({
      evaluationId: "e1",
      evaluationIds: ["e1", "e2", "e3"],
      ruleCount: 2,
      findingCount: 2,
      detectedRuleCodes: ["T1", "X"],
      source: "api",
    });
    expect(sent).toHaveLength(1);
    expect(sent[0][0]).toEqual({
      source: "Audit Rules · API",
      name: "Title 1",
      severity: "Critical",
      confidence: "High",
      effort: "Medium",
      fixability: "Assisted",
      fix: "Fix titles. Validate: Check twice. Impact: CTR.",
      urls: ["https://a.test/0", "https://a.test/1", "https://a.test/300", "https://a.test/301", "https://a.test/600", "https://a.test/601"],
    });
    expect(sent[0][1]).toMatchObject({ severity: "Medium", fix: "R.  Impact: I." });
  });

  it.each([
    ["critical", "Critical"],
    ["high", "High"],
    ["medium", "Medium"],
    ["low", "Opportunity"],
    ["HIGH", "Opportunity"],
  ])("maps severity %j to %j", async (severity, mapped) => {
    const sent: RequirementFindingInput[] = [];
    await evaluate_seo_rules(1, [row("u")], {
      post_evaluation: async () => ({
        evaluationId: "e",
        findings: [{ code: "C", name: "N", severity, recommendation: "R", impact: "I", affectedUrls: ["u"] }],
      }),
      send_findings: async (f) => void sent.push(...f),
      load_seo_rules: async () => [],
    });
    expect(sent[0].severity).toBe(mapped);
  });

  it("composes the fix with two blanks when there are no validation texts", () => {
    expect(service_fix({ code: "c", name: "n", recommendation: "Add a title.", impact: "Clicks.", fixPattern: { validation: [] } })).toBe(
      "Add a title.  Impact: Clicks.",
    );
    expect(service_fix({ code: "c", name: "n", recommendation: "Add a title.", impact: "Clicks." })).toBe("Add a title.  Impact: Clicks.");
  });
});

describe("pages, redirects and errors", () => {
  // A redirect's and a 404's body is HTML too (the server's notice): only a
  // row below status 300 is a page to the rules for "html" pages, on the
  // service and here alike; rules for every type still judge the rest.
  const title_missing = rule("TITLE", { severity: "critical", condition: { field: "title", operator: "is_empty" } });
  const error_status = rule("ERROR", { applicablePageTypes: ["all"], condition: { field: "status", operator: "greater_than", value: 399 } });
  const bare = { title: "", h1: "", description: "", wordCount: 0 };
  const cases: [string, Partial<CrawlRow>, EvaluationPage["pageType"], string[]][] = [
    ["a 200 page", { status: 200, ...bare }, "html", ["TITLE"]],
    ["a 301 served as HTML", { status: 301, ...bare }, "redirect", []],
    ["a 404 served as HTML", { status: 404, ...bare }, "error", ["ERROR"]],
    ["a 500 image", { status: 500, contentType: "image/png", ...bare }, "asset", ["ERROR"]],
  ];

  it.each(cases)("sends %s to the service as its page type", (_label, fields, pageType) => {
    expect(evaluation_pages([row("https://a.test/x", fields)])[0]).toMatchObject({ pageType, facts: { status: fields.status } });
  });

  it("gives the same rules the same rows in the local fall-back", async () => {
    const rows = cases.map(([, fields], i) => row(`https://a.test/${i}`, fields));
    const sent: RequirementFindingInput[] = [];
    await evaluate_seo_rules(0, rows, {
      post_evaluation: vi.fn(),
      send_findings: async (f) => void sent.push(...f),
      load_seo_rules: async () => [title_missing, error_status],
    });
    const detected = (code: string) => cases.filter((c) => c[3].includes(code)).map((c) => `https://a.test/${cases.indexOf(c)}`);
    expect(sent.map((f) => [f.name, f.urls])).toEqual([
      ["Rule TITLE", detected("TITLE")],
      ["Rule ERROR", detected("ERROR")],
    ]);
  });
});

describe("local evaluation", () => {
  const rules = [
    rule("NO_TITLE"),
    rule("THIN", {
      severity: "medium",
      confidence: "low",
      applicablePageTypes: ["all"],
      condition: { field: "word_count", operator: "less_than", value: 100 },
    }),
    rule("NEVER", { severity: "whatever", condition: { field: "status", operator: "equals", value: 500 } }),
  ];
  const rows = [row("https://a.test/", { title: "" }), row("https://a.test/logo.png", { contentType: "image/png", title: "", wordCount: 0 })];

  it.each([
    ["a project id of 0", 0],
    ["a service that fails", 5],
  ])("falls back silently on %s and sends every rule, detected or not", async (_label, projectId) => {
    const sent: RequirementFindingInput[][] = [];
    const result = await evaluate_seo_rules(projectId, rows, {
      post_evaluation: async () => Promise.reject(new Error("HTTP 502")),
      send_findings: async (f) => void sent.push(f),
      load_seo_rules: async () => rules,
    });
    expect(result).toEqual({ ruleCount: 3, findingCount: 2, detectedRuleCodes: ["NO_TITLE", "THIN"], findings: [], source: "encrypted-cache" });
    expect(sent).toHaveLength(1);
    expect(sent[0].map((f) => [f.source, f.severity, f.confidence, f.urls])).toEqual([
      ["Audit Rules · Local", "High", "High", ["https://a.test/"]],
      ["Audit Rules · Local", "Medium", "Medium", ["https://a.test/logo.png"]],
      ["Audit Rules · Local", "Opportunity", "High", []],
    ]);
    expect(sent[0][0]).toMatchObject({ effort: "Medium", fixability: "Assisted", fix: "Do it. Impact: Better." });
  });

  it("falls back when the send of the service findings fails, then fails only on a failed local send", async () => {
    let sends = 0;
    const attempt = evaluate_seo_rules(5, rows, {
      post_evaluation: async () => ({ evaluationId: "e", findings: [{ code: "C", name: "N", affectedUrls: ["u"] }] }),
      send_findings: async () => {
        sends++;
        throw new Error("Query returned no rows");
      },
      load_seo_rules: async () => rules,
    });
    await expect(attempt).rejects.toThrow("Query returned no rows");
    expect(sends).toBe(2);
  });

  it("sends nothing without rules", async () => {
    const send = vi.fn(async () => undefined);
    const result = await evaluate_seo_rules(0, rows, { post_evaluation: vi.fn(), send_findings: send, load_seo_rules: async () => [] });
    expect(result.ruleCount).toBe(0);
    expect(send).not.toHaveBeenCalled();
  });
});
