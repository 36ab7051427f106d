import { describe, expect, it } from "vitest";
import { build_crawl_options, initial_crawl_form } from "./crawl_form";
import { health_class, health_texts, pac_route_text, parse_session_actions, url_rule_options } from "./settings_tools";

describe("url_rule_options", () => {
  it("sends the URL-rule options exactly as a crawl started from the form does", () => {
    const form = {
      ...initial_crawl_form(),
      preserveParameters: " z, a ,,",
      stripParameterRegex: "^sess_",
      rewritePattern: "/(index)\\.html$",
      rewriteReplacement: "/${1}.htm",
      rewriteRules: "a => b\r\n\n c => d ",
    };
    const preview = url_rule_options(form);
    const crawl = build_crawl_options(form, "static", []) as Record<string, unknown>;
    expect(Object.keys(preview).length).toBe(9);
    for (const [key, value] of Object.entries(preview)) expect([key, value]).toEqual([key, crawl[key]]);
    expect(preview.rewriteRules).toEqual(["a => b", "c => d"]);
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
