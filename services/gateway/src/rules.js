// Evaluation of SEO-rule conditions over a page's facts, the same semantics
// the page applies when it evaluates the cached rules locally.

function present(facts, field) {
  return facts !== null && typeof facts === "object" && Object.prototype.hasOwnProperty.call(facts, field);
}
const textForm = (v) => (v === null || v === undefined ? "" : String(v).trim().toLowerCase());
const numberForm = (v) => {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};
const countForm = (v) => {
  if (Array.isArray(v)) return v.length;
  if (typeof v === "string") return v.trim() === "" ? 0 : v.split(",").length;
  return numberForm(v);
};

export function conditionHolds(condition, facts) {
  const { field, operator, value } = condition ?? {};
  if (!field || !operator) return false;
  const has = present(facts, field);
  const v = has ? facts[field] : undefined;
  switch (operator) {
    case "is_empty":
    case "missing":
      return !has || v === null || textForm(v) === "";
    case "is_not_empty":
      return has && v !== null && textForm(v) !== "";
    case "equals":
      return has && textForm(v) === textForm(value);
    case "not_equals":
      return has && textForm(v) !== textForm(value);
    case "contains":
      return has && textForm(v).includes(textForm(value));
    case "not_contains":
      return has && !textForm(v).includes(textForm(value));
    case "greater_than":
      return has && numberForm(v) > numberForm(value);
    case "less_than":
      return has && numberForm(v) < numberForm(value);
    case "between": {
      const parts = String(value ?? "")
        .split(",")
        .map(Number);
      if (!has || parts.length !== 2 || !parts.every(Number.isFinite)) return false;
      const n = numberForm(v);
      return parts[0] <= n && n <= parts[1];
    }
    case "count_gt":
      return has && countForm(v) > numberForm(value);
    case "count_lt":
      return has && countForm(v) < numberForm(value);
    default:
      return false;
  }
}

export function ruleApplies(rule, pageType) {
  const types = Array.isArray(rule.applicablePageTypes) ? rule.applicablePageTypes : ["html"];
  return types.includes("all") || (types.includes("html") && pageType === "html");
}
