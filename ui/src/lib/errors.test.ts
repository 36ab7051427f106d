import { describe, expect, it } from "vitest";
import { error_text } from "./errors";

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
});
