// The condition test of an SEO rule over a page's facts. Rules arrive from
// the service gateway, so this is a fixed table of operators read as data:
// nothing of a rule is ever compiled or executed, and an operator outside the
// table is simply false.

export interface RuleCondition {
  field?: unknown;
  operator?: unknown;
  value?: unknown;
}

export type Facts = Record<string, unknown>;

function present(facts: Facts, field: string): boolean {
  return Object.prototype.hasOwnProperty.call(facts, field);
}

// The value as text, trimmed and in lower case; "" for none.
export function text_form(value: unknown): string {
  return value === null || value === undefined ? "" : String(value).trim().toLowerCase();
}

// The value as a number; 0 when it is not one.
export function number_form(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// A list's length; for text the number of comma-separated parts (0 for a
// blank text); anything else its number form.
export function count_form(value: unknown): number {
  if (Array.isArray(value)) return value.length;
  if (typeof value === "string") return value.trim() === "" ? 0 : value.split(",").length;
  return number_form(value);
}

// "a,b" as two finite numbers, or null. A blank part is not a number.
function range_of(value: unknown): [number, number] | null {
  const parts = String(value ?? "").split(",");
  if (parts.length !== 2) return null;
  const [a, b] = parts.map((p) => (p.trim() === "" ? NaN : Number(p)));
  return Number.isFinite(a) && Number.isFinite(b) ? [a, b] : null;
}

export function condition_holds(condition: RuleCondition | null | undefined, facts: Facts): boolean {
  const field = condition?.field;
  const operator = condition?.operator;
  if (typeof field !== "string" || !field || typeof operator !== "string" || !operator) return false;
  const has = present(facts, field);
  const v = has ? facts[field] : undefined;
  const rule = condition?.value;
  switch (operator) {
    case "is_empty":
    case "missing":
      return !has || v === null || text_form(v) === "";
    case "is_not_empty":
      return has && v !== null && text_form(v) !== "";
    case "equals":
      return has && text_form(v) === text_form(rule);
    case "not_equals":
      return has && text_form(v) !== text_form(rule);
    case "contains":
      return has && text_form(v).includes(text_form(rule));
    case "not_contains":
      return has && !text_form(v).includes(text_form(rule));
    case "greater_than":
      return has && number_form(v) > number_form(rule);
    case "less_than":
      return has && number_form(v) < number_form(rule);
    case "between": {
      const range = has ? range_of(rule) : null;
      if (!range) return false;
      const n = number_form(v);
      return range[0] <= n && n <= range[1];
    }
    case "count_gt":
      return has && count_form(v) > number_form(rule);
    case "count_lt":
      return has && count_form(v) < number_form(rule);
    default:
      return false;
  }
}
