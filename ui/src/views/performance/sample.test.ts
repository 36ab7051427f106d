import { describe, expect, it } from "vitest";
import { fnv1a } from "../../analysis/fnv1a";
import {
  aggregate_pages,
  candidates_of,
  config_key,
  custom_urls,
  crawled_urls,
  normalise_url,
  priority_sample,
  read_config,
  rotation_period,
  template_weight,
  test_urls,
  write_config,
  DEFAULT_CONFIG,
  type KeywordRow,
  type SampleRow,
} from "./sample";
import { sample_answerer } from "./sample_runner";

const DAY = 86_400_000;
const page = (url: string, depth: number | null = 1, extra: Partial<SampleRow> = {}): SampleRow => ({
  url,
  depth,
  contentType: "text/html; charset=utf-8",
  indexability: "Indexable",
  ...extra,
});
const kw = (url: string, clicks: number, impressions: number, position: number): KeywordRow => ({ keys: ["q", url], clicks, impressions, position });

describe("configuration", () => {
  it("round-trips through local storage under the project's key and repairs unknown values", () => {
    write_config(localStorage, "p1", { source: "custom", manual: "x", urlLimit: 25, rotationDays: 7 });
    expect(localStorage.getItem("seo-lighthouse-config:p1")).toContain('"custom"');
    expect(read_config(localStorage, "p1")).toEqual({ source: "custom", manual: "x", urlLimit: 25, rotationDays: 7 });
    localStorage.setItem(config_key("p2"), JSON.stringify({ source: "ftp", urlLimit: 6, rotationDays: "3" }));
    expect(read_config(localStorage, "p2")).toEqual({ ...DEFAULT_CONFIG, rotationDays: 3 });
    localStorage.setItem(config_key("p3"), "{broken");
    expect(read_config(localStorage, "p3")).toEqual(DEFAULT_CONFIG);
  });
});

describe("URL lists", () => {
  it.each([
    ["https://a.test/x/#top", "https://a.test/x"],
    ["https://a.test/", "https://a.test/"],
    ["https://a.test/x//", "https://a.test/x/"],
    ["not a url/", "not a url/"],
  ])("normalises %s to %s", (url, expected) => expect(normalise_url(url)).toBe(expected));

  it("keeps custom http(s) URLs of the project's host only, without repeats", () => {
    const manual =
      "https://www.shop.test/a, https://other.test/b\nftp://shop.test/c\n  http://shop.test/d  \nhttps://shop.test/a\r\nhttps://www.shop.test/a\njunk";
    expect(custom_urls(manual, "https://shop.test")).toEqual(["https://www.shop.test/a", "http://shop.test/d", "https://shop.test/a"]);
  });

  it("takes the crawl's indexable HTML pages, shallowest first (no depth counts 0)", () => {
    const rows = [
      page("https://s.test/b", 2),
      page("https://s.test/x.pdf", 0, { contentType: "application/pdf" }),
      page("https://s.test/n", 0, { indexability: "Non-Indexable" }),
      page("https://s.test/a", null),
    ];
    expect(crawled_urls(rows)).toEqual(["https://s.test/a", "https://s.test/b"]);
  });
});

describe("priority sample", () => {
  it("aggregates keyword rows per page with impression-weighted position", () => {
    const pages = aggregate_pages([
      kw("https://s.test/a/", 2, 100, 3),
      kw("https://s.test/a#x", 1, 300, 7),
      { keys: ["https://s.test/b"], clicks: 1, impressions: 0, position: 5 },
    ]);
    expect(pages.get("https://s.test/a")).toEqual({ url: "https://s.test/a", clicks: 3, impressions: 400, position: 6, ctr: 3 / 400 });
    expect(pages.get("https://s.test/b")).toMatchObject({ ctr: 0, position: 5 });
  });

  it.each([
    ["https://s.test/blog/", 5, 1],
    ["https://s.test/a", 1, 0.9],
    ["https://s.test/product/shoe", 2, 0.75],
    ["https://s.test/product/shoe", 3, 0.7],
    ["https://s.test/Tools/x", null, 0.7],
    ["https://s.test/about", 3, 0.5],
  ])("template weight of %s at depth %s is %s", (url, depth, weight) => expect(template_weight(url, depth)).toBe(weight));

  it("scores only crawled pages, with opportunity in positions 4 to 20 and decline against the previous period", () => {
    const crawl = [page("https://s.test/", 0), page("https://s.test/a", 1)];
    const current = [kw("https://s.test/", 100, 1000, 2), kw("https://s.test/a", 10, 500, 8), kw("https://s.test/gone", 500, 9000, 1)];
    const [home, a] = candidates_of(current, [kw("https://s.test/a", 40, 400, 8)], crawl);
    expect(home).toMatchObject({ url: "https://s.test/", opportunity: 0, decline: 0, score: 0.35 + 0.25 + 0.25 });
    expect(a.opportunity).toBeCloseTo(0.5 * 0.65 + (1 - 0.02 / 0.05) * 0.35);
    expect(a.decline).toBeCloseTo(0.75);
  });

  // Ten crawled pages with traffic; the picks by clicks, impressions and
  // striking distance do not depend on the clock, the rest rotate.
  const crawl = Array.from({ length: 10 }, (_, i) => page(`https://s.test/p${i}`, 3));
  const current = [
    kw("https://s.test/p0", 90, 1000, 2),
    kw("https://s.test/p1", 80, 900, 3),
    kw("https://s.test/p2", 5, 5000, 2),
    kw("https://s.test/p3", 1, 3000, 9),
    ...[4, 5, 6, 7, 8, 9].map((i) => kw(`https://s.test/p${i}`, 2, 100 + i, 30)),
  ];
  const sample = (nowMs: number, limit = 5, rows = current) => priority_sample({ current: rows, previous: [], crawl, limit, nowMs, rotationDays: 3 });

  it("picks by clicks, impressions and striking distance, then rotates the fifth with the period", () => {
    const first = sample(0);
    expect(first.slice(0, 4)).toEqual(["https://s.test/p0", "https://s.test/p1", "https://s.test/p2", "https://s.test/p3"]);
    const fifths = new Set([0, 1, 2, 3, 4, 5].map((k) => sample(k * 3 * DAY)[4]));
    expect(fifths.size).toBeGreaterThan(1);
    expect(sample(3 * DAY - 1)).toEqual(first);
  });

  it("fills with the remaining candidates in hash order of the period", () => {
    const nowMs = 5 * 3 * DAY;
    const period = rotation_period(nowMs, 3);
    const picked = sample(nowMs, 10);
    const rest = picked.slice(5);
    expect(rest).toEqual([...rest].sort((a, b) => fnv1a(`${period}:${a}`) - fnv1a(`${period}:${b}`)));
    expect(new Set(picked).size).toBe(10);
  });

  it("without Search Console rows falls back to crawled pages in hash order, which changes with the period", () => {
    const at = (k: number) => sample(k * 3 * DAY, 3, []);
    const period = rotation_period(0, 3);
    const expected = crawl.map((r) => r.url).sort((a, b) => fnv1a(`${period}:${a}`) - fnv1a(`${period}:${b}`));
    expect(at(0)).toEqual(expected.slice(0, 3));
    expect([1, 2, 3].some((k) => at(k).join() !== at(0).join())).toBe(true);
  });

  it("test_urls follows the configured source and limit", () => {
    const base = { domain: "https://s.test", crawl, current, previous: [], nowMs: 0 };
    expect(test_urls({ ...base, config: { ...DEFAULT_CONFIG, source: "crawl", urlLimit: 1 } })).toEqual(["https://s.test/p0"]);
    expect(test_urls({ ...base, config: { ...DEFAULT_CONFIG, source: "custom", manual: "https://s.test/z\nhttps://x.test/", urlLimit: 5 } })).toEqual([
      "https://s.test/z",
    ]);
    expect(test_urls({ ...base, config: DEFAULT_CONFIG })).toHaveLength(5);
  });
});

describe("the sample worker's answers", () => {
  it("are test_urls over the rows handed in, whatever the runs; a clear drops them", () => {
    const crawl = Array.from({ length: 40 }, (_, i) => page(`https://s.test/p${i}`, i % 4, i % 7 === 0 ? { indexability: "Non-Indexable" } : {}));
    const current = [kw("https://s.test/p3", 9, 400, 6), kw("https://s.test/p8", 2, 900, 12)];
    const answer = sample_answerer();
    for (let at = 0; at < crawl.length; at += 7) expect(answer({ type: "rows", rows: crawl.slice(at, at + 7) })).toBeNull();
    for (const config of [DEFAULT_CONFIG, { ...DEFAULT_CONFIG, urlLimit: 25 }, { ...DEFAULT_CONFIG, source: "crawl" as const, urlLimit: 10 }]) {
      const question = { config, domain: "https://s.test", current, previous: [], nowMs: 7 * DAY };
      expect(answer({ type: "urls", question })).toEqual({ type: "urls", urls: test_urls({ ...question, crawl }) });
    }
    answer({ type: "clear" });
    const question = { config: { ...DEFAULT_CONFIG, source: "crawl" as const }, domain: "https://s.test", current, previous: [], nowMs: 0 };
    expect(answer({ type: "urls", question })).toEqual({ type: "urls", urls: [] });
  });
});
