import { afterEach, describe, expect, it } from "vitest";
import { gateway_base_url, gateway_fetch_base, page_config } from "./config";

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
