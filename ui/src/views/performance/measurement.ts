// One audit as the view reads it: the measurement record parsed from a stored
// or fresh audit result (a slim history entry has no audit details), the
// ratings of its figures and their display texts. Audit titles and
// descriptions come from the audited pages' tools and stay plain text.

import { finite, record, str } from "../../lib/read";

export type Strategy = "mobile" | "desktop";
export type Rating = "good" | "needs" | "poor" | "none";
export type MetricKey = "performance" | "lcp" | "cls" | "fcp" | "tbt" | "speedIndex";

export interface Insight {
  id: string;
  title: string;
  description: string;
  score: number;
  displayValue: string;
  savingsMs: number | null;
}

export interface Measurement {
  reportId: number;
  url: string;
  strategy: string;
  runAt: string;
  performance: number;
  lcp: number | null;
  cls: number | null;
  fcp: number | null;
  tbt: number | null;
  speedIndex: number | null;
  bytes: number | null;
  lighthouseVersion: string;
  browserVersion: string;
  environmentKey: string;
  insights: Insight[];
}

export const NO_SCORE = "Report has no valid performance score";

type Obj = Record<string, unknown>;

const METRIC_AUDITS: [Exclude<MetricKey, "performance"> | "bytes", string][] = [
  ["lcp", "largest-contentful-paint"],
  ["cls", "cumulative-layout-shift"],
  ["fcp", "first-contentful-paint"],
  ["tbt", "total-blocking-time"],
  ["speedIndex", "speed-index"],
  ["bytes", "total-byte-weight"],
];

// The metric audits themselves are never insights.
const NOT_INSIGHTS = new Set([
  "first-contentful-paint",
  "largest-contentful-paint",
  "cumulative-layout-shift",
  "total-blocking-time",
  "speed-index",
  "interactive",
  "max-potential-fid",
  "interaction-to-next-paint",
]);
const QUIET_MODES = new Set(["notApplicable", "informative", "manual"]);

// "[Learn more](https://…)" → "Learn more".
export const strip_markdown_links = (value: string): string => value.replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");

// The report inside a result: its `lighthouseResult`, else the value itself.
export function report_of(result: unknown): Obj | null {
  const outer = record(result);
  if (!outer) return null;
  return "lighthouseResult" in outer ? record(outer.lighthouseResult) : outer;
}

function insights_of(audits: Obj): Insight[] {
  const list: Insight[] = [];
  for (const [id, value] of Object.entries(audits)) {
    const audit = record(value);
    if (!audit || NOT_INSIGHTS.has(id)) continue;
    const score = finite(audit.score, null);
    const title = str(audit.title);
    if (score === null || score >= 0.9 || !title || QUIET_MODES.has(str(audit.scoreDisplayMode))) continue;
    const details = record(audit.details);
    const savings = finite(details?.overallSavingsMs, null) ?? finite(record(audit.metricSavings)?.LCP, null);
    list.push({
      id,
      title: strip_markdown_links(title),
      description: strip_markdown_links(str(audit.description)),
      score,
      displayValue: str(audit.displayValue),
      savingsMs: savings,
    });
  }
  return list.sort((a, b) => a.score - b.score);
}

export interface ParseOptions {
  url?: string;
  strategy?: string;
  reportId?: number;
  generatedAt?: string;
  now?: () => Date;
}

// A stored time "YYYY-MM-DD HH:MM:SS" (UTC) as an ISO text; others as given.
const iso_of = (stored: string): string => (/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(stored) ? `${stored.replace(" ", "T")}Z` : stored);

// Throws NO_SCORE for a report without a finite performance score.
export function parse_measurement(result: unknown, options: ParseOptions = {}): Measurement {
  const report = report_of(result) ?? {};
  const outer = record(result) ?? {};
  const categories = record(report.categories);
  const score = finite(record(categories?.performance)?.score, null);
  if (score === null) throw new Error(NO_SCORE);
  const audits = record(report.audits) ?? {};
  const numeric = (id: string) => finite(record(audits[id])?.numericValue, null);
  const settings = record(report.configSettings) ?? {};
  const environment = record(report.environment) ?? {};
  const version = str(report.lighthouseVersion) || "unknown";
  const agent = str(environment.hostUserAgent) || str(report.userAgent);
  const formFactor = str(settings.formFactor);
  const generatedAt = options.generatedAt ?? str(outer.generatedAt);
  const measured: Measurement = {
    reportId: options.reportId ?? finite(outer.reportId, 0),
    url: options.url || str(report.finalDisplayedUrl) || str(report.finalUrl) || str(report.requestedUrl),
    strategy: options.strategy || formFactor || "mobile",
    runAt: str(report.fetchTime) || (generatedAt ? iso_of(generatedAt) : "") || (options.now?.() ?? new Date()).toISOString(),
    performance: Math.round(score * 100),
    lcp: null,
    cls: null,
    fcp: null,
    tbt: null,
    speedIndex: null,
    bytes: null,
    lighthouseVersion: version,
    browserVersion: agent || "unknown",
    environmentKey: JSON.stringify([
      str(report.lighthouseVersion),
      agent,
      formFactor,
      settings.throttlingMethod ?? null,
      settings.throttling ?? null,
      settings.screenEmulation ?? null,
    ]),
    insights: insights_of(audits),
  };
  for (const [key, id] of METRIC_AUDITS) measured[key] = numeric(id);
  return measured;
}

// A history entry as a record; null when it cannot be read.
export function parse_history_entry(entry: unknown): Measurement | null {
  const e = record(entry);
  if (!e) return null;
  try {
    return parse_measurement(e.lighthouseResult, {
      reportId: finite(e.reportId, 0),
      url: str(e.url),
      strategy: str(e.strategy),
      generatedAt: str(e.generatedAt),
    });
  } catch {
    return null;
  }
}

// ---- Ratings

export const RATING_LABEL: Record<Rating, string> = { good: "Good", needs: "Needs improvement", poor: "Poor", none: "No data" };

// Good up to the first bound, needs improvement up to the second.
export const BOUNDS: Record<Exclude<MetricKey, "performance">, [number, number]> = {
  lcp: [2500, 4000],
  cls: [0.1, 0.25],
  tbt: [200, 600],
  fcp: [1800, 3000],
  speedIndex: [3400, 5800],
};

export function rate(metric: MetricKey, value: number | null | undefined): Rating {
  if (value === null || value === undefined || !Number.isFinite(value)) return "none";
  if (metric === "performance") return value >= 90 ? "good" : value >= 50 ? "needs" : "poor";
  const [good, needs] = BOUNDS[metric];
  return value <= good ? "good" : value <= needs ? "needs" : "poor";
}

// Core Web Vitals (lab) of a record: LCP and CLS only.
export function rate_vitals(record: Pick<Measurement, "lcp" | "cls">): Rating {
  if (record.lcp === null || record.cls === null) return "none";
  const both = [rate("lcp", record.lcp), rate("cls", record.cls)];
  return both.includes("poor") ? "poor" : both.includes("needs") ? "needs" : "good";
}

export function format_metric(metric: MetricKey, value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  switch (metric) {
    case "performance":
      return String(Math.round(value));
    case "cls":
      return value.toFixed(2);
    case "tbt":
      return `${Math.round(value)} ms`;
    default:
      return `${(value / 1000).toFixed(1)} s`;
  }
}

export const METRIC_LABEL: Record<MetricKey, string> = {
  performance: "Performance",
  lcp: "LCP",
  cls: "CLS",
  fcp: "FCP",
  tbt: "TBT",
  speedIndex: "Speed Index",
};

// The path of a URL for short labels; the text itself when unparsable.
export function path_of(url: string): string {
  try {
    const u = new URL(url);
    return `${u.pathname}${u.search}`;
  } catch {
    return url;
  }
}
