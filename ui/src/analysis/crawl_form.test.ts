// @vitest-environment node
import { describe, expect, it } from "vitest";
import { bounded_number, build_crawl_options, form_from_settings, initial_crawl_form, profile_config_json, restore_profile } from "./crawl_form";

describe("build_crawl_options", () => {
  it("sends every form field under its option key, with the first values", () => {
    const options = build_crawl_options(initial_crawl_form(), "static", []);
    expect(options).toEqual({
      userAgent: "Pellark/0.1",
      timeout: 20,
      respectRobots: true,
      includeRegex: "",
      excludeRegex: "",
      customRobotsRules: [],
      maxPageSizeKb: 0,
      maxLinksPerPage: 0,
      maxRedirects: 10,
      removeQuery: false,
      concurrency: 4,
      customHeaders: {},
      proxyUrl: "",
      pacScript: "",
      cookies: "",
      stripParameters: ["utm_source", "utm_medium", "utm_campaign", "gclid", "fbclid"],
      preserveParameters: [],
      stripParameterRegex: "",
      sortQueryParameters: false,
      removeEmptyParameters: false,
      rewritePattern: "",
      rewriteReplacement: "",
      rewriteRules: [],
      loginUrl: "",
      loginFields: {},
      contentAreaSelector: "",
      excludeContentSelectors: ["nav", "footer", "aside", ".cookie-banner"],
      languageToolEnabled: false,
      languageToolUrl: "http://127.0.0.1:8010/v2/check",
      languageToolLanguage: "auto",
      languageToolMaxChars: 20000,
      renderJavascript: false,
      customExtractions: [],
    });
    expect("maxDepth" in options).toBe(false);
    expect("rendererUrl" in options).toBe(false);
  });

  it("splits the typed lists and maps, and keeps a depth above 0", () => {
    const form = {
      ...initial_crawl_form(),
      maxDepth: 3,
      customHeaders: "X-Token: abc:def\nX-Empty:   \n: no-name\nnot a header\n  Accept-Language :  en ",
      loginFields: "user = ann \npassword=\n=orphan\nno equals",
      stripParameters: " a, ,b ,",
      preserveParameters: "id",
      rewriteRules: "  /old => /new \n\n",
      customRobotsRules: "Disallow: /x\n\n  Allow: /y  ",
      excludeContentSelectors: "\n.ads\n",
      proxyUrl: "http://u:p@proxy:1\nhttp://proxy:2",
    };
    const extraction = { name: "Price", mode: "css" as const, expression: ".price", id: 7 };
    const options = build_crawl_options(form, "javascript", [extraction]);
    expect(options).toMatchObject({
      maxDepth: 3,
      customHeaders: { "X-Token": "abc:def", "Accept-Language": "en" },
      loginFields: { user: "ann", password: "" },
      stripParameters: ["a", "b"],
      preserveParameters: ["id"],
      rewriteRules: ["/old => /new"],
      customRobotsRules: ["Disallow: /x", "Allow: /y"],
      excludeContentSelectors: [".ads"],
      proxyUrl: "http://u:p@proxy:1\nhttp://proxy:2",
      renderJavascript: true,
      customExtractions: [{ name: "Price", mode: "css", expression: ".price" }],
    });
  });
});

describe("the form from settings and its bounds", () => {
  it("takes known keys of the right kind and never the session-only ones", () => {
    const form = form_from_settings({
      userAgent: "Bot/2",
      concurrency: 8,
      maxDepth: "2",
      respectRobots: "no",
      stripParameters: ["ref", "src"],
      customHeaders: "X-A: 1",
      cookies: "sid=1",
      loginUrl: "https://x/login",
      loginFields: "user=a",
      unknown: 1,
    });
    expect(form).toMatchObject({ userAgent: "Bot/2", concurrency: 8, maxDepth: 2, respectRobots: true, stripParameters: "ref,src", customHeaders: "X-A: 1" });
    expect([form.cookies, form.loginUrl, form.loginFields]).toEqual(["", "", ""]);
    expect(form_from_settings(null)).toEqual(initial_crawl_form());
  });

  it.each([
    ["maxPageSizeKb", "-5", 0],
    ["maxLinksPerPage", "12", 12],
    ["maxRedirects", "80", 50],
    ["maxRedirects", "-1", 0],
    ["maxDepth", "", 0],
    ["concurrency", "abc", 0],
  ] as const)("%s typed %s is %s", (key, typed, expected) => {
    expect(bounded_number(key, typed)).toBe(expected);
  });
});

describe("configuration profiles", () => {
  it("archive no secrets and restore only the listed settings", () => {
    const form = {
      ...initial_crawl_form(),
      cookies: "sid=1",
      loginFields: "p=2",
      customHeaders: "X: 1",
      proxyUrl: "http://proxy:1",
      loginUrl: "https://site/login",
      maxDepth: 4,
    };
    const json = profile_config_json(form, "javascript");
    const stored = JSON.parse(json);
    for (const secret of ["cookies", "loginFields", "customHeaders", "proxyUrl"]) expect(stored).not.toHaveProperty(secret);
    expect(stored).toMatchObject({ renderMode: "javascript", headerText: "", maxDepth: 4, loginUrl: "https://site/login" });

    const current = { ...initial_crawl_form(), cookies: "keep=1", loginUrl: "https://other/login", languageToolEnabled: true };
    const restored = restore_profile(current, JSON.stringify({ ...stored, languageToolEnabled: false, cookies: "x" }));
    expect(restored.renderMode).toBe("javascript");
    expect(restored.form).toMatchObject({ maxDepth: 4, cookies: "keep=1", loginUrl: "https://other/login", languageToolEnabled: true });
    expect(restore_profile(current, '{"renderMode":"fast"}').renderMode).toBeUndefined();
    expect(() => restore_profile(current, "{broken")).toThrow();
  });
});
