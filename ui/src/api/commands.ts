// Generated from docs/COMMANDS.md by ui/scripts/command_map.mjs; do not edit.
// A test fails when this file differs from what the script writes.
import type { Args, Results } from "./command_types";

// Every command of the core: its mode and its argument keys in decoding order.
export const COMMANDS = {
  get_system_usage: { mode: "task", keys: [] },
  load_help_center_cache: { mode: "now", keys: ["cacheKey"] },
  save_help_center_cache: { mode: "now", keys: ["cacheKey", "content"] },
  crawl_site: { mode: "task", keys: ["startUrl", "limit", "options", "liveProjectId"] },
  retest_crawl_url: { mode: "task", keys: ["projectId", "crawlId", "url"] },
  finalize_crawl_retest: { mode: "now", keys: ["projectId", "crawlId"] },
  start_crawl_job: { mode: "now", keys: ["projectId", "startUrl", "limit", "options"] },
  control_crawl_job: { mode: "now", keys: ["projectId", "action"] },
  get_crawl_progress: { mode: "now", keys: ["projectId"] },
  get_live_crawl_rows: { mode: "now", keys: ["projectId"] },
  get_live_crawl_rows_since: { mode: "now", keys: ["projectId", "offset"] },
  get_live_crawl_page: { mode: "now", keys: ["projectId", "offset", "limit"] },
  get_crawl_job: { mode: "now", keys: ["projectId"] },
  load_export_directory: { mode: "now", keys: ["projectId"] },
  save_export_directory: { mode: "now", keys: ["projectId", "directory"] },
  load_project_export_settings: { mode: "now", keys: ["projectId"] },
  save_project_export_settings: { mode: "now", keys: ["projectId", "saveToDirectory", "directory"] },
  choose_export_directory: { mode: "task", keys: ["current"] },
  load_project_google_properties: { mode: "now", keys: ["projectId"] },
  save_project_google_properties: { mode: "now", keys: ["projectId", "gscProperty", "ga4Property"] },
  delete_project_data: { mode: "task", keys: ["projectId"] },
  list_local_lighthouse_history: { mode: "task", keys: ["projectId"] },
  list_local_lighthouse_measurements: { mode: "task", keys: ["projectId", "offset", "limit"] },
  load_local_lighthouse_json: { mode: "now", keys: ["projectId", "reportId"] },
  run_local_lighthouse: { mode: "task", keys: ["projectId", "url", "force", "strategy"] },
  load_local_lighthouse_report: { mode: "now", keys: ["reportId"] },
  begin_export_parts: { mode: "now", keys: [] },
  add_export_part: { mode: "now", keys: ["partsId", "index", "content", "encoding"] },
  drop_export_parts: { mode: "now", keys: ["partsId"] },
  export_analysis_file: { mode: "now", keys: ["projectId", "fileName", "content", "encoding", "partsId"] },
  save_export_file: { mode: "task", keys: ["fileName", "content", "encoding", "partsId"] },
  inspect_indexer_access: { mode: "task", keys: ["startUrl"] },
  inspect_url_html: { mode: "task", keys: ["url", "renderJavascript", "extractionScript"] },
  capture_url_screenshot: { mode: "task", keys: ["url"] },
  capture_browser_session: { mode: "task", keys: ["loginUrl", "actions", "rendererUrl"] },
  diagnose_proxy_pool: { mode: "task", keys: ["projectId", "proxyUrls", "targetUrl"] },
  resolve_proxy_pac: { mode: "task", keys: ["targetUrl", "pacScript", "rendererUrl"] },
  preview_url_rules: { mode: "now", keys: ["url", "options"] },
  list_proxy_health: { mode: "now", keys: ["projectId"] },
  clear_proxy_health: { mode: "now", keys: ["projectId"] },
  save_auth_profile: { mode: "task", keys: ["profile"] },
  list_auth_profiles: { mode: "now", keys: ["projectId"] },
  load_auth_profile: { mode: "task", keys: ["projectId", "name"] },
  delete_auth_profile: { mode: "task", keys: ["projectId", "name"] },
  save_local_seo_rule_cache: { mode: "now", keys: ["payload"] },
  load_local_seo_rule_cache: { mode: "now", keys: [] },
  save_selected_project: { mode: "now", keys: ["projectId"] },
  load_selected_project: { mode: "now", keys: [] },
  get_database_damage: { mode: "now", keys: [] },
  save_extraction_schema: { mode: "now", keys: ["projectId", "name", "mode", "expression"] },
  list_extraction_schemas: { mode: "now", keys: ["projectId"] },
  delete_extraction_schema: { mode: "now", keys: ["schemaId", "projectId"] },
  save_crawl_segment: { mode: "now", keys: ["projectId", "name", "field", "operator", "value"] },
  list_crawl_segments: { mode: "now", keys: ["projectId"] },
  delete_crawl_segment: { mode: "now", keys: ["projectId", "segmentId"] },
  save_crawl_config_profile: { mode: "now", keys: ["projectId", "name", "configJson"] },
  list_crawl_config_profiles: { mode: "now", keys: ["projectId"] },
  delete_crawl_config_profile: { mode: "now", keys: ["projectId", "profileId"] },
  save_crawl: { mode: "now", keys: ["projectId", "startUrl", "rows"] },
  load_latest_crawl: { mode: "task", keys: ["projectId"] },
  list_crawls: { mode: "now", keys: ["projectId"] },
  list_crawl_views: { mode: "now", keys: ["projectId"] },
  load_crawl_page: { mode: "now", keys: ["crawlId", "tab", "issueFilter", "query", "sort", "direction", "segment", "offset", "limit"] },
  load_crawl_fields: { mode: "task", keys: ["crawlId", "fields", "offset", "limit"] },
  load_crawl_issue_groups: { mode: "now", keys: ["projectId", "crawlId", "urlLimit"] },
  summarize_crawl_findings: { mode: "task", keys: ["projectId", "crawlId", "previousCrawlId"] },
  load_requirements_summary: { mode: "now", keys: ["projectId"] },
  list_recommendations: { mode: "now", keys: ["projectId", "urlLimit"] },
  set_issue_ignored: { mode: "now", keys: ["projectId", "issueId", "ignored"] },
  sync_analysis_findings: { mode: "now", keys: ["projectId", "findings"] },
  load_crawl: { mode: "task", keys: ["crawlId"] },
  load_incoming_links: { mode: "task", keys: ["crawlId", "url", "offset", "limit"] },
  delete_crawl: { mode: "now", keys: ["crawlId"] },
  list_local_monitors: { mode: "now", keys: ["projectId"] },
  create_local_monitor: { mode: "now", keys: ["input"] },
  run_local_monitor: { mode: "task", keys: ["monitorId"] },
  local_monitor_history: { mode: "now", keys: ["monitorId"] },
  delete_local_monitor: { mode: "now", keys: ["monitorId"] },
  create_local_rank_tracker: { mode: "now", keys: ["projectId", "keyword", "domain", "country", "language"] },
  save_local_rank_snapshot: { mode: "now", keys: ["trackerId", "position", "rankingUrl"] },
  delete_local_rank_tracker: { mode: "now", keys: ["trackerId"] },
  list_local_rank_trackers: { mode: "now", keys: ["projectId", "dueOnly"] },
  gateway_notifications: { mode: "task", keys: ["after"] },
} as const;

export type CommandName = keyof typeof COMMANDS;

// Command name -> its arguments and its answer.
export interface Commands {
  get_system_usage: { args: Args<never, "get_system_usage">; result: Results["get_system_usage"] };
  load_help_center_cache: { args: Args<"cacheKey", "load_help_center_cache">; result: Results["load_help_center_cache"] };
  save_help_center_cache: { args: Args<"cacheKey" | "content", "save_help_center_cache">; result: Results["save_help_center_cache"] };
  crawl_site: { args: Args<"startUrl" | "limit" | "options" | "liveProjectId", "crawl_site">; result: Results["crawl_site"] };
  retest_crawl_url: { args: Args<"projectId" | "crawlId" | "url", "retest_crawl_url">; result: Results["retest_crawl_url"] };
  finalize_crawl_retest: { args: Args<"projectId" | "crawlId", "finalize_crawl_retest">; result: Results["finalize_crawl_retest"] };
  start_crawl_job: { args: Args<"projectId" | "startUrl" | "limit" | "options", "start_crawl_job">; result: Results["start_crawl_job"] };
  control_crawl_job: { args: Args<"projectId" | "action", "control_crawl_job">; result: Results["control_crawl_job"] };
  get_crawl_progress: { args: Args<"projectId", "get_crawl_progress">; result: Results["get_crawl_progress"] };
  get_live_crawl_rows: { args: Args<"projectId", "get_live_crawl_rows">; result: Results["get_live_crawl_rows"] };
  get_live_crawl_rows_since: { args: Args<"projectId" | "offset", "get_live_crawl_rows_since">; result: Results["get_live_crawl_rows_since"] };
  get_live_crawl_page: { args: Args<"projectId" | "offset" | "limit", "get_live_crawl_page">; result: Results["get_live_crawl_page"] };
  get_crawl_job: { args: Args<"projectId", "get_crawl_job">; result: Results["get_crawl_job"] };
  load_export_directory: { args: Args<"projectId", "load_export_directory">; result: Results["load_export_directory"] };
  save_export_directory: { args: Args<"projectId" | "directory", "save_export_directory">; result: Results["save_export_directory"] };
  load_project_export_settings: { args: Args<"projectId", "load_project_export_settings">; result: Results["load_project_export_settings"] };
  save_project_export_settings: { args: Args<"projectId" | "saveToDirectory" | "directory", "save_project_export_settings">; result: Results["save_project_export_settings"] };
  choose_export_directory: { args: Args<"current", "choose_export_directory">; result: Results["choose_export_directory"] };
  load_project_google_properties: { args: Args<"projectId", "load_project_google_properties">; result: Results["load_project_google_properties"] };
  save_project_google_properties: { args: Args<"projectId" | "gscProperty" | "ga4Property", "save_project_google_properties">; result: Results["save_project_google_properties"] };
  delete_project_data: { args: Args<"projectId", "delete_project_data">; result: Results["delete_project_data"] };
  list_local_lighthouse_history: { args: Args<"projectId", "list_local_lighthouse_history">; result: Results["list_local_lighthouse_history"] };
  list_local_lighthouse_measurements: { args: Args<"projectId" | "offset" | "limit", "list_local_lighthouse_measurements">; result: Results["list_local_lighthouse_measurements"] };
  load_local_lighthouse_json: { args: Args<"projectId" | "reportId", "load_local_lighthouse_json">; result: Results["load_local_lighthouse_json"] };
  run_local_lighthouse: { args: Args<"projectId" | "url" | "force" | "strategy", "run_local_lighthouse">; result: Results["run_local_lighthouse"] };
  load_local_lighthouse_report: { args: Args<"reportId", "load_local_lighthouse_report">; result: Results["load_local_lighthouse_report"] };
  begin_export_parts: { args: Args<never, "begin_export_parts">; result: Results["begin_export_parts"] };
  add_export_part: { args: Args<"partsId" | "index" | "content" | "encoding", "add_export_part">; result: Results["add_export_part"] };
  drop_export_parts: { args: Args<"partsId", "drop_export_parts">; result: Results["drop_export_parts"] };
  export_analysis_file: { args: Args<"projectId" | "fileName" | "content" | "encoding" | "partsId", "export_analysis_file">; result: Results["export_analysis_file"] };
  save_export_file: { args: Args<"fileName" | "content" | "encoding" | "partsId", "save_export_file">; result: Results["save_export_file"] };
  inspect_indexer_access: { args: Args<"startUrl", "inspect_indexer_access">; result: Results["inspect_indexer_access"] };
  inspect_url_html: { args: Args<"url" | "renderJavascript" | "extractionScript", "inspect_url_html">; result: Results["inspect_url_html"] };
  capture_url_screenshot: { args: Args<"url", "capture_url_screenshot">; result: Results["capture_url_screenshot"] };
  capture_browser_session: { args: Args<"loginUrl" | "actions" | "rendererUrl", "capture_browser_session">; result: Results["capture_browser_session"] };
  diagnose_proxy_pool: { args: Args<"projectId" | "proxyUrls" | "targetUrl", "diagnose_proxy_pool">; result: Results["diagnose_proxy_pool"] };
  resolve_proxy_pac: { args: Args<"targetUrl" | "pacScript" | "rendererUrl", "resolve_proxy_pac">; result: Results["resolve_proxy_pac"] };
  preview_url_rules: { args: Args<"url" | "options", "preview_url_rules">; result: Results["preview_url_rules"] };
  list_proxy_health: { args: Args<"projectId", "list_proxy_health">; result: Results["list_proxy_health"] };
  clear_proxy_health: { args: Args<"projectId", "clear_proxy_health">; result: Results["clear_proxy_health"] };
  save_auth_profile: { args: Args<"profile", "save_auth_profile">; result: Results["save_auth_profile"] };
  list_auth_profiles: { args: Args<"projectId", "list_auth_profiles">; result: Results["list_auth_profiles"] };
  load_auth_profile: { args: Args<"projectId" | "name", "load_auth_profile">; result: Results["load_auth_profile"] };
  delete_auth_profile: { args: Args<"projectId" | "name", "delete_auth_profile">; result: Results["delete_auth_profile"] };
  save_local_seo_rule_cache: { args: Args<"payload", "save_local_seo_rule_cache">; result: Results["save_local_seo_rule_cache"] };
  load_local_seo_rule_cache: { args: Args<never, "load_local_seo_rule_cache">; result: Results["load_local_seo_rule_cache"] };
  save_selected_project: { args: Args<"projectId", "save_selected_project">; result: Results["save_selected_project"] };
  load_selected_project: { args: Args<never, "load_selected_project">; result: Results["load_selected_project"] };
  get_database_damage: { args: Args<never, "get_database_damage">; result: Results["get_database_damage"] };
  save_extraction_schema: { args: Args<"projectId" | "name" | "mode" | "expression", "save_extraction_schema">; result: Results["save_extraction_schema"] };
  list_extraction_schemas: { args: Args<"projectId", "list_extraction_schemas">; result: Results["list_extraction_schemas"] };
  delete_extraction_schema: { args: Args<"schemaId" | "projectId", "delete_extraction_schema">; result: Results["delete_extraction_schema"] };
  save_crawl_segment: { args: Args<"projectId" | "name" | "field" | "operator" | "value", "save_crawl_segment">; result: Results["save_crawl_segment"] };
  list_crawl_segments: { args: Args<"projectId", "list_crawl_segments">; result: Results["list_crawl_segments"] };
  delete_crawl_segment: { args: Args<"projectId" | "segmentId", "delete_crawl_segment">; result: Results["delete_crawl_segment"] };
  save_crawl_config_profile: { args: Args<"projectId" | "name" | "configJson", "save_crawl_config_profile">; result: Results["save_crawl_config_profile"] };
  list_crawl_config_profiles: { args: Args<"projectId", "list_crawl_config_profiles">; result: Results["list_crawl_config_profiles"] };
  delete_crawl_config_profile: { args: Args<"projectId" | "profileId", "delete_crawl_config_profile">; result: Results["delete_crawl_config_profile"] };
  save_crawl: { args: Args<"projectId" | "startUrl" | "rows", "save_crawl">; result: Results["save_crawl"] };
  load_latest_crawl: { args: Args<"projectId", "load_latest_crawl">; result: Results["load_latest_crawl"] };
  list_crawls: { args: Args<"projectId", "list_crawls">; result: Results["list_crawls"] };
  list_crawl_views: { args: Args<"projectId", "list_crawl_views">; result: Results["list_crawl_views"] };
  load_crawl_page: { args: Args<"crawlId" | "tab" | "issueFilter" | "query" | "sort" | "direction" | "segment" | "offset" | "limit", "load_crawl_page">; result: Results["load_crawl_page"] };
  load_crawl_fields: { args: Args<"crawlId" | "fields" | "offset" | "limit", "load_crawl_fields">; result: Results["load_crawl_fields"] };
  load_crawl_issue_groups: { args: Args<"projectId" | "crawlId" | "urlLimit", "load_crawl_issue_groups">; result: Results["load_crawl_issue_groups"] };
  summarize_crawl_findings: { args: Args<"projectId" | "crawlId" | "previousCrawlId", "summarize_crawl_findings">; result: Results["summarize_crawl_findings"] };
  load_requirements_summary: { args: Args<"projectId", "load_requirements_summary">; result: Results["load_requirements_summary"] };
  list_recommendations: { args: Args<"projectId" | "urlLimit", "list_recommendations">; result: Results["list_recommendations"] };
  set_issue_ignored: { args: Args<"projectId" | "issueId" | "ignored", "set_issue_ignored">; result: Results["set_issue_ignored"] };
  sync_analysis_findings: { args: Args<"projectId" | "findings", "sync_analysis_findings">; result: Results["sync_analysis_findings"] };
  load_crawl: { args: Args<"crawlId", "load_crawl">; result: Results["load_crawl"] };
  load_incoming_links: { args: Args<"crawlId" | "url" | "offset" | "limit", "load_incoming_links">; result: Results["load_incoming_links"] };
  delete_crawl: { args: Args<"crawlId", "delete_crawl">; result: Results["delete_crawl"] };
  list_local_monitors: { args: Args<"projectId", "list_local_monitors">; result: Results["list_local_monitors"] };
  create_local_monitor: { args: Args<"input", "create_local_monitor">; result: Results["create_local_monitor"] };
  run_local_monitor: { args: Args<"monitorId", "run_local_monitor">; result: Results["run_local_monitor"] };
  local_monitor_history: { args: Args<"monitorId", "local_monitor_history">; result: Results["local_monitor_history"] };
  delete_local_monitor: { args: Args<"monitorId", "delete_local_monitor">; result: Results["delete_local_monitor"] };
  create_local_rank_tracker: { args: Args<"projectId" | "keyword" | "domain" | "country" | "language", "create_local_rank_tracker">; result: Results["create_local_rank_tracker"] };
  save_local_rank_snapshot: { args: Args<"trackerId" | "position" | "rankingUrl", "save_local_rank_snapshot">; result: Results["save_local_rank_snapshot"] };
  delete_local_rank_tracker: { args: Args<"trackerId", "delete_local_rank_tracker">; result: Results["delete_local_rank_tracker"] };
  list_local_rank_trackers: { args: Args<"projectId" | "dueOnly", "list_local_rank_trackers">; result: Results["list_local_rank_trackers"] };
  gateway_notifications: { args: Args<"after", "gateway_notifications">; result: Results["gateway_notifications"] };
}
