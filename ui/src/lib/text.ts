// Small text helpers the page shares.

// "crawl" -> "Crawl": the first character upper-cased, the rest as it is.
export const capital = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);
