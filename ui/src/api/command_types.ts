// The types behind the generated command map (commands.ts): the type of each
// argument key, shared by every command that takes that key, and the answer
// of each command in the core's JSON forms (records.ts). A command added to
// the core appears in commands.ts when the map is regenerated; the type check
// then asks for its answer here, and for the type of any new argument key.
import type {
  AuthProfileInput,
  AuthProfileSummary,
  CapturedBrowserSession,
  CrawlConfigProfile,
  CrawlFieldRows,
  CrawlFindingsSummary,
  CrawlJobStatus,
  CrawlOptions,
  CrawlPage,
  CrawlProgress,
  CrawlRow,
  CrawlSegment,
  CrawlSummary,
  CrawlViewSummary,
  ExtractionSchema,
  HelpCenterCacheEntry,
  HtmlInspection,
  Id,
  IndexerAccess,
  Notifications,
  PacResolution,
  ProjectExportSettings,
  ProjectGoogleProperties,
  ProxyDiagnostic,
  ProxyHealth,
  IncomingLinks,
  LocalMonitor,
  LocalMonitorInput,
  LocalMonitorSnapshot,
  LocalRankTracker,
  RequirementFindingInput,
  RequirementSummary,
  StoredIssueGroup,
  StoredRecommendation,
  SystemUsageSnapshot,
} from "../records";

// An argument that may be left out (or sent as null).
type Optional<T> = T | null | undefined;

export interface ArgTypes {
  cacheKey: string;
  content: string; // an export's text (the help centre's content: CommandArgTypes)
  startUrl: string;
  limit: number;
  urlLimit: Optional<number>;
  options: Optional<CrawlOptions>;
  liveProjectId: Optional<string>;
  projectId: string;
  crawlId: Id;
  previousCrawlId: Optional<Id>;
  url: string;
  action: "pause" | "resume" | "stop";
  offset: number;
  directory: string;
  saveToDirectory: boolean;
  current: string; // "" for none
  gscProperty: string;
  ga4Property: string;
  reportId: number;
  force: boolean;
  strategy: Optional<string>;
  fileName: string;
  encoding: Optional<"base64">; // an export's content encoding: absent for text
  partsId: Optional<string>; // an export's staged parts (begin_export_parts); absent: none
  index: number;
  renderJavascript: boolean;
  extractionScript: Optional<string>;
  loginUrl: string;
  actions: unknown[];
  rendererUrl: Optional<string>;
  proxyUrls: string; // one proxy URL per line
  targetUrl: string;
  pacScript: string;
  profile: AuthProfileInput;
  name: string;
  payload: string;
  mode: string;
  expression: string;
  schemaId: Id;
  field: string;
  operator: string;
  value: string;
  segmentId: Id;
  configJson: string;
  profileId: Id;
  rows: CrawlRow[];
  tab: string;
  issueFilter: string; // "all" or an issue label
  query: string; // "" for every row
  sort: string;
  direction: string;
  segment: string; // "all" or a segment's id
  issueId: string;
  ignored: boolean;
  findings: RequirementFindingInput[];
  fields: (keyof CrawlRow)[];
  input: LocalMonitorInput;
  monitorId: Id;
  keyword: string;
  domain: string;
  country: string;
  language: string;
  trackerId: Id;
  position: number;
  rankingUrl: string;
  dueOnly: boolean;
  after: Optional<string>;
}

type Required_<K extends keyof ArgTypes> = K extends unknown ? (undefined extends ArgTypes[K] ? never : K) : never;

// Where one command reads a key otherwise than the others: the type of its
// argument for that command (the staged parts an export may name are needed
// by the calls that stage them; the help centre keeps any JSON).
export interface CommandArgTypes {
  add_export_part: { partsId: string };
  drop_export_parts: { partsId: string };
  save_help_center_cache: { content: unknown };
}

type Narrowed<C extends string> = C extends keyof CommandArgTypes ? CommandArgTypes[C] : unknown;

// The argument object of command C taking the keys K: keys whose type allows
// undefined may be left out.
export type Args<K extends keyof ArgTypes, C extends string = ""> = Omit<
  { [P in Required_<K>]: ArgTypes[P] } & { [P in Exclude<K, Required_<K>>]?: ArgTypes[P] },
  keyof Narrowed<C>
> &
  Narrowed<C>;

export interface Results {
  get_system_usage: SystemUsageSnapshot;
  load_help_center_cache: HelpCenterCacheEntry | null;
  save_help_center_cache: null;
  crawl_site: CrawlRow[];
  retest_crawl_url: CrawlRow;
  finalize_crawl_retest: null;
  start_crawl_job: string;
  control_crawl_job: CrawlJobStatus;
  get_crawl_progress: CrawlProgress;
  get_live_crawl_rows: CrawlRow[];
  get_live_crawl_rows_since: CrawlRow[];
  get_live_crawl_page: CrawlPage;
  get_crawl_job: CrawlJobStatus | null;
  load_export_directory: string;
  save_export_directory: null;
  begin_export_parts: string;
  add_export_part: number; // the bytes staged so far
  drop_export_parts: null;
  load_project_export_settings: ProjectExportSettings;
  save_project_export_settings: null;
  choose_export_directory: string | null;
  load_project_google_properties: ProjectGoogleProperties;
  save_project_google_properties: null;
  delete_project_data: null;
  list_local_lighthouse_history: unknown;
  list_local_lighthouse_measurements: unknown;
  load_local_lighthouse_json: unknown;
  run_local_lighthouse: unknown;
  load_local_lighthouse_report: string;
  export_analysis_file: string;
  save_export_file: string | null;
  inspect_indexer_access: IndexerAccess;
  inspect_url_html: HtmlInspection;
  capture_url_screenshot: string; // a data: URL of the PNG
  capture_browser_session: CapturedBrowserSession;
  diagnose_proxy_pool: ProxyDiagnostic[];
  resolve_proxy_pac: PacResolution;
  preview_url_rules: { input: string; url: string };
  list_proxy_health: ProxyHealth[];
  clear_proxy_health: null;
  save_auth_profile: null;
  list_auth_profiles: AuthProfileSummary[];
  load_auth_profile: AuthProfileInput;
  delete_auth_profile: null;
  save_local_seo_rule_cache: null;
  load_local_seo_rule_cache: string;
  save_selected_project: null;
  load_selected_project: string; // "" for none
  get_database_damage: string | null;
  save_extraction_schema: number;
  list_extraction_schemas: ExtractionSchema[];
  delete_extraction_schema: null;
  save_crawl_segment: number;
  list_crawl_segments: CrawlSegment[];
  delete_crawl_segment: null;
  save_crawl_config_profile: number;
  list_crawl_config_profiles: CrawlConfigProfile[];
  delete_crawl_config_profile: null;
  save_crawl: number;
  load_latest_crawl: CrawlRow[]; // [] without a crawl
  list_crawls: CrawlSummary[];
  list_crawl_views: CrawlViewSummary[];
  load_crawl_page: CrawlPage;
  load_incoming_links: IncomingLinks;
  load_crawl_fields: CrawlFieldRows;
  load_crawl_issue_groups: StoredIssueGroup[];
  summarize_crawl_findings: CrawlFindingsSummary;
  load_requirements_summary: RequirementSummary;
  list_recommendations: StoredRecommendation[];
  set_issue_ignored: null;
  sync_analysis_findings: null;
  load_crawl: CrawlRow[];
  delete_crawl: null;
  list_local_monitors: LocalMonitor[];
  create_local_monitor: number;
  run_local_monitor: LocalMonitorSnapshot;
  local_monitor_history: LocalMonitorSnapshot[];
  delete_local_monitor: null;
  create_local_rank_tracker: number;
  save_local_rank_snapshot: null;
  delete_local_rank_tracker: null;
  list_local_rank_trackers: LocalRankTracker[];
  gateway_notifications: Notifications;
}
