// @vitest-environment node
import { describe, expect, it } from "vitest";
import { finite, list, num, record, records, str } from "./read";

describe("the answer readers", () => {
  it.each([
    [12, 12, 12],
    [-0.5, -0.5, -0.5],
    ["12", 12, undefined],
    [" 3.5 ", 3.5, undefined],
    ["", undefined, undefined],
    ["  ", undefined, undefined],
    ["12 clicks", undefined, undefined],
    [null, undefined, undefined],
    [undefined, undefined, undefined],
    [Number.NaN, undefined, undefined],
    [Number.POSITIVE_INFINITY, undefined, undefined],
    ["Infinity", undefined, undefined],
    [true, undefined, undefined],
    [[3], undefined, undefined],
    [{}, undefined, undefined],
  ])("num(%j) is %j and finite() %j, the fallback where it is no number", (value, expected, number_only) => {
    expect(num(value)).toBe(expected);
    expect(num(value, 0)).toBe(expected ?? 0);
    expect(num(value, null)).toBe(expected ?? null);
    expect(finite(value)).toBe(number_only);
    expect(finite(value, null)).toBe(number_only ?? null);
  });

  it.each([
    ["text", "text"],
    ["", ""],
    [null, "-"],
    [undefined, "-"],
    [3, "-"],
    [{ toString: () => "x" }, "-"],
  ])("str(%j) with the fallback '-' is %j", (value, expected) => {
    expect(str(value, "-")).toBe(expected);
  });

  it("str falls back to the empty text, or to the fallback given, undefined included", () => {
    expect(str(null)).toBe("");
    expect(str(null, undefined)).toBeUndefined();
    expect(str(5, null)).toBeNull();
  });

  it.each([
    [{ a: 1 }, { a: 1 }],
    [{}, {}],
    [[1], null],
    [null, null],
    ["{}", null],
    [undefined, null],
  ])("record(%j) is %j", (value, expected) => {
    expect(record(value)).toEqual(expected);
  });

  it("list reads each item and leaves out the ones its reader refuses; no array is the empty list", () => {
    expect(list([1, "2", "x", null, 4], (v) => num(v))).toEqual([1, 2, 4]);
    expect(list({ 0: 1 }, (v) => num(v))).toEqual([]);
    expect(list(null, (v) => num(v))).toEqual([]);
    expect(records([{ a: 1 }, [2], null, "s", { b: 2 }])).toEqual([{ a: 1 }, { b: 2 }]);
  });
});
