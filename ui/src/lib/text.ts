// Small text helpers the page shares.

// "crawl" -> "Crawl": the first character upper-cased, the rest as it is.
export const capital = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);

// The noun for `count`: in the singular for one and in the plural (`many`,
// by default the noun with an "s") otherwise; for a count shown formatted.
export const plural = (count: number, one: string, many = `${one}s`): string => (count === 1 ? one : many);

// "1 URL", "3 URLs", "0 queries": a count with its noun.
export const count_text = (count: number, one: string, many?: string): string => `${count} ${plural(count, one, many)}`;

// Two sizes in megabytes with as few decimals (none to two) as tell them
// apart without the limit reading as nothing; in characters when even two
// decimals round them alike.
function sizes(chars: number, limit: number): [string, string] {
  for (const digits of [0, 1, 2]) {
    const mb = (n: number) => `${(n / 1_000_000).toLocaleString("en-US", { maximumFractionDigits: digits })} MB`;
    if (mb(chars) !== mb(limit) && mb(limit) !== "0 MB") return [mb(chars), mb(limit)];
  }
  const counted = (n: number) => `${n.toLocaleString("en-US")} characters`;
  return [counted(chars), counted(limit)];
}

// Why a paste of `chars` characters was refused by a field that takes at
// most `limit`.
export function too_large_text(chars: number, limit: number, what: string): string {
  const [paste, most] = sizes(chars, limit);
  return `This paste is ${paste}; the ${what} field takes at most ${most}. Paste a shorter part, or split it.`;
}
