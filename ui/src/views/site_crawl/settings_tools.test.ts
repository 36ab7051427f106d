// @vitest-environment node
import { describe, expect, it } from "vitest";
import { build_crawl_options, initial_crawl_form } from "../../analysis/crawl_form";
import {
  NAME_LIMIT,
  auth_profile_input,
  auth_profile_options,
  health_class,
  health_texts,
  login_profile_fields,
  name_ok,
  pac_route_text,
  parse_session_actions,
  restore_chosen_profile,
  segment_after_delete,
  session_screenshot,
  url_rule_options,
} from "./settings_tools";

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

describe("saved items", () => {
  it.each([
    ["", false],
    ["   ", false],
    [" Shop ", true],
    ["x".repeat(NAME_LIMIT), true],
    [` ${"x".repeat(NAME_LIMIT)} `, true],
    ["x".repeat(NAME_LIMIT + 1), false],
  ])("the name %j is accepted: %s", (name, ok) => {
    expect(name_ok(name)).toBe(ok);
  });

  it("saves a login profile under the trimmed name and loads its fields back into the form", () => {
    const form = { ...initial_crawl_form(), loginUrl: "https://s.test/login", loginFields: "user = me\n\nremember=\nbroken", cookies: "sid=1" };
    const input = auth_profile_input("p1", "  Staff ", form);
    expect(input).toEqual({ projectId: "p1", name: "Staff", loginUrl: "https://s.test/login", loginFields: { user: "me", remember: "" }, cookies: "sid=1" });
    expect(login_profile_fields(input)).toEqual({ loginUrl: "https://s.test/login", cookies: "sid=1", loginFields: "user=me\nremember=" });
    expect(login_profile_fields({})).toEqual({ loginUrl: "", cookies: "", loginFields: "" });
    expect(auth_profile_options([{ name: "a", loginUrl: "", updatedAt: "" }])).toEqual([{ value: "a", label: "a", description: "Cookie session" }]);
  });

  it("restores a chosen configuration profile, names an unreadable one and ignores one no longer listed", () => {
    const form = initial_crawl_form();
    const profile = (id: number, configJson: string) => ({ id, projectId: "p1", name: `P${id}`, configJson, updatedAt: "" });
    const list = [profile(1, JSON.stringify({ maxDepth: 3, renderMode: "javascript" })), profile(2, "{broken")];
    expect(restore_chosen_profile(form, list, "1")).toEqual({ form: { ...form, maxDepth: 3 }, renderMode: "javascript" });
    expect(restore_chosen_profile(form, list, "2")).toEqual({ error: expect.stringMatching(/^Could not load crawl profile: /) });
    expect(restore_chosen_profile(form, list, "3")).toBeNull();
  });

  it.each([
    ["custom-5", 5, "all"],
    ["custom-5", 6, "custom-5"],
    ["custom-15", 5, "custom-15"],
    ["all", 5, "all"],
  ])("with %s in use, deleting segment %s leaves %s", (inUse, id, left) => {
    expect(segment_after_delete(inUse, { id })).toBe(left);
  });
});

describe("session_screenshot", () => {
  it.each([
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["data:text/html,<script>x()</script>", ""],
    ["https://s.test/shot.png", ""],
    ["", ""],
  ])("shows %j as %j", (screenshotDataUrl, shown) => {
    expect(session_screenshot({ finalUrl: "", cookieHeader: "", cookieCount: 0, screenshotDataUrl })).toBe(shown);
  });

  it("shows nothing before a capture", () => {
    expect(session_screenshot(null)).toBe("");
  });
});
