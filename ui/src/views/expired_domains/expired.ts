// Expired-domain candidates: reading pasted marketplace exports and the
// public list, merging them into the stored list, and scoring each candidate
// against the target site, the topic category and the custom keywords.
import { normalize_domain, target_tokens } from "../../analysis/domains";
import { finite, record, str } from "../../lib/read";
import { count_text, plural } from "../../lib/text";

export const MAX_STORED_CANDIDATES = 5000;
export const SYNC_AFTER_MS = 360 * 60_000;

// The marketplace's domain search; the domain is URL-encoded after it.
export const MARKETPLACE_SEARCH_ADDRESS = "https://www.expireddomains.net/domain-name-search/?q=";

// Standards bodies and internet organisations, research publishers,
// universities and technology news sites whose links count as authority.
export const TRUSTED_AUTHORITY_DOMAINS: readonly string[] = [
  "w3.org",
  "ietf.org",
  "icann.org",
  "iana.org",
  "internetsociety.org",
  "ieee.org",
  "acm.org",
  "nature.com",
  "springer.com",
  "arxiv.org",
  "mit.edu",
  "stanford.edu",
  "ox.ac.uk",
  "wired.com",
  "arstechnica.com",
];

export interface Category {
  key: string;
  label: string;
  terms: string[];
}

export const CATEGORIES: readonly Category[] = [
  {
    key: "internet",
    label: "Internet & Telecom",
    terms: ["internet", "network", "broadband", "telecom", "connectivity", "speed", "latency", "wireless", "wifi", "fiber", "bandwidth", "isp"],
  },
  {
    key: "hosting",
    label: "Hosting, Web & DNS",
    terms: ["hosting", "host", "server", "cloud", "domain", "dns", "web", "website", "performance", "cdn", "datacenter"],
  },
  {
    key: "technology",
    label: "Technology & Software",
    terms: ["tech", "technology", "software", "developer", "code", "digital", "data", "computer", "app", "platform", "system"],
  },
  { key: "security", label: "Cybersecurity", terms: ["security", "secure", "cyber", "privacy", "threat", "firewall", "encryption", "identity", "fraud"] },
  {
    key: "research",
    label: "Education & Research",
    terms: ["university", "college", "academy", "education", "research", "science", "institute", "laboratory", "student", "learning"],
  },
  {
    key: "analytics",
    label: "Analytics & AI",
    terms: ["analysis", "analytics", "insight", "metrics", "intelligence", "machinelearning", "benchmark", "report", "statistics"],
  },
];

const PROHIBITED = ["pharma", "pharmacy", "pills", "casino", "bet", "poker", "porn", "xxx", "adult", "malware", "ransomware", "viagra", "cialis"];
const SPAM_SENSITIVE = ["crypto", "loan", "payday", "darkmarket", "torrent", "affiliate"];
const TRADEMARKS = ["nike", "adidas", "amazon", "google", "facebook", "instagram", "microsoft", "apple", "netflix", "paypal", "tesla"];

export const EXTENSIONS = ["com", "net", "org", "io", "ai", "co", "co.uk", "de", "pl", "eu"];

export type Decision = "Buy candidate" | "Review" | "Reject" | "Hard reject";
export type Source = "public-paginated" | "import";

export interface Candidate {
  domain: string;
  bl: number;
  dp: number;
  aby: number;
  acr: number;
  status: string;
  qualityLinks: number;
  topicChanges: number;
  historyClean: boolean;
  referringDomains: string[];
  dropped?: number;
  source: Source;
  seenAt: string;
}

export interface Scored extends Candidate {
  score: number;
  decision: Decision;
  reasons: string[];
  risks: string[];
}

// ---- Reading

// "1,2K" → 1200 style figures: commas dropped, a trailing K or M multiplies.
export function parse_count(text: unknown): number {
  const t = String(text ?? "")
    .trim()
    .toUpperCase()
    .replace(/,/g, "");
  const multiplier = t.endsWith("K") ? 1000 : t.endsWith("M") ? 1_000_000 : 1;
  const lead = /^\d*\.?\d+/.exec(t);
  return Math.round((lead ? Number(lead[0]) : 0) * multiplier);
}

const DEFAULT_COLUMNS: Record<string, number> = {
  domain: 0,
  bl: 1,
  dp: 2,
  aby: 3,
  acr: 4,
  status: 5,
  quality_links: 6,
  topic_changes: 7,
  history_clean: 8,
  referring_domains: 9,
};
const HEADER_NAMES = ["domain", "dp", "bl", "aby", "acr"];

export const NO_DOMAINS_TEXT = "No valid domains found. Paste CSV/TSV with Domain, BL, DP, ABY and optional ACR columns.";

// The candidates of a pasted CSV/TSV export, in line order.
export function parse_import(text: string, now: string): Candidate[] {
  const lines = text
    .trim()
    .split("\n")
    .map((line) => line.replace(/\r$/, ""))
    .filter((line) => line !== "");
  if (!lines.length) return [];
  const first = lines[0];
  const separator = first.includes("\t") ? "\t" : first.includes(";") ? ";" : ",";
  const headerCells = first.split(separator).map((c) => c.trim().toLowerCase());
  const hasHeader = headerCells.some((c) => HEADER_NAMES.includes(c));
  const column = (name: string) => {
    const found = hasHeader ? headerCells.indexOf(name) : -1;
    return found >= 0 ? found : DEFAULT_COLUMNS[name];
  };
  const at = Object.fromEntries(Object.keys(DEFAULT_COLUMNS).map((name) => [name, column(name)]));
  const out: Candidate[] = [];
  for (const line of hasHeader ? lines.slice(1) : lines) {
    const cells = line.split(separator);
    const cell = (name: string) => cells[at[name]] ?? "";
    const domain = normalize_domain(cell("domain"));
    if (!domain.includes(".")) continue;
    out.push({
      domain,
      bl: parse_count(cell("bl")),
      dp: parse_count(cell("dp")),
      aby: parse_count(cell("aby")),
      acr: parse_count(cell("acr")),
      status: cell("status").trim().toLowerCase(),
      qualityLinks: parse_count(cell("quality_links")),
      topicChanges: parse_count(cell("topic_changes")),
      historyClean: ["1", "true", "yes", "clean"].includes(cell("history_clean").trim().toLowerCase()),
      referringDomains: cell("referring_domains")
        .split("|")
        .map(normalize_domain)
        .filter((d) => d !== ""),
      source: "import",
      seenAt: now,
    });
  }
  return out;
}

// A candidate of the public list (or of storage) in the list's shape.
export function candidate_of(raw: unknown, source: Source, seenAt: string): Candidate | null {
  const r = record(raw);
  if (!r) return null;
  const domain = normalize_domain(str(r.domain));
  if (!domain.includes(".")) return null;
  const dropped = finite(r.dropped);
  return {
    domain,
    bl: finite(r.bl, 0),
    dp: finite(r.dp, 0),
    aby: finite(r.aby, 0),
    acr: finite(r.acr, 0),
    status: str(r.status),
    qualityLinks: finite(r.qualityLinks, 0),
    topicChanges: finite(r.topicChanges, 0),
    historyClean: r.historyClean === true,
    referringDomains: Array.isArray(r.referringDomains) ? r.referringDomains.filter((d): d is string => typeof d === "string") : [],
    ...(dropped === undefined ? {} : { dropped }),
    source,
    seenAt,
  };
}

// The stored list: anything unreadable reads as empty.
export function stored_candidates(raw: unknown): Candidate[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((r) => {
    const c = candidate_of(r, record(r)?.source === "import" ? "import" : "public-paginated", str(record(r)?.seenAt));
    return c ? [c] : [];
  });
}

// One candidate per domain: the last one read wins at the place where the
// domain first appeared. At most the first 5,000 are kept.
export function merge_candidates(list: Candidate[], added: Candidate[]): Candidate[] {
  return merged_candidates(list, added).kept;
}

// The merge with what it left out: `total` domains before the cap.
export function merged_candidates(list: Candidate[], added: Candidate[]): { kept: Candidate[]; total: number } {
  const byDomain = new Map<string, Candidate>();
  for (const c of [...list, ...added]) byDomain.set(c.domain, c);
  const all = [...byDomain.values()];
  return { kept: all.slice(0, MAX_STORED_CANDIDATES), total: all.length };
}

// Said when a merge reached the cap, else "".
export function capped_text(kept: number, total: number): string {
  if (total <= kept) return "";
  const n = (v: number) => v.toLocaleString("en-US");
  return `${n(kept)} of ${n(total)} ${plural(total, "row")} imported; the list holds at most ${n(MAX_STORED_CANDIDATES)}.`;
}

// ---- Scoring

export interface ScoringContext {
  target: string;
  category: string;
  keywords: string;
}

export function keyword_list(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[,;\n]/)
    .map((k) => k.trim())
    .filter((k) => k !== "");
}

function is_authority(domain: string): boolean {
  if (/\.(edu|gov)$/.test(domain) || /\.ac\.[a-z]{2}$/.test(domain)) return true;
  return TRUSTED_AUTHORITY_DOMAINS.some((d) => domain === d || domain.endsWith(`.${d}`));
}

const found_in = (name: string, terms: string[]) => terms.filter((t) => name.includes(t));

export function score_candidate(c: Candidate, ctx: ScoringContext): Scored {
  const name = c.domain.replace(/\.com$/, "");
  let w = 0;
  const reasons: string[] = [];
  const risks: string[] = [];

  const category = CATEGORIES.find((k) => k.key === ctx.category);
  const topicTerms = [...(category?.terms ?? []), ...keyword_list(ctx.keywords).map((k) => k.replace(/\s+/g, ""))];
  const matches = [...new Set([...topicTerms, ...target_tokens(ctx.target)])].filter((t) => t !== "" && name.includes(t));
  const strong = matches.some((m) => topicTerms.includes(m)) || matches.length >= 2;
  const relevant = matches.length > 0;

  const authority = c.referringDomains.filter(is_authority);
  const R = Math.max(c.qualityLinks || 0, authority.length);

  if (c.dp >= 30) {
    w += Math.min(27, 12 + 13 * Math.log10(c.dp / 30 + 1));
    reasons.push(`DP ${c.dp}`);
  } else if (c.dp >= 15) {
    w += 10;
    reasons.push(`DP ${c.dp}`);
  } else if (c.dp > 0) {
    w += 5;
    risks.push(`Low DP (${c.dp}) — verify link quality`);
  } else risks.push("No referring-domain evidence");

  if (R > 0) {
    w += Math.min(25, 7 * R);
    reasons.push(`${count_text(R, "authority link")}${authority.length ? `: ${authority.slice(0, 3).join(", ")}` : ""}`);
  }

  if (c.aby && c.aby <= 2018) {
    w += c.aby <= 2010 ? 18 : 12;
    reasons.push(`Archive history since ${c.aby}`);
  } else risks.push(c.aby ? `Young archive history (${c.aby})` : "No archive year");

  if (c.acr >= 30) {
    w += Math.min(14, c.acr / 5);
    reasons.push(`ACR ${c.acr}`);
  }

  if (relevant) {
    w += strong ? 24 : 15;
    reasons.push(`${strong ? "Strong" : "Moderate"} relevance: ${matches.join(", ")}`);
  } else risks.push(`No topical match for ${ctx.target}`);

  if (name.length <= 24) w += 5;
  else risks.push("Long domain name");
  if (!name.includes("-")) w += 4;
  else risks.push("Contains hyphen");
  if (!/\d/.test(name)) w += 4;
  else risks.push("Contains numbers");

  const prohibited = found_in(name, PROHIBITED);
  const spam = found_in(name, SPAM_SENSITIVE);
  const trademarks = found_in(name, TRADEMARKS);
  if (prohibited.length) risks.push(`Prohibited history/name signal: ${prohibited.join(", ")}`);
  if (spam.length) {
    w -= 35;
    risks.push(`Spam-sensitive term: ${spam.join(", ")}`);
  }
  if (trademarks.length) risks.push(`Possible trademark: ${trademarks.join(", ")}`);
  if (c.topicChanges >= 2) risks.push(`Multiple topic changes (${c.topicChanges})`);
  if (c.dropped !== undefined && c.dropped > 3) {
    w -= 12;
    risks.push(`Dropped ${count_text(c.dropped, "time")}`);
  }
  if (c.dp > 0 && c.bl > 0 && c.dp > 3 * c.bl) {
    w -= 10;
    risks.push("DP/BL sources are strongly inconsistent");
  }

  let score = Math.min(100, Math.max(0, Math.round(w)));
  if (!relevant) score = Math.min(score, 49);

  const clean = c.historyClean || (c.topicChanges === 0 && c.dropped !== undefined && c.dropped <= 1);
  let decision: Decision;
  if (prohibited.length || trademarks.length || c.topicChanges >= 2) decision = "Hard reject";
  else if (score >= 75 && c.dp >= 30 && strong && clean) decision = "Buy candidate";
  else if (score >= 50 && relevant && (c.dp >= 15 || R > 0)) decision = "Review";
  else decision = "Reject";

  return { ...c, score, decision, reasons, risks };
}

// ---- The table

export type DecisionFilter = "all" | "buy" | "review" | "reject" | "hard";
export type ScoreFilter = "all" | "75" | "50" | "below50";

export const DECISION_OF_FILTER: Record<Exclude<DecisionFilter, "all">, Decision> = {
  buy: "Buy candidate",
  review: "Review",
  reject: "Reject",
  hard: "Hard reject",
};

export interface Filters {
  decision: DecisionFilter;
  score: ScoreFilter;
  minDp: number;
}

export const NO_FILTERS: Filters = { decision: "all", score: "all", minDp: 0 };

// The candidates of the chosen extension, scored, highest score first.
export function ranked(list: Candidate[], tld: string, ctx: ScoringContext): Scored[] {
  return list
    .filter((c) => tld === "all" || c.domain.endsWith(`.${tld}`))
    .map((c) => score_candidate(c, ctx))
    .sort((a, b) => b.score - a.score);
}

export function filtered(list: Scored[], f: Filters): Scored[] {
  return list.filter(
    (c) =>
      (f.decision === "all" || c.decision === DECISION_OF_FILTER[f.decision]) &&
      (f.score === "all" || (f.score === "75" ? c.score >= 75 : f.score === "50" ? c.score >= 50 : c.score < 50)) &&
      c.dp >= f.minDp,
  );
}

export function evidence_text(c: Scored): string {
  const items = [...c.reasons, ...c.risks].slice(0, 4);
  return items.length ? items.join(" · ") : "Insufficient evidence";
}

export function verify_address(domain: string): string {
  return `${MARKETPLACE_SEARCH_ADDRESS}${encodeURIComponent(domain)}`;
}

export function sync_due(lastSync: string | null, now: number): boolean {
  const at = lastSync ? Date.parse(lastSync) : NaN;
  return !Number.isFinite(at) || now - at > SYNC_AFTER_MS;
}

// ---- Stored settings

export const SETTING_KEYS = {
  candidates: "expired-candidates",
  target: "expired-target",
  category: "expired-category",
  keywords: "expired-keywords",
  tld: "expired-tld",
  minDp: "expired-min-dp",
  maxPages: "expired-max-pages",
  lastSync: "expired-last-sync",
} as const;

export interface ExpiredSettings {
  target: string;
  category: string;
  keywords: string;
  tld: string;
  minDp: string;
  maxPages: string;
}

export function read_settings(storage: Pick<Storage, "getItem">): ExpiredSettings & { targetStored: boolean } {
  const get = (key: string, fallback: string) => storage.getItem(key) ?? fallback;
  return {
    target: get(SETTING_KEYS.target, ""),
    targetStored: storage.getItem(SETTING_KEYS.target) !== null,
    category: get(SETTING_KEYS.category, "internet"),
    keywords: get(SETTING_KEYS.keywords, ""),
    tld: get(SETTING_KEYS.tld, "all"),
    minDp: get(SETTING_KEYS.minDp, "15"),
    maxPages: get(SETTING_KEYS.maxPages, "100"),
  };
}

// A number field's value clamped into its range; the fallback when empty.
export function clamp_field(text: string, min: number, max: number, fallback: number): number {
  const n = Math.floor(Number(text));
  if (!text.trim() || !Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, n));
}

export const SYNC_STATUS = (pages: number, count: number, reason: string) =>
  `${count_text(pages, "page")} scanned · ${count_text(count, "domain")} · stopped: ${reason}`;
