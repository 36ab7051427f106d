// The one reader of outside JSON: each api module decodes its gateway answer
// once with it, so the rest of the page receives typed records; the few pure
// modules that read a document whole (a stored list, an audit report) use
// the same rules. A field that is missing or of another shape becomes the
// reader's fallback; none throws.
//   num:    a finite number, or text that is one ("12", " 3.5"); else the
//           fallback (undefined unless given)
//   finite: a finite number only (text is not one: a document that writes
//           its figures as numbers, such as an audit report); else the
//           fallback (undefined unless given)
//   str:    text; else the fallback ("" unless given)
//   record: a plain object (not an array); else null
//   list:   an array, each item read by `item` (items it answers undefined
//           for are left out); anything else is the empty list

export function num(value: unknown): number | undefined;
export function num<F>(value: unknown, fallback: F): number | F;
export function num(value: unknown, fallback?: unknown): unknown {
  if (typeof value === "number") return Number.isFinite(value) ? value : fallback;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : fallback;
  }
  return fallback;
}

export function finite(value: unknown): number | undefined;
export function finite<F>(value: unknown, fallback: F): number | F;
export function finite(value: unknown, fallback?: unknown): unknown {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export function str(value: unknown): string;
export function str<F>(value: unknown, fallback: F): string | F;
export function str(value: unknown, ...fallback: [unknown?]): unknown {
  if (typeof value === "string") return value;
  // An explicit fallback, undefined included, is kept; none given is "".
  return fallback.length ? fallback[0] : "";
}

export function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function list<T>(value: unknown, item: (value: unknown) => T | undefined): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const entry of value) {
    const read = item(entry);
    if (read !== undefined) out.push(read);
  }
  return out;
}

// An item reader that keeps each object as it stands.
export const records = (value: unknown): Record<string, unknown>[] => list(value, (v) => record(v) ?? undefined);

// A record's id as the gateway sends it: a number or text; else undefined.
export const id = (value: unknown): number | string | undefined => (typeof value === "number" || typeof value === "string" ? value : undefined);
