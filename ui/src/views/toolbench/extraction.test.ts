import { describe, expect, it } from "vitest";
import type { HtmlInspection } from "../../records";
import { expression_error, extract_value, failed_result, inspect_result, inspection_args, regex_values, url_lines } from "./extraction";

const PAGE = `<!doctype html><html><head><title> Shoes </title>
<meta name="description" content="Red shoes">
<link rel="Canonical" href="/shoes">
</head><body><main><h1>Shoes</h1><a href="/a">First</a><a href="b">Second</a>
<p class="price">10</p><p class="price"> </p><p class="price">12</p></main></body></html>`;

const inspection = (over: Partial<HtmlInspection> = {}): HtmlInspection => ({
  sourceHtml: PAGE,
  renderedHtml: PAGE,
  finalUrl: "https://shop.test/shoes",
  redirectChain: [
    { url: "https://shop.test/old", status: 301, location: "/shoes" },
    { url: "https://shop.test/shoes", status: 200, location: "" },
  ],
  extractionResult: null,
  ...over,
});

describe("extraction values", () => {
  it.each<[string, "css" | "xpath" | "regex", string, string]>([
    ["css meta gives its content", "css", "main h1, meta[name=description]", "Red shoes | Shoes"],
    ["css link gives its href as written", "css", "main a", "/a | b"],
    ["css drops empty values", "css", ".price", "10 | 12"],
    ["xpath attribute node value", "xpath", "//meta[@name='description']/@content", "Red shoes"],
    ["xpath element text", "xpath", "//h1", "Shoes"],
    ["xpath string value", "xpath", "string(//title)", "Shoes"],
    ["regex first group", "regex", '<p class="price">(\\d+)</p>', "10 | 12"],
    ["regex whole match without a group", "regex", "\\d+</P>", "10</p> | 12</p>"],
    ["regex dot-all spans lines", "regex", '<title>(.*?)</title>.*?content="(.*?)"', "Shoes"],
  ])("%s", (_, type, expression, expected) => {
    expect(extract_value(type, expression, inspection())).toBe(expected);
  });

  it("ends a regex that only matches empty text and caps matches at 100", () => {
    expect(regex_values("abc", "x*")).toEqual(["", "", "", ""]);
    expect(extract_value("regex", "x*", inspection())).toBe("");
    expect(regex_values("a".repeat(300), "a")).toHaveLength(100);
  });

  it("takes a script result as text, else as JSON", () => {
    expect(extract_value("javascript", "return 1", inspection({ extractionResult: "Title" }))).toBe("Title");
    expect(extract_value("javascript", "return 1", inspection({ extractionResult: ["a", 2] }))).toBe('["a",2]');
    expect(extract_value("javascript", "return 1", inspection({ extractionResult: undefined }))).toBe("null");
  });

  // A script that returns null and a script that failed no longer look alike.
  it.each<[string, Partial<HtmlInspection>, string, boolean]>([
    ["returned null", { extractionResult: null, extractionError: "" }, "null", false],
    ["threw", { extractionResult: null, extractionError: "TypeError: x is null" }, "Script failed: TypeError: x is null", true],
    [
      "never ran",
      { extractionResult: null, extractionError: "The script did not run: Renderer unavailable" },
      "Script failed: The script did not run: Renderer unavailable",
      true,
    ],
  ])("a script that %s", (_, over, value, failed) => {
    expect(inspect_result("u", inspection(over), "javascript", "return x")).toMatchObject({ value, failed });
  });

  it("takes a regular expression's matches from the worker's answer, its failure as the line's failure", () => {
    expect(extract_value("regex", "(a+)+$", inspection(), undefined, { values: ["w1", "", "w2"] })).toBe("w1 | w2");
    expect(inspect_result("u", inspection(), "regex", "(a+)+$", { error: "This expression took too long on this page and was stopped." })).toMatchObject({
      value: "This expression took too long on this page and was stopped.",
      failed: true,
      title: "Shoes",
    });
  });
});

describe("an inspected URL", () => {
  it("reads the last hop's status, the title and the canonical as written", () => {
    expect(inspect_result("https://shop.test/old", inspection(), "css", "title")).toEqual({
      url: "https://shop.test/old",
      status: 200,
      finalUrl: "https://shop.test/shoes",
      title: "Shoes",
      canonical: "/shoes",
      value: "Shoes",
      failed: false,
    });
    expect(inspect_result("u", inspection({ redirectChain: [], sourceHtml: "<p>x" }), "css", "p")).toMatchObject({ status: 200, canonical: "", value: "x" });
  });

  it("a failure is a line with status 0 and the error as value", () => {
    expect(failed_result("u", "Invalid URL")).toEqual({ url: "u", status: 0, finalUrl: "", title: "", canonical: "", value: "Invalid URL", failed: true });
  });

  it("renders and sends the script only for the JavaScript type", () => {
    expect(inspection_args("javascript", "return 1")).toEqual({ renderJavascript: true, extractionScript: "return 1" });
    expect(inspection_args("css", "title")).toEqual({ renderJavascript: false, extractionScript: null });
  });

  it("takes the first 1000 non-blank lines, trimmed", () => {
    expect(url_lines(" a \n\n\r\n b\r\n")).toEqual(["a", "b"]);
    expect(url_lines(Array.from({ length: 1200 }, (_, i) => `u${i}`).join("\n"))).toHaveLength(1000);
  });
});

describe("the expression check", () => {
  it.each<[string, "css" | "xpath" | "regex" | "javascript", string, RegExp | string]>([
    ["blank", "css", "  ", "Enter an extraction expression."],
    ["script without return", "javascript", "document.title", "Script must return a serializable value."],
    ["script with return", "javascript", "return document.title", ""],
    ["word inside another word", "javascript", "returned()", "Script must return a serializable value."],
    ["bad regex", "regex", "(", /./],
    ["good regex", "regex", "a(b)", ""],
    ["bad selector", "css", "p[", /./],
    ["good selector", "css", "main h1", ""],
    ["bad xpath", "xpath", "//[", /./],
    ["good xpath", "xpath", "//h1", ""],
  ])("%s", (_, type, expression, expected) => {
    const message = expression_error(type, expression);
    if (typeof expected === "string") expect(message).toBe(expected);
    else expect(message).toMatch(expected);
  });
});
