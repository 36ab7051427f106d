// Host, domain and token rules of the page's views. They differ on purpose
// (what is trimmed, which scheme is assumed, what a failed parse gives, which
// characters a token keeps), and each view's counts and texts depend on its
// own rule: keep one function per rule and never route one view through
// another view's rule.

// ---- Hosts and domains

// The address the complete analysis crawls: "https://" in front unless the
// domain already starts with "http://" or "https://" (any case).
export function with_https_prefix(domain: string): string {
  return /^https?:\/\//i.test(domain) ? domain : `https://${domain}`;
}

// Monitoring's domain of a text: the URL host without a leading "www."
// ("https://" assumed without "://"); when that does not parse, the trimmed
// text without "www." up to the first "/".
export function domain_of(text: string): string {
  try {
    const host = new URL(text.includes("://") ? text : `https://${text}`).hostname;
    if (host) return host.replace(/^www\./, "");
  } catch {
    // fall through to the plain reading
  }
  return text
    .trim()
    .replace(/^www\./, "")
    .split("/")[0];
}

// Keyword research's host of an address, used for every domain comparison
// there: a leading "sc-domain:" (any case) dropped, "https://" assumed,
// lowercased, without "www."; "" when empty or unparseable.
export function host_of(address: string): string {
  const text = address.trim().replace(/^sc-domain:/i, "");
  if (!text) return "";
  try {
    const host = new URL(text.includes("://") ? text : `https://${text}`).hostname.toLowerCase();
    return host.replace(/^www\./, "");
  } catch {
    return "";
  }
}

// The expired-domain list's domain text: trimmed, lowercased, without a
// leading "http://" or "https://" and "www.", up to the first "/".
export function normalize_domain(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/^https?:\/\//, "")
    .replace(/^www\./, "")
    .split("/")[0];
}

// ---- Tokens

const POLISH_LETTERS = "ąćęłńóśźż";

// Lowercase token set over a-z, 0-9, the Polish letters and blanks (every
// other character becomes a blank), tokens longer than `longerThan`
// characters: keyword grouping (2), topic overlap and the page token sets of
// the cluster lab (3).
export function word_token_set(text: string, longerThan: number): Set<string> {
  const kept = [...text.toLowerCase()].map((c) => (/[a-z0-9 ]/.test(c) || POLISH_LETTERS.includes(c) ? c : " ")).join("");
  return new Set(kept.split(/\s+/).filter((t) => t.length > longerThan));
}

// A whitespace token with every character removed but a-z, 0-9, the Polish
// letters and "-" (competitor entities and benchmark terms).
export function term_of(token: string): string {
  return [...token.toLowerCase()].filter((c) => /[a-z0-9-]/.test(c) || POLISH_LETTERS.includes(c)).join("");
}

// The expired-domain target's tokens: the target without its last
// dot-extension, split at every run of characters other than a-z and 0-9,
// tokens of 4 or more characters.
export function target_tokens(target: string): string[] {
  const dot = target.lastIndexOf(".");
  const stem = dot >= 0 ? target.slice(0, dot) : target;
  return stem.split(/[^a-z0-9]+/).filter((t) => t.length >= 4);
}

// The query family's tokens: the lowercased query split at every run of
// characters that are neither letters, digits nor "-".
export function family_tokens(query: string): string[] {
  return query
    .toLowerCase()
    .split(/[^\p{L}\p{N}-]+/u)
    .filter((t) => t !== "");
}

// Text for the page-match test: decomposed, without combining marks
// (U+0300 to U+036F), lowercased.
export function folded(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();
}
