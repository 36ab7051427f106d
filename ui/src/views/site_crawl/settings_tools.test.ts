import { describe, expect, it } from "vitest";
import { initial_crawl_form } from "./crawl_form";
import { health_class, health_texts, pac_route_text, parse_session_actions, preview_url_rules } from "./settings_tools";

const rules = { ...initial_crawl_form() };

describe("preview_url_rules", () => {
  it("drops the fragment and the stripped parameter in one step", () => {
    expect(preview_url_rules("", "https://site.test/p?utm_source=mail&id=7#top", rules)).toEqual({
      ok: true,
      url: "https://site.test/p?id=7",
      steps: ["Removed parameter: utm_source"],
    });
  });

  it("reports no change, and a blank input", () => {
    expect(preview_url_rules("https://site.test/a", "https://ignored/", rules)).toEqual({ ok: true, url: "https://site.test/a", steps: [] });
    expect(preview_url_rules(" ", "", rules)).toEqual({ ok: false, error: "Enter a URL to preview." });
  });

  it("applies preserve, regex, empty-value and sort rules in order", () => {
    const result = preview_url_rules("https://s.test/?z=1&b=&sess_id=9&a=2&keep=0", "", {
      ...rules,
      stripParameters: "",
      preserveParameters: "z,a,b,sess_id",
      stripParameterRegex: "^sess_",
      removeEmptyParameters: true,
      sortQueryParameters: true,
    });
    expect(result).toEqual({
      ok: true,
      url: "https://s.test/?a=2&z=1",
      steps: ["Removed parameter: b", "Removed parameter: sess_id", "Removed parameter: keep", "Sorted query parameters"],
    });
  });

  it("removes the whole query, then rewrites with the single rule first", () => {
    const result = preview_url_rules("https://s.test/Old/Page?x=1", "", {
      ...rules,
      removeQuery: true,
      rewritePattern: "/Old/",
      rewriteReplacement: "/new/",
      rewriteRules: "\nPage => page\nnothing => here",
    });
    expect(result).toEqual({
      ok: true,
      url: "https://s.test/new/page",
      steps: ["Removed the complete query string", "Applied rewrite rule 1", "Applied rewrite rule 2"],
    });
  });

  it("fails on a rule without an arrow, a bad expression and a result that is no URL", () => {
    expect(preview_url_rules("https://s.test/", "", { ...rules, rewriteRules: "a => b\nbroken" })).toEqual({
      ok: false,
      error: "Rule 2 must use “pattern => replacement”.",
    });
    expect(preview_url_rules("https://s.test/", "", { ...rules, rewritePattern: "(" }).ok).toBe(false);
    expect(preview_url_rules("https://s.test/", "", { ...rules, rewritePattern: "^https://s.test/", rewriteReplacement: "no url" }).ok).toBe(false);
    expect(preview_url_rules("not a url", "", rules).ok).toBe(false);
  });
});

describe("parse_session_actions", () => {
  it("reads each kind of line and skips blank types", () => {
    const text = "fill | #user | a|b \n\n | ignored\nclick|#go\npress|#q|Enter\nwaitFor|.done\nnavigate| https://s.test/a?x=1|2\nwait|250";
    expect(parse_session_actions(text)).toEqual([
      { type: "fill", selector: "#user", value: "a|b" },
      { type: "click", selector: "#go" },
      { type: "press", selector: "#q", key: "Enter" },
      { type: "waitFor", selector: ".done" },
      { type: "navigate", url: "https://s.test/a?x=1|2" },
      { type: "wait", ms: 250 },
    ]);
  });

  it("names the line of an unknown type", () => {
    expect(() => parse_session_actions("click|#a\nhover|#b")).toThrow("Session action 2 uses unsupported type “hover”.");
  });
});

describe("proxy and PAC texts", () => {
  it.each([
    [89.6, "ok"],
    [89.4, "warning"],
    [60, "warning"],
    [59.4, "critical"],
  ] as const)("a success rate of %s is %s", (rate, expected) => {
    expect(health_class(rate)).toBe(expected);
  });

  it("writes health lines and PAC routes", () => {
    const health = { proxy: "p", attempts: 4, successes: 3, successRate: 75, averageLatencyMs: 120.6, lastStatus: 200, lastError: "", updatedAt: "" };
    expect(health_texts(health)).toEqual({ rate: "75%", counts: "3/4 successful · 121 ms avg", tooltip: "Last HTTP status: 200" });
    expect(health_texts({ ...health, lastError: "refused" }).tooltip).toBe("refused");
    expect(pac_route_text({ raw: "DIRECT", proxies: [], allowsDirect: true })).toBe("No proxy → DIRECT fallback");
    expect(pac_route_text({ raw: "", proxies: ["a:1", "b:2"], allowsDirect: false })).toBe("a:1 → b:2");
  });
});
