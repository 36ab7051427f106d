// A failure as the text the page shows: an Error's message, a thrown string
// as it stands; anything else (or an empty message) is the fallback when one
// is given, else its string form.
export function error_text(error: unknown, fallback?: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  if (fallback !== undefined) return fallback;
  return error instanceof Error ? error.name : String(error);
}
