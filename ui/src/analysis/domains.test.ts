// @vitest-environment node
import { domain_of, family_tokens, folded, host_of, normalize_domain, target_tokens, term_of, with_https_prefix, word_token_set } from "./domains";

describe("host and domain rules stay distinct", () => {
  it.each([
    // text, with_https_prefix, domain_of, host_of, normalize_domain
    ["example.com", "https://example.com", "example.com", "example.com", "example.com"],
    ["HTTP://WWW.Example.com/a", "HTTP://WWW.Example.com/a", "example.com", "example.com", "example.com"],
    ["sc-domain:WWW.Shop.Test", "https://sc-domain:WWW.Shop.Test", "sc-domain:WWW.Shop.Test", "shop.test", "sc-domain:www.shop.test"],
    ["  www.a.test/x  ", "https://  www.a.test/x  ", "a.test", "a.test", "a.test"],
    ["", "https://", "", "", ""],
    ["http://[bad/x", "http://[bad/x", "http:", "", "[bad"],
  ])("%j", (text, prefixed, domain, host, normalized) => {
    expect([with_https_prefix(text), domain_of(text), host_of(text), normalize_domain(text)]).toEqual([prefixed, domain, host, normalized]);
  });
});

describe("token rules", () => {
  it("keeps Polish letters and drops short tokens by the caller's length", () => {
    expect([...word_token_set("Szybki test łącza, SEO!", 2)]).toEqual(["szybki", "test", "łącza", "seo"]);
    expect([...word_token_set("Szybki test łącza, SEO!", 3)]).toEqual(["szybki", "test", "łącza"]);
  });

  it.each([
    ["Core-Web-Vitals:", "core-web-vitals"],
    ["(Łódź)?", "łódź"],
    ["https://x.pl", "httpsxpl"],
  ])("term_of(%j) = %j", (token, term) => {
    expect(term_of(token)).toBe(term);
  });

  it("splits targets and queries by their own rules", () => {
    expect(target_tokens("fiber-net.com")).toEqual(["fiber"]);
    expect(target_tokens("speedtest.co.uk")).toEqual(["speedtest"]);
    expect(family_tokens("T-Mobile vs Kraków, ping")).toEqual(["t-mobile", "vs", "kraków", "ping"]);
    expect(folded("Kraków ŁÓDŹ")).toBe("krakow łodz");
  });
});
