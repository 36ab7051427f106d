// The command surface: every command the page can call, with its argument
// keys in decoding order, its mode and its implementation.
#include "app/command.hpp"
#include "app/crawl_answers.hpp"
#include "app/crawl_fields.hpp"
#include "app/export.hpp"
#include "app/gateway.hpp"
#include "app/help_center.hpp"
#include "app/project_deletion.hpp"
#include "app/settings.hpp"
#include "app/tool_commands.hpp"
#include "crawl/crawl_loop.hpp"
#include "crawl/crawl_settings.hpp"
#include "crawl/indexer_access.hpp"
#include "crawl/inspection.hpp"
#include "crawl/pac.hpp"
#include "jobs/crawl_jobs.hpp"
#include "jobs/retest.hpp"
#include "jobs/retest_finalize.hpp"
#include "lib/text.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "store/crawl_store.hpp"
#include "store/db.hpp"
#include "store/findings.hpp"
#include "store/project_tables.hpp"
#include "store/recommendations.hpp"
#include "store/requirements.hpp"
#include "store/row_index.hpp"
#include "store/row_links.hpp"
#include "tools/auth_profiles.hpp"
#include "tools/browser_session.hpp"
#include "tools/local_lighthouse.hpp"
#include "tools/local_monitors.hpp"
#include "tools/proxy_health.hpp"
#include "tools/rank_trackers.hpp"

namespace pellark {

namespace {

using Db = LocalDb&;
using App = const AppHandle&;
using Text = std::string;
using Integer = std::int64_t;
using Count = std::uint64_t;
using Flag = bool;
using Any = JsonValue;
template <typename T>
using Opt = std::optional<T>;

// Every Now entry runs on the dispatcher's one-thread pool in arrival order, so a slow Now command
// holds back each Now call queued behind it. Each Task entry starts a thread of its own and may
// run beside the others; it is ordered against other calls only where in_turns gives it a turn
// key.
constexpr CommandMode Now = CommandMode::kNow;
constexpr CommandMode Task = CommandMode::kTask;

// A project's login profiles and its deletion: each call that reads or
// changes a profile's keychain item and row takes effect after every such
// call of the same project that arrived before it, as the "now" lane would
// order them, while it waits on the keychain on a task of its own.
std::optional<std::string> project_turn(std::optional<std::string> project_id) {
  // When there is no decodable projectId there is no turn key, and the dispatcher then runs the
  // call at once, ordered against nothing.
  if (!project_id) return std::nullopt;
  // The key is trimmed, so " p1" and "p1" fall into the same turn and their calls still run in
  // arrival order.
  return std::string(trim(*project_id));
}
// Turn key for the commands whose projectId is a top-level argument: delete_project_data,
// load_auth_profile and delete_auth_profile. The dispatcher calls it on the dispatching thread as
// the call arrives, before the command decodes any of its own arguments.
std::optional<std::string> turn_of_project_id(const CommandPayload& payload) {
  // A decoding failure is dropped here rather than answered. The call goes on without a turn and
  // meets the same key again when the command decodes its arguments.
  auto project_id = command_detail::decode_one<std::string>(payload, "", "projectId");
  // Moving the Result moves the decoded string out instead of copying it.
  return project_turn(project_id.ok() ? std::optional(std::move(project_id).value()) : std::nullopt);
}
// save_auth_profile carries its project inside the profile object, so its key comes from
// profile.projectId. Because project_turn trims it like the others, it shares a turn with
// load_auth_profile and delete_auth_profile calls that name the same project.
std::optional<std::string> turn_of_profile(const CommandPayload& payload) {
  // The whole profile is decoded to read this one field, and a profile that does not decode leaves
  // the call without a turn.
  auto profile = command_detail::decode_one<AuthProfileInput>(payload, "", "profile");
  // The project id is moved out of the decoded profile, which is dropped right after.
  return project_turn(profile.ok() ? std::optional(std::move(profile->projectId)) : std::nullopt);
}

// The table's order is the order in which command_reference_markdown lists the commands. A key
// list follows the implementation's parameters after the database, one key per parameter and in
// the same order: load_crawl_page takes crawlId, tab, issueFilter, query, sort, direction,
// segment, offset and limit as crawl_id through limit. If keys were reordered without the
// parameters, values would be decoded into the wrong parameters.
std::vector<CommandEntry> build_table() {
  // Names must be distinct: the Dispatcher files entries by name with emplace, which keeps the
  // first, so a later entry with the same name would never be called. An in_turns key only matters
  // on a Task entry, because post hands Now calls to the now thread before it looks at turn_key.
  // Streamed entries answer in pieces when the reply takes them and whole otherwise.
  return {
      command<&get_system_usage>("get_system_usage", Task),
      command<&load_help_center_cache>("load_help_center_cache", Now, {"cacheKey"}),
      command<&save_help_center_cache>("save_help_center_cache", Now, {"cacheKey", "content"}),
      streamed<&crawl_site>("crawl_site", Task, {"startUrl", "limit", "options", "liveProjectId"}),
      command<&retest_crawl_url>("retest_crawl_url", Task, {"projectId", "crawlId", "url"}),
      command<&finalize_crawl_retest>("finalize_crawl_retest", Now, {"projectId", "crawlId"}),
      command<&start_crawl_job>("start_crawl_job", Now, {"projectId", "startUrl", "limit", "options"}),
      command<&control_crawl_job>("control_crawl_job", Now, {"projectId", "action"}),
      command<&get_crawl_progress>("get_crawl_progress", Now, {"projectId"}),
      command<&get_live_crawl_rows>("get_live_crawl_rows", Now, {"projectId"}),
      command<&get_live_crawl_rows_since>("get_live_crawl_rows_since", Now, {"projectId", "offset"}),
      command<&get_live_crawl_page>("get_live_crawl_page", Now, {"projectId", "offset", "limit"}),
      command<&get_crawl_job>("get_crawl_job", Now, {"projectId"}),
      command<&load_export_directory>("load_export_directory", Now, {"projectId"}),
      command<&save_export_directory>("save_export_directory", Now, {"projectId", "directory"}),
      command<&load_project_export_settings>("load_project_export_settings", Now, {"projectId"}),
      command<&save_project_export_settings>("save_project_export_settings", Now,
                                             {"projectId", "saveToDirectory", "directory"}),
      command<&choose_export_directory>("choose_export_directory", Task, {"current"}),
      command<&load_project_google_properties>("load_project_google_properties", Now, {"projectId"}),
      command<&save_project_google_properties>("save_project_google_properties", Now,
                                               {"projectId", "gscProperty", "ga4Property"}),
      in_turns(command<&delete_project_data>("delete_project_data", Task, {"projectId"}), &turn_of_project_id),
      command<&list_local_lighthouse_history>("list_local_lighthouse_history", Task, {"projectId"}),
      command<&list_local_lighthouse_measurements>("list_local_lighthouse_measurements", Task,
                                                   {"projectId", "offset", "limit"}),
      command<&load_local_lighthouse_json>("load_local_lighthouse_json", Now, {"projectId", "reportId"}),
      command<&run_local_lighthouse>("run_local_lighthouse", Task, {"projectId", "url", "force", "strategy"}),
      command<&load_local_lighthouse_report>("load_local_lighthouse_report", Now, {"reportId"}),
      command<&begin_export_parts>("begin_export_parts", Now),
      command<&add_export_part>("add_export_part", Now, {"partsId", "index", "content", "encoding"}),
      command<&drop_export_parts>("drop_export_parts", Now, {"partsId"}),
      command<&export_analysis_file>("export_analysis_file", Now,
                                     {"projectId", "fileName", "content", "encoding", "partsId"}),
      command<&save_export_file>("save_export_file", Task, {"fileName", "content", "encoding", "partsId"}),
      command<&inspect_indexer_access>("inspect_indexer_access", Task, {"startUrl"}),
      command<&inspect_url_html>("inspect_url_html", Task, {"url", "renderJavascript", "extractionScript"}),
      command<&capture_url_screenshot>("capture_url_screenshot", Task, {"url"}),
      command<&capture_browser_session>("capture_browser_session", Task, {"loginUrl", "actions", "rendererUrl"}),
      command<&diagnose_proxy_pool>("diagnose_proxy_pool", Task, {"projectId", "proxyUrls", "targetUrl"}),
      command<&resolve_proxy_pac>("resolve_proxy_pac", Task, {"targetUrl", "pacScript", "rendererUrl"}),
      command<&preview_url_rules>("preview_url_rules", Now, {"url", "options"}),
      command<&list_proxy_health>("list_proxy_health", Now, {"projectId"}),
      command<&clear_proxy_health>("clear_proxy_health", Now, {"projectId"}),
      in_turns(command<&save_auth_profile>("save_auth_profile", Task, {"profile"}), &turn_of_profile),
      command<&list_auth_profiles>("list_auth_profiles", Now, {"projectId"}),
      in_turns(command<&load_auth_profile>("load_auth_profile", Task, {"projectId", "name"}), &turn_of_project_id),
      in_turns(command<&delete_auth_profile>("delete_auth_profile", Task, {"projectId", "name"}), &turn_of_project_id),
      command<&save_local_seo_rule_cache>("save_local_seo_rule_cache", Now, {"payload"}),
      command<&load_local_seo_rule_cache>("load_local_seo_rule_cache", Now),
      command<&save_selected_project>("save_selected_project", Now, {"projectId"}),
      command<&load_selected_project>("load_selected_project", Now),
      command<&get_database_damage>("get_database_damage", Now),
      command<&save_extraction_schema>("save_extraction_schema", Now, {"projectId", "name", "mode", "expression"}),
      command<&list_extraction_schemas>("list_extraction_schemas", Now, {"projectId"}),
      command<&delete_extraction_schema>("delete_extraction_schema", Now, {"schemaId", "projectId"}),
      command<&save_crawl_segment>("save_crawl_segment", Now, {"projectId", "name", "field", "operator", "value"}),
      command<&list_crawl_segments>("list_crawl_segments", Now, {"projectId"}),
      command<&delete_crawl_segment>("delete_crawl_segment", Now, {"projectId", "segmentId"}),
      command<&save_crawl_config_profile>("save_crawl_config_profile", Now, {"projectId", "name", "configJson"}),
      command<&list_crawl_config_profiles>("list_crawl_config_profiles", Now, {"projectId"}),
      command<&delete_crawl_config_profile>("delete_crawl_config_profile", Now, {"projectId", "profileId"}),
      command<&save_crawl>("save_crawl", Now, {"projectId", "startUrl", "rows"}),
      streamed<&load_latest_crawl>("load_latest_crawl", Task, {"projectId"}),
      command<&list_crawls>("list_crawls", Now, {"projectId"}),
      command<&list_crawl_views>("list_crawl_views", Now, {"projectId"}),
      command<&load_crawl_page>(
          "load_crawl_page", Now,
          {"crawlId", "tab", "issueFilter", "query", "sort", "direction", "segment", "offset", "limit"}),
      command<&load_crawl_fields>("load_crawl_fields", Task, {"crawlId", "fields", "offset", "limit"}),
      command<&load_crawl_issue_groups>("load_crawl_issue_groups", Now, {"projectId", "crawlId", "urlLimit"}),
      command<&summarize_crawl_findings>("summarize_crawl_findings", Task, {"projectId", "crawlId", "previousCrawlId"}),
      command<&load_requirements_summary>("load_requirements_summary", Now, {"projectId"}),
      command<&list_recommendations>("list_recommendations", Now, {"projectId", "urlLimit"}),
      command<&set_issue_ignored>("set_issue_ignored", Now, {"projectId", "issueId", "ignored"}),
      command<&sync_analysis_findings>("sync_analysis_findings", Now, {"projectId", "findings"}),
      streamed<&load_crawl>("load_crawl", Task, {"crawlId"}),
      command<&load_incoming_links>("load_incoming_links", Task, {"crawlId", "url", "offset", "limit"}),
      command<&delete_crawl>("delete_crawl", Now, {"crawlId"}),
      command<&list_local_monitors>("list_local_monitors", Now, {"projectId"}),
      command<&create_local_monitor>("create_local_monitor", Now, {"input"}),
      command<&run_local_monitor>("run_local_monitor", Task, {"monitorId"}),
      command<&local_monitor_history>("local_monitor_history", Now, {"monitorId"}),
      command<&delete_local_monitor>("delete_local_monitor", Now, {"monitorId"}),
      command<&create_local_rank_tracker>("create_local_rank_tracker", Now,
                                          {"projectId", "keyword", "domain", "country", "language"}),
      command<&save_local_rank_snapshot>("save_local_rank_snapshot", Now, {"trackerId", "position", "rankingUrl"}),
      command<&delete_local_rank_tracker>("delete_local_rank_tracker", Now, {"trackerId"}),
      command<&list_local_rank_trackers>("list_local_rank_trackers", Now, {"projectId", "dueOnly"}),
      command<&gateway_notifications>("gateway_notifications", Task, {"after"}),
  };
}

}  // namespace

// The table is built once, on the first call, through a function-local static whose initialization
// C++ makes thread-safe. The Dispatcher keeps pointers to these entries, so the vector must
// outlive every dispatcher built over it, and static storage keeps it alive until exit.
const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = build_table();
  return table;
}

}  // namespace pellark
