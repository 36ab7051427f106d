// Number and percent texts of the findings: a fixed number of decimals, with
// anything that is not a finite number written as 0.

function finite(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

export function format_number(value: unknown, decimals = 0): string {
  return finite(value).toFixed(decimals);
}

export function format_percent(value: unknown, decimals = 1): string {
  return `${format_number(value, decimals)}%`;
}
