// @vitest-environment node
import { condition_holds, count_form } from "./rule_conditions";

const facts = {
  title: "  Hello World ",
  h1: "",
  canonical: null,
  word_count: 10,
  status: "404",
  tags: "a, b",
  list: ["x", "y", "z"],
};

describe("condition_holds", () => {
  it.each([
    // field and operator are both required
    [{ operator: "missing" }, false],
    [{ field: "title" }, false],
    [{ field: "title", operator: "" }, false],
    // is_empty / missing: absent, null or blank
    [{ field: "nope", operator: "is_empty" }, true],
    [{ field: "canonical", operator: "missing" }, true],
    [{ field: "h1", operator: "is_empty" }, true],
    [{ field: "title", operator: "is_empty" }, false],
    [{ field: "title", operator: "is_not_empty" }, true],
    [{ field: "h1", operator: "is_not_empty" }, false],
    [{ field: "nope", operator: "is_not_empty" }, false],
    // text forms: trimmed, lower case
    [{ field: "title", operator: "equals", value: "hello world" }, true],
    [{ field: "status", operator: "equals", value: 404 }, true],
    [{ field: "nope", operator: "equals", value: "" }, false],
    [{ field: "title", operator: "not_equals", value: "hello" }, true],
    [{ field: "nope", operator: "not_equals", value: "x" }, false],
    [{ field: "title", operator: "contains", value: "WORLD" }, true],
    [{ field: "title", operator: "not_contains", value: "world" }, false],
    [{ field: "nope", operator: "not_contains", value: "world" }, false],
    // number forms
    [{ field: "word_count", operator: "greater_than", value: "9" }, true],
    [{ field: "word_count", operator: "less_than", value: 10 }, false],
    [{ field: "title", operator: "less_than", value: 1 }, true],
    [{ field: "nope", operator: "less_than", value: 1 }, false],
    // between: both ends included, two finite numbers required
    [{ field: "word_count", operator: "between", value: "10,20" }, true],
    [{ field: "word_count", operator: "between", value: "0,10" }, true],
    [{ field: "word_count", operator: "between", value: "11,20" }, false],
    [{ field: "word_count", operator: "between", value: "10" }, false],
    [{ field: "word_count", operator: "between", value: ",20" }, false],
    [{ field: "word_count", operator: "between", value: "1,x" }, false],
    [{ field: "word_count", operator: "between", value: "1,10,20" }, false],
    [{ field: "nope", operator: "between", value: "-5,5" }, false],
    // count forms
    [{ field: "tags", operator: "count_gt", value: 1 }, true],
    [{ field: "list", operator: "count_lt", value: 3 }, false],
    [{ field: "h1", operator: "count_lt", value: 1 }, true],
    [{ field: "nope", operator: "count_lt", value: 1 }, false],
    // anything else is false
    [{ field: "title", operator: "matches", value: ".*" }, false],
    [{ field: "title", operator: "toString" }, false],
  ])("%j → %s", (condition, expected) => {
    expect(condition_holds(condition, facts)).toBe(expected);
  });

  it("reads word_count 10, 20 and 21 against between 10,20", () => {
    const between = { field: "word_count", operator: "between", value: "10,20" };
    expect([10, 20, 21].map((n) => condition_holds(between, { word_count: n }))).toEqual([true, true, false]);
  });

  it("counts only own keys as present", () => {
    expect(condition_holds({ field: "constructor", operator: "is_not_empty" }, {})).toBe(false);
    expect(condition_holds({ field: "toString", operator: "is_empty" }, {})).toBe(true);
  });

  it.each([
    [["a"], 1],
    ["a, b", 2],
    ["  ", 0],
    [7, 7],
    [null, 0],
  ])("count_form(%j) = %d", (value, n) => {
    expect(count_form(value)).toBe(n);
  });
});
