import { afterEach, describe, expect, it } from "vitest";
import { gateway_base_url, gateway_fetch_base, gateway_is_local, gateway_page_path, page_config } from "./config";

describe("page_config", () => {
  afterEach(() => delete window.PELLARK_CONFIG);

  it.each([
    [undefined, "https://127.0.0.1:18443/pellark/api"],
    [{}, "https://127.0.0.1:18443/pellark/api"],
    [{ gatewayOrigin: "" }, "https://127.0.0.1:18443/pellark/api"],
    [{ gatewayOrigin: "https://gw.example.test:8443" }, "https://gw.example.test:8443/pellark/api"],
    [{ gatewayOrigin: "https://gw.example.test/" }, "https://gw.example.test/pellark/api"],
  ])("%j gives the gateway base %s", (given, base) => {
    window.PELLARK_CONFIG = given;
    expect(gateway_base_url(page_config())).toBe(base);
  });
});

describe("gateway_fetch_base", () => {
  afterEach(() => delete window.PELLARK_CONFIG);

  it.each([
    [{ gatewayOrigin: "https://gw.test" }, "https://gw.test/pellark/api"],
    [{ gatewayOrigin: "https://gw.test", gatewayForward: "/gateway" }, "/gateway/pellark/api"],
    [{ gatewayOrigin: "https://gw.test", gatewayForward: "/gateway/" }, "/gateway/pellark/api"],
    // Only a path of the page's own origin is taken, never another address.
    [{ gatewayOrigin: "https://gw.test", gatewayForward: "//evil.test" }, "https://gw.test/pellark/api"],
    [{ gatewayOrigin: "https://gw.test", gatewayForward: "//evil" }, "https://gw.test/pellark/api"],
    [{ gatewayOrigin: "https://gw.test", gatewayForward: "https://evil.test" }, "https://gw.test/pellark/api"],
  ])("%j fetches from %s", (given, base) => {
    window.PELLARK_CONFIG = given;
    expect(gateway_fetch_base(page_config())).toBe(base);
    expect(gateway_base_url(page_config())).toBe("https://gw.test/pellark/api");
  });
});

describe("gateway_page_path", () => {
  const consent = "https://127.0.0.1:18443/oauth/google/consent?state=abc";
  it.each([
    // Through the host: a page of the gateway's own origin, path and query kept.
    [{ gatewayOrigin: "https://127.0.0.1:18443", gatewayForward: "/gateway" }, consent, "/gateway/oauth/google/consent?state=abc"],
    [{ gatewayOrigin: "https://127.0.0.1:18443/", gatewayForward: "/gateway" }, consent, "/gateway/oauth/google/consent?state=abc"],
    // Any other address opens as it is.
    [{ gatewayOrigin: "https://127.0.0.1:18443", gatewayForward: "/gateway" }, "https://accounts.example.test/o/oauth2?x=1", null],
    [{ gatewayOrigin: "https://127.0.0.1:18443", gatewayForward: "/gateway" }, "https://127.0.0.1:18444/oauth/google/consent", null],
    [{ gatewayOrigin: "https://127.0.0.1:18443", gatewayForward: "/gateway" }, "not a url", null],
    // The window calls the gateway itself.
    [{ gatewayOrigin: "https://127.0.0.1:18443" }, consent, null],
  ])("%j opens %s at %s", (given, url, path) => {
    expect(gateway_page_path(url, page_config({ PELLARK_CONFIG: given } as unknown as Window))).toBe(path);
  });
});

describe("gateway_is_local", () => {
  it.each([
    ["https://127.0.0.1:18443", true],
    ["https://127.0.3.2:9443", true],
    ["https://localhost:18443", true],
    ["https://[::1]:18443", true],
    ["https://gw.example.test", false],
    ["https://127.0.0.1.example.test", false],
    ["not an address", false],
  ])("%s: %s", (gatewayOrigin, local) => {
    expect(gateway_is_local({ gatewayOrigin, gatewayForward: "", privateSites: false })).toBe(local);
  });
});
