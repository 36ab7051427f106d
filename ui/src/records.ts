// The core's records as the page receives them from commands and events.
// Field names and order are the core's JSON forms; an optional value arrives
// as null. Views read the fields they need and ignore the rest. records.test.ts
// holds every record here to the core's forms (tests/data/record_forms.json).

export type Id = number;

export interface TechnicalAudit {
  hreflangIssues: string[];
  structuredDataIssues: string[];
  accessibilityIssues: string[];
  crawlLimitIssues: string[];
  htmlIssues: string[];
  ampIssues: string[];
  grammarIssues: string[];
  grammarError: string;
}

// One crawled URL.
export interface CrawlRow {
  url: string;
  status: number; // 0 when the request failed
  contentType: string;
  title: string;
  description: string;
  h1: string;
  h2: string;
  canonical: string;
  wordCount: number;
  depth: number;
  internalLinks: number;
  externalLinks: number;
  inlinks: number;
  indexability: string; // "Indexable" for an indexable page
  robots: string;
  xRobotsTag: string;
  // HTML: the page text's bytes as read (decoded, UTF-8); any other type:
  // the body's bytes as sent on the wire (compressed when sent compressed).
  sizeBytes: number;
  responseTimeMs: number;
  cdnProvider: string;
  carbonEstimateGrams: number;
  finalUrl: string;
  outgoingUrls: string[];
  externalOutgoingUrls: string[];
  contentHash: string;
  contentFingerprint: string;
  hreflangCount: number;
  structuredDataCount: number;
  missingAltCount: number;
  language: string;
  securityIssues: string[];
  javascriptErrors: string[];
  audit: TechnicalAudit;
  customExtractions: Record<string, string>;
  tabs: string[];
  issues: Record<string, string[]>;
}

export interface CrawlPage {
  rows: CrawlRow[];
  total: number;
}

// One page of the stored crawl's rows that link to a URL, in crawl order.
export interface IncomingLink {
  url: string;
  status: number;
  indexability: string;
  position: number;
}

export interface IncomingLinks {
  rows: IncomingLink[];
  total: number;
}

export interface CrawlFacetIssue {
  label: string;
  count: number;
}

export interface CrawlViewFacets {
  tabCounts: Record<string, number>;
  tabIssueCounts: Record<string, number>;
  issueSummaries: Record<string, CrawlFacetIssue[]>;
  successCount: number;
  redirectCount: number;
  issueCount: number;
}

export interface CrawlFacets extends CrawlViewFacets {
  tabPositions: Record<string, number[]>;
  issuePositions: Record<string, Record<string, number[]>>; // category -> issue label -> row positions
}

export type ImpactLevel = "High" | "Medium" | "Low";

export interface StoredIssueGroup {
  id: string; // "{issueClass}::{issueType}"
  title: string;
  detail: string;
  impact: ImpactLevel;
  confidence: string;
  effort: string;
  count: number;
  urls: string[];
  priority: number;
  lifecycle: "New" | "Persistent" | "Active";
  issueClass: string;
  issueType: string;
  fixability: string;
  status: "active" | "ignored";
}

// An issue group without its URL list (`summarize_crawl_findings`): `count`
// URLs, of which the first three as the group lists them.
export type IssueGroupSummary = Omit<StoredIssueGroup, "urls"> & { firstUrls: string[] };

// A newer crawl's findings against an older one's; a finding is a (group
// id, URL) pair of a group that is not ignored. A finding on a URL the other
// crawl did not reach (a partial crawl: one with a coverage note) is
// unchecked rather than new or no longer observed, and so is a finding
// that depends on other URLs (an exact duplicate's twins) the partial crawl
// did not reach. `partial` names the partial side: "latest" is the newer
// crawl. Findings of an analysis run on one of the crawls only are not
// compared: `notCompared` counts them, `notComparedClasses` names their
// classes, and `scoreChange` (newer minus older, null when either has no
// score) leaves them out of both scores.
export interface FindingsComparison {
  added: number;
  removed: number;
  uncheckedNew: number;
  uncheckedRemoved: number;
  partial: "none" | "latest" | "previous" | "both";
  notCompared: number;
  notComparedClasses: string[];
  scoreChange: number | null;
}

// What the dashboard shows of one crawl's issue groups
// (`summarize_crawl_findings`): the groups without their URL lists, the
// site-health score (null when no URL was crawled), whether a group that is
// not ignored is critical, the distinct URLs of those groups and of the
// critical ones, and the comparison with the previous crawl asked for.
export interface CrawlFindingsSummary {
  issueGroups: IssueGroupSummary[];
  score: number | null;
  critical: boolean;
  affectedUrls: number;
  criticalUrls: number;
  change: FindingsComparison | null;
}

// Chosen fields of a run of a stored crawl's rows (`load_crawl_fields`): each
// row is the list of its values of `fields`, in that order (null where the
// row has none); `total` counts every row of the crawl.
export interface CrawlFieldRows {
  fields: string[];
  rows: unknown[][];
  total: number;
}

// An entry of `list_crawls`.
export interface CrawlSummary {
  id: Id;
  startUrl: string;
  urlCount: number;
  createdAt: string; // "YYYY-MM-DD HH:MM:SS", UTC
  issueGroups: StoredIssueGroup[];
  facets: CrawlFacets;
  // Why the crawl did not reach every URL it found (its page limit, a stop);
  // null for a complete crawl.
  coverageNote?: string | null;
}

// An entry of `list_crawl_views`.
export interface CrawlViewSummary {
  id: Id;
  startUrl: string;
  urlCount: number;
  createdAt: string;
  facets: CrawlViewFacets;
  coverageNote?: string | null; // as in CrawlSummary
}

export type CrawlJobState = "running" | "paused" | "stopped" | "completed" | "failed";

export interface CrawlJobStatus {
  jobId: string;
  projectId: string;
  startUrl: string;
  state: CrawlJobState;
  startedAt: number; // Unix seconds
  urlCount: number;
  crawlId: Id | null;
  error: string | null;
}

export interface CrawlProgress {
  discoveredCount: number;
  queuedCount: number;
  limit: number; // 0: no limit
}

// Payload of the event "crawl-job-finished".
export interface CrawlJobEvent {
  jobId: string;
  projectId: string;
  success: boolean;
  urlCount: number;
  crawlId: Id | null;
  error: string | null;
}

export interface CrawlExtractionRule {
  name: string;
  mode: "css" | "xpath" | "regex" | "javascript";
  expression: string;
}

// The crawl settings sent to `start_crawl_job`; a key left out is not set.
export interface CrawlOptions {
  userAgent?: string;
  timeout?: number;
  respectRobots?: boolean;
  renderJavascript?: boolean;
  rendererUrl?: string;
  includeRegex?: string;
  excludeRegex?: string;
  maxDepth?: number;
  removeQuery?: boolean;
  customHeaders?: Record<string, string>;
  concurrency?: number;
  proxyUrl?: string;
  pacScript?: string;
  cookies?: string;
  stripParameters?: string[];
  preserveParameters?: string[];
  stripParameterRegex?: string;
  sortQueryParameters?: boolean;
  removeEmptyParameters?: boolean;
  rewritePattern?: string;
  rewriteReplacement?: string;
  rewriteRules?: string[];
  loginUrl?: string;
  loginFields?: Record<string, string>;
  contentAreaSelector?: string;
  excludeContentSelectors?: string[];
  customExtractions?: CrawlExtractionRule[];
  customRobotsRules?: string[];
  maxPageSizeKb?: number;
  maxLinksPerPage?: number;
  maxRedirects?: number;
  languageToolEnabled?: boolean;
  languageToolUrl?: string;
  languageToolLanguage?: string;
  languageToolMaxChars?: number;
}

export interface CrawlSegment {
  id: Id;
  projectId: string;
  name: string;
  field: string;
  operator: string;
  value: string;
  position: number;
}

export interface CrawlConfigProfile {
  id: Id;
  projectId: string;
  name: string;
  configJson: string;
  updatedAt: string;
}

export interface AuthProfileSummary {
  name: string;
  loginUrl: string;
  updatedAt: string;
}

export interface AuthProfileInput {
  projectId: string;
  name: string;
  loginUrl: string;
  loginFields: Record<string, string>;
  cookies: string;
}

export interface CapturedBrowserSession {
  finalUrl: string;
  cookieHeader: string;
  cookieCount: number;
  screenshotDataUrl: string;
}

export interface ProxyDiagnostic {
  proxy: string;
  reachable: boolean;
  status: number;
  latencyMs: number;
  error: string;
}

export interface ProxyHealth {
  proxy: string;
  attempts: number;
  successes: number;
  successRate: number;
  averageLatencyMs: number;
  lastStatus: number;
  lastError: string;
  updatedAt: string;
}

export interface PacResolution {
  raw: string;
  proxies: string[];
  allowsDirect: boolean;
}

export interface RedirectHop {
  url: string;
  status: number;
  location: string;
}

export interface HtmlInspection {
  sourceHtml: string;
  renderedHtml: string;
  finalUrl: string;
  redirectChain: RedirectHop[];
  extractionResult: unknown;
  // Why the extraction script gave no answer (it threw, or never ran); empty
  // when it ran.
  extractionError?: string;
}

export interface IndexerAccess {
  robotsUrl: string;
  robotsStatus: number;
  sitemaps: string[];
  botAccess: Record<string, boolean>;
  indexnowHint: boolean;
}

export interface StoredRecommendation {
  id: Id;
  crawlId: Id;
  sourceIssueId: string;
  issueClass: string;
  issueType: string;
  title: string;
  action: string;
  rationale: string;
  affectedCount: number;
  urls: string[];
  priority: number;
  status: string;
  createdAt: string;
}

export interface RequirementFindingInput {
  source: string;
  name: string;
  severity: string;
  fix: string;
  urls: string[];
  confidence?: string;
  effort?: string;
  fixability?: string;
}

export interface RequirementSummary {
  urlCount: number;
  results: { name: string; urls: string[] }[];
}

export interface ProjectGoogleProperties {
  gscProperty: string;
  ga4Property: string;
}

export interface ProjectExportSettings {
  saveToDirectory: boolean;
  directory: string;
}

export interface SystemUsageSnapshot {
  processCpuPercent: number;
  processMemoryBytes: number;
  systemMemoryUsedBytes: number;
  systemMemoryTotalBytes: number;
  localDatabaseBytes: number;
  appDataBytes: number;
  diskAvailableBytes: number;
  diskTotalBytes: number;
  logicalCpuCount: number;
}

export interface HelpCenterCacheEntry {
  content: unknown;
  fetchedAt: number;
  expiresAt: number;
  isFresh: boolean;
}

// One entry of the notifications feed (the gateway's snake_case keys).
export interface Notification {
  id: string;
  title: string;
  body: string;
  published_at: string;
  expires_at: string;
  version: number | null;
  category: string | null;
  blocks: unknown[];
}

export interface Notifications {
  items: Notification[];
  next_cursor: string;
}

// A project extraction schema as the core keeps it (`list_extraction_schemas`;
// the page works with the gateway's, api/extraction_schemas.ts).
export interface ExtractionSchema {
  id: Id;
  projectId: string;
  name: string;
  mode: CrawlExtractionRule["mode"];
  expression: string;
  updatedAt: string;
}

// A local monitor, its input and the snapshots its checks store (api/monitors.ts).
export interface LocalMonitorSnapshot {
  id: number;
  status: number;
  responseMs: number;
  contentHash: string;
  noindex: boolean;
  error: string; // "" when the check succeeded
  createdAt: string; // stored UTC text
  changed: boolean;
}

export interface LocalMonitor {
  id: number;
  projectId: string;
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
  enabled: boolean;
  createdAt: string;
  latest: LocalMonitorSnapshot | null;
}

export interface LocalMonitorInput {
  projectId: string;
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
}

// A keyword rank tracker with its latest position (api/rank_trackers.ts).
export interface LocalRankTracker {
  id: number;
  projectId: string;
  keyword: string;
  domain: string;
  country: string;
  language: string;
  enabled: boolean;
  createdAt: string;
  position: number | null;
  previousPosition: number | null;
  rankingUrl: string | null;
  checkedAt: string | null; // stored UTC text
}
