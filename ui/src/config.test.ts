import { afterEach, describe, expect, it } from "vitest";
import { gateway_base_url, page_config } from "./config";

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
