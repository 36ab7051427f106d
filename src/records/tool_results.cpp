/*
 * Defines the codecs of the tool-result records from their field-list macros and builds a
 * help-centre cache entry from fetched content and two Unix-second times.
 */
#include "records/tool_results.hpp"

#include <limits>

#include "records/record_define.hpp"

namespace pellark {

// The codecs of the records declared in tool_results.hpp.
PELLARK_RECORD_DEFINE(HtmlInspection, html_inspection, PELLARK_HTML_INSPECTION_FIELDS)
PELLARK_RECORD_DEFINE(IndexerAccess, indexer_access, PELLARK_INDEXER_ACCESS_FIELDS)
PELLARK_RECORD_DEFINE(PacResolution, pac_resolution, PELLARK_PAC_RESOLUTION_FIELDS)
PELLARK_RECORD_DEFINE(CapturedBrowserSession, captured_browser_session, PELLARK_CAPTURED_BROWSER_SESSION_FIELDS)
PELLARK_RECORD_DEFINE(ProxyDiagnostic, proxy_diagnostic, PELLARK_PROXY_DIAGNOSTIC_FIELDS)
PELLARK_RECORD_DEFINE(ProxyHealth, proxy_health, PELLARK_PROXY_HEALTH_FIELDS)
PELLARK_RECORD_DEFINE(LocalMonitorSnapshot, local_monitor_snapshot, PELLARK_LOCAL_MONITOR_SNAPSHOT_FIELDS)
PELLARK_RECORD_DEFINE(LocalMonitor, local_monitor, PELLARK_LOCAL_MONITOR_FIELDS)
PELLARK_RECORD_DEFINE(LocalRankTracker, local_rank_tracker, PELLARK_LOCAL_RANK_TRACKER_FIELDS)
PELLARK_RECORD_DEFINE(SystemUsageSnapshot, system_usage_snapshot, PELLARK_SYSTEM_USAGE_SNAPSHOT_FIELDS)
PELLARK_RECORD_DEFINE(ProjectExportSettings, project_export_settings, PELLARK_PROJECT_EXPORT_SETTINGS_FIELDS)
PELLARK_RECORD_DEFINE(ProjectGoogleProperties, project_google_properties, PELLARK_PROJECT_GOOGLE_PROPERTIES_FIELDS)
PELLARK_RECORD_DEFINE(HelpCenterCacheEntry, help_center_cache_entry, PELLARK_HELP_CENTER_CACHE_ENTRY_FIELDS)

HelpCenterCacheEntry help_center_cache_entry(JsonValue content, std::int64_t fetched_at, std::int64_t now) {
  HelpCenterCacheEntry entry;
  entry.content = std::move(content);
  entry.fetchedAt = fetched_at;
  // __builtin_add_overflow stores the wrapped sum and reports the overflow. For example,
  // fetched_at 1000 gives expiresAt 605800, while a fetched_at within 604800 of the int64 maximum
  // is held at that maximum.
  if (__builtin_add_overflow(fetched_at, HELP_CENTER_CACHE_SECONDS, &entry.expiresAt))
    entry.expiresAt = std::numeric_limits<std::int64_t>::max();
  // A fetched_at of 0 or less is never fresh, whatever now is. With fetched_at 1000, now 605799 is
  // fresh and now 605800 is not.
  entry.isFresh = fetched_at > 0 && now < entry.expiresAt;
  return entry;
}

}  // namespace pellark
