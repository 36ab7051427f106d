import { describe, expect, it } from "vitest";
import { site_key, validate_site_url } from "./site_url";

const ROOT_ONLY = "Enter the website root without a path, query or fragment.";
const PUBLIC = "Enter a valid public domain, for example example.com.";
// A local or intranet site is refused with the setting that allows it.
const LOCAL = `${PUBLIC} To add a local or intranet site, start Pellark with ALLOW_PRIVATE_OUTBOUND=true in its environment.`;

describe("validate_site_url", () => {
  it.each([
    ["", "Website domain is required."],
    ["   ", "Website domain is required."],
    ["shop .test", "Enter a URL without spaces."],
    ["https://", "Enter a valid website URL, for example https://example.com."],
    ["ftp://shop.test", "Website URL must use http:// or https://."],
    ["https://user:pw@shop.test", "Website URL cannot contain a username or password."],
    ["https://shop.test/blog", ROOT_ONLY],
    ["shop.test?x=1", ROOT_ONLY],
    ["shop.test#top", ROOT_ONLY],
    ["shop.test?", ROOT_ONLY],
    ["192.168.1.20", LOCAL],
    ["localhost", LOCAL],
    ["shop_x", PUBLIC],
    ["-shop.test", PUBLIC],
    ["shop_x.test", PUBLIC],
    [`${"a".repeat(64)}.test`, PUBLIC],
  ])("refuses %j", (input, error) => {
    expect(validate_site_url(input)).toEqual({ ok: false, error });
  });

  it.each([
    ["SHOP.TEST", "https://shop.test"],
    ["  shop.test/ ", "https://shop.test"],
    ["http://Shop.Test:8080", "http://shop.test:8080"],
    ["https://www.shop.test/", "https://www.shop.test"],
  ])("keeps %j as its origin", (input, origin) => {
    expect(validate_site_url(input)).toEqual({ ok: true, origin });
  });

  it.each([
    ["127.0.0.1:8080", "https://127.0.0.1:8080"],
    ["http://localhost:3000/", "http://localhost:3000"],
    ["intranet", "https://intranet"],
    ["http://[::1]:8080", "http://[::1]:8080"],
    ["192.168.1.20", "https://192.168.1.20"],
  ])("with private sites allowed keeps %j as its origin", (input, origin) => {
    expect(validate_site_url(input, true)).toEqual({ ok: true, origin });
    expect(validate_site_url(input, false)).toEqual({ ok: false, error: LOCAL });
  });

  it.each(["-intranet", "shop_x", "https://intranet/path"])("with private sites allowed still refuses %j", (input) => {
    expect(validate_site_url(input, true).ok).toBe(false);
  });

  it("follows the page's config when not told", () => {
    window.PELLARK_CONFIG = { privateSites: true };
    try {
      expect(validate_site_url("localhost:8080")).toEqual({ ok: true, origin: "https://localhost:8080" });
    } finally {
      delete window.PELLARK_CONFIG;
    }
    expect(validate_site_url("localhost:8080").ok).toBe(false);
  });
});

describe("site_key", () => {
  it("compares host and port, not the scheme", () => {
    expect(site_key("http://SHOP.test")).toBe(site_key("https://shop.test/"));
    expect(site_key("shop.test:8443")).not.toBe(site_key("shop.test"));
    expect(site_key("")).toBe("");
  });
});
