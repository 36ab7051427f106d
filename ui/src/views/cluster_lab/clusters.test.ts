// @vitest-environment node
import { describe, expect, it } from "vitest";
import { intent_of, read_serp_keywords, type SerpKeyword } from "../../analysis/serp_keywords";
import { cluster_export_rows, cluster_keywords, keyword_input, overlap_in, top_urls } from "./clusters";

const kw = (keyword: string, urls: string): SerpKeyword => ({ keyword, intent: intent_of(keyword), urls: urls.split("") });

describe("input", () => {
  it("splits, trims, drops duplicates and keeps the first 100", () => {
    expect(keyword_input(" a, b;\nb\n\n c ,a")).toEqual(["a", "b", "c"]);
    expect(keyword_input(Array.from({ length: 120 }, (_, i) => `k${i}`).join(","))).toHaveLength(100);
  });

  it.each([
    ["best running shoes", "Commercial"],
    ["Cena Kup", "Commercial"],
    ["seo checker", "Tool"],
    ["kalkulator bmi", "Tool"],
    ["how tides work", "Informational"],
  ])("%s is %s", (keyword, intent) => expect(intent_of(keyword)).toBe(intent));

  it("keeps the first ten organic links without a trailing slash", () => {
    const organic = Array.from({ length: 12 }, (_, i) => ({ link: `https://s.test/${i}/` }));
    expect(top_urls({ organic: [{ link: 5 }, ...organic] })).toEqual(organic.slice(0, 10).map((o) => o.link.slice(0, -1)));
    expect(top_urls(null)).toEqual([]);
  });

  it("reads a stored list defensively", () => {
    expect(read_serp_keywords([{ keyword: "a", urls: "x" }, { urls: [] }, 3])).toEqual([{ keyword: "a", intent: "Informational", urls: [] }]);
    expect(read_serp_keywords("nope")).toEqual([]);
  });
});

describe("grouping", () => {
  // Each letter stands for one URL.
  const saved = [kw("one", "abcdefghij"), kw("two", "defklmnopq"), kw("three", "klmnrstuvw"), kw("four", "zyxw")];

  it("joins a keyword sharing enough URLs with any member, not only the preferred one", () => {
    const clusters = cluster_keywords(saved, 3);
    expect(clusters.map((c) => c.keywords.map((k) => k.keyword))).toEqual([["one", "two", "three"], ["four"]]);
    expect(clusters[0].sharedUrls.sort()).toEqual(["d", "e", "f", "k", "l", "m", "n"]);
    expect(clusters[0].preferredKeyword).toBe("one");
    expect(clusters.map((c) => overlap_in(c, c.keywords[0]))).toEqual([3, 0]);
  });

  it("regroups with the threshold alone", () => {
    expect(cluster_keywords(saved, 5).map((c) => c.keywords.length)).toEqual([1, 1, 1, 1]);
    expect(cluster_keywords(saved, 1).map((c) => c.keywords.length)).toEqual([4]);
  });

  it("a tie goes to the earliest cluster", () => {
    const clusters = cluster_keywords([kw("x", "abc"), kw("y", "def"), kw("z", "abde")], 2);
    expect(clusters.map((c) => c.keywords.map((k) => k.keyword))).toEqual([["x", "z"], ["y"]]);
  });

  it("exports one row per keyword", () => {
    const rows = cluster_export_rows(cluster_keywords([kw("x", "ab"), kw("buy y", "ab")], 2));
    expect(rows).toEqual([
      [1, "x", "x", "Informational", "a | b"],
      [1, "x", "buy y", "Commercial", "a | b"],
    ]);
  });
});
