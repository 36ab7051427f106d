// @vitest-environment node
import { describe, expect, it } from "vitest";
import { error_text, readable_error } from "./errors";

describe("error_text", () => {
  it.each([
    [new Error("Disk full"), undefined, "Disk full"],
    [new Error("Disk full"), "Could not save", "Disk full"],
    [new Error(""), "Could not save", "Could not save"],
    [new TypeError(""), undefined, "TypeError"],
    ["plain text", undefined, "plain text"],
    ["", "fallback", "fallback"],
    [42, undefined, "42"],
    [null, "fallback", "fallback"],
    [undefined, undefined, "undefined"],
  ])("%o with fallback %o is %o", (error, fallback, text) => {
    expect(error_text(error, fallback)).toBe(text);
  });

  it("says a known transport failure in words, the raw message after it", () => {
    const raw = "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
    expect(error_text(new Error(raw))).toBe(
      `Could not connect to 127.0.0.1 (port 9): nothing accepted the connection. Check that the address is right and the site or service is running, then try again. Details: ${raw}`,
    );
  });
});

describe("readable_error", () => {
  // Each known cause: what the user reads first.
  it.each([
    ["Failed to connect to example.test port 443 after 3 ms: Couldn't connect to server", "Could not connect to example.test (port 443):"],
    ["connect ECONNREFUSED 127.0.0.1:3000", "Could not connect to the server:"],
    ["Renderer returned HTTP 502", "The page renderer could not load this page (HTTP 502)."],
    ["Renderer unavailable: Failed to connect to 127.0.0.1 port 3001: Couldn't connect to server", "The page renderer is not running."],
    ["Could not resolve host: nowhere.invalid", "The address nowhere.invalid could not be found."],
    ["Timeout was reached", "The request took too long and was stopped."],
    ["SSL certificate problem: self-signed certificate", "A secure connection could not be made"],
    ["Empty reply from server", "The connection was closed before an answer arrived."],
    ["Failed to fetch", "The request could not be sent: the service is unreachable."],
    ["exit status 0", "A helper process ended without a usable answer."],
    ["HTTP 502", "The service failed to answer (HTTP 502)."],
    ["HTTP 429", "Too many requests were sent in a short time."],
  ])("%s", (raw, start) => {
    const text = readable_error(raw);
    expect(text.startsWith(start)).toBe(true);
    expect(text.endsWith(` Details: ${raw}`)).toBe(true);
  });

  it.each([
    "Select a project first.",
    "HTTP 404",
    "Pellark API is unavailable at https://api.example. Check the service connection and try again.",
    "This expression took too long on this page and was stopped.",
  ])("leaves %s as it is", (text) => {
    expect(readable_error(text)).toBe(text);
  });

  it("says a message once however often it passes", () => {
    const once = readable_error("Renderer returned HTTP 502");
    expect(readable_error(once)).toBe(once);
  });
});
