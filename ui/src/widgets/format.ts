// Dates and times as the page shows them: medium date with short time in the
// browser's locale. The core writes UTC as "YYYY-MM-DD HH:MM:SS" without a
// zone; such texts are read as UTC.

const CORE_TIME = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)$/;

export function parse_time(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === "") return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === "number") return new Date(value);
  const core = CORE_TIME.exec(value.trim());
  const date = new Date(core ? `${core[1]}T${core[2]}Z` : value);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function format_date_time(value: string | number | Date | null | undefined, locale?: string): string {
  const date = parse_time(value);
  if (!date) return value ? String(value) : "—";
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(date);
}
