// Times stored by the core ("2026-01-31 08:15:00") are UTC without a zone:
// read them as UTC by putting "T" for the blank and appending "Z".

export function stored_time_iso(stored: string): string {
  const text = stored.trim().replace(" ", "T");
  return text.endsWith("Z") ? text : `${text}Z`;
}

// Milliseconds since the epoch, or null for a blank or unreadable text.
export function stored_time_ms(stored: string | null | undefined): number | null {
  if (!stored || !stored.trim()) return null;
  const ms = Date.parse(stored_time_iso(stored));
  return Number.isFinite(ms) ? ms : null;
}

// The stored time in the viewer's local time; "" when it cannot be read.
export function format_stored_time(stored: string | null | undefined, locale?: string): string {
  const ms = stored_time_ms(stored);
  return ms === null ? "" : new Date(ms).toLocaleString(locale);
}
