import { describe, expect, it } from "vitest";
import { site_key, validate_site_url } from "./site_url";

const ROOT_ONLY = "Enter the website root without a path, query or fragment.";
const PUBLIC = "Enter a valid public domain, for example example.com.";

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
    ["192.168.1.20", PUBLIC],
    ["localhost", PUBLIC],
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
});

describe("site_key", () => {
  it("compares host and port, not the scheme", () => {
    expect(site_key("http://SHOP.test")).toBe(site_key("https://shop.test/"));
    expect(site_key("shop.test:8443")).not.toBe(site_key("shop.test"));
    expect(site_key("")).toBe("");
  });
});
