import { describe, expect, it } from "vitest";
import { hostOf, page_insight, page_type, shared_terms, shared_threshold, token_set } from "./page_insight";

describe("hostOf", () => {
  it.each([
    ["sc-domain:WWW.Example.COM", "example.com"],
    ["SC-DOMAIN:example.com", "example.com"],
    ["https://www.example.com/path?q=1", "example.com"],
    ["  Example.com/page  ", "example.com"],
    ["http://sub.example.com:8080/", "sub.example.com"],
    ["", ""],
    ["   ", ""],
    ["sc-domain:", ""],
    ["https://", ""],
    ["exa mple.com", ""],
  ])("%j -> %j", (text, host) => expect(hostOf(text)).toBe(host));
});

describe("page_insight", () => {
  const html = `<html><head><title>Pricing guide</title>
    <script type="application/ld+json">{"@context":"https://schema.org"}</script></head>
    <body><h1>  Crawl budget  </h1><h2>Why it matters</h2><h3> </h3><h3>Steps</h3>
    <p>Crawl budget budget crawl crawl; THE these these! Alpha-beta alpha-beta about about
      about ślęża ślęża your https www</p>
    <script>var hidden = "scripted scripted scripted scripted";</script>
    <style>.styled { color: red }</style><noscript>noscripted noscripted</noscript>
    <template>templated templated</template>
    <a href="/a">about</a> <a>not a link</a> <a href="">empty</a>
    <script type="application/ld+json">{}</script></body></html>`;
  const insight = page_insight("https://example.com/blog/guide", html);

  it("reads the structure and the visible words", () => {
    expect(insight).toMatchObject({
      title: "Pricing guide",
      h1: "Crawl budget",
      headings: ["Why it matters", "Steps"],
      schema: 2,
      links: 2,
      pageType: "Commercial",
    });
    // Crawl budget / Why it matters / Steps / 18 words of the paragraph / about / not a link / empty
    expect(insight.words).toBe(2 + 3 + 1 + 18 + 1 + 3 + 1);
  });

  it("counts entities longer than 4 characters outside the stop list, ties first seen", () => {
    // crawl ×4 (h1 + 3), budget ×3, about ×4, these ×2 (the stop word "the" is short anyway),
    // alpha-beta ×2, ślęża ×2; hidden elements give nothing.
    expect(insight.entities).toEqual(["crawl", "about", "budget", "these", "alpha-beta", "ślęża", "matters", "steps", "empty"]);
  });
});

describe("page_type", () => {
  it.each([
    ["https://a.test/shop/x", "Guide", "Commercial"],
    ["https://a.test/blog/x", "SEO Checker for you", "Tool"],
    ["https://a.test/kalkulator", "", "Tool"],
    ["https://a.test/tools/pricing", "", "Commercial"],
    ["https://a.test/blog/", "How to write", "Editorial"],
  ])("%s %j -> %s", (url, title, type) => expect(page_type(url, title)).toBe(type));
});

describe("shared terms", () => {
  it("needs max(2, ceil(0.3 × pages)) pages", () => {
    expect([1, 2, 3, 6, 7, 10, 11].map(shared_threshold)).toEqual([2, 2, 2, 2, 3, 3, 4]);
  });

  it("with 3 pages a term on 2 counts; with 10 pages it needs 3", () => {
    const three = [["alpha", "beta"], ["alpha"], ["gamma", "beta", "beta"]];
    expect(shared_terms(three)).toEqual(["alpha", "beta"]);
    const ten = [["alpha", "beta"], ["alpha", "beta"], ["alpha"], ...Array.from({ length: 7 }, () => ["other"])];
    expect(shared_terms(ten)).toEqual(["other", "alpha"]);
  });
});

it("token_set keeps words longer than the limit, splitting at anything else", () => {
  expect([...token_set("SEO audit-tool, for Łódź’s shops", 2)]).toEqual(["seo", "audit", "tool", "for", "łódź", "shops"]);
});
