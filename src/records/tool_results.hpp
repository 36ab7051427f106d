// What the page tools, network tools, monitors, rank trackers and settings
// commands reply with. Written only.
#pragma once

#include <cstdint>

#include "records/crawl_row.hpp"
#include "records/record.hpp"

namespace pellark {

// ------------------------------------------------------------ page tools

#define PELLARK_HTML_INSPECTION_FIELDS(F)             \
  F(Text, sourceHtml, kRequired)                      \
  F(Text, renderedHtml, kRequired)                    \
  F(Text, finalUrl, kRequired)                        \
  F(List<Rec<RedirectHop>>, redirectChain, kRequired) \
  F(Any, extractionResult, kRequired)                 \
  F(Text, extractionError, kDefault)
// Every record here is declared from a field-list macro of F(type, name, presence) entries, and
// the same macro is handed to PELLARK_RECORD_DEFINE in tool_results.cpp. A field added to or
// removed from a list is therefore picked up by both the declaration and the codec. In this list
// extractionError is the one kDefault field, and every other field is kRequired.
PELLARK_RECORD(HtmlInspection, html_inspection, PELLARK_HTML_INSPECTION_FIELDS)

#define PELLARK_INDEXER_ACCESS_FIELDS(F) \
  F(Text, robotsUrl, kRequired)          \
  F(U16, robotsStatus, kRequired)        \
  F(List<Text>, sitemaps, kRequired)     \
  F(Map<Flag>, botAccess, kRequired)     \
  F(Flag, indexnowHint, kRequired)
PELLARK_RECORD(IndexerAccess, indexer_access, PELLARK_INDEXER_ACCESS_FIELDS)

// --------------------------------------------------------- network tools

#define PELLARK_PAC_RESOLUTION_FIELDS(F) \
  F(Text, raw, kRequired)                \
  F(List<Text>, proxies, kRequired)      \
  F(Flag, allowsDirect, kRequired)
PELLARK_RECORD(PacResolution, pac_resolution, PELLARK_PAC_RESOLUTION_FIELDS)

#define PELLARK_CAPTURED_BROWSER_SESSION_FIELDS(F) \
  F(Text, finalUrl, kRequired)                     \
  F(Text, cookieHeader, kRequired)                 \
  F(Usize, cookieCount, kRequired)                 \
  F(Text, screenshotDataUrl, kRequired)
PELLARK_RECORD(CapturedBrowserSession, captured_browser_session, PELLARK_CAPTURED_BROWSER_SESSION_FIELDS)

// `proxy` is the proxy's label (scheme, host, port), never its credentials.
#define PELLARK_PROXY_DIAGNOSTIC_FIELDS(F) \
  F(Text, proxy, kRequired)                \
  F(Flag, reachable, kRequired)            \
  F(U16, status, kRequired)                \
  F(U128, latencyMs, kRequired)            \
  F(Text, error, kRequired)
PELLARK_RECORD(ProxyDiagnostic, proxy_diagnostic, PELLARK_PROXY_DIAGNOSTIC_FIELDS)

// `proxy` is the proxy's label, never its credentials.
#define PELLARK_PROXY_HEALTH_FIELDS(F) \
  F(Text, proxy, kRequired)            \
  F(I64, attempts, kRequired)          \
  F(I64, successes, kRequired)         \
  F(F64, successRate, kRequired)       \
  F(F64, averageLatencyMs, kRequired)  \
  F(I64, lastStatus, kRequired)        \
  F(Text, lastError, kRequired)        \
  F(Text, updatedAt, kRequired)
PELLARK_RECORD(ProxyHealth, proxy_health, PELLARK_PROXY_HEALTH_FIELDS)

// ------------------------------------------------ monitors, rank trackers

#define PELLARK_LOCAL_MONITOR_SNAPSHOT_FIELDS(F) \
  F(I64, id, kRequired)                          \
  F(U16, status, kRequired)                      \
  F(I64, responseMs, kRequired)                  \
  F(Text, contentHash, kRequired)                \
  F(Flag, noindex, kRequired)                    \
  F(Text, error, kRequired)                      \
  F(Text, createdAt, kRequired)                  \
  F(Flag, changed, kRequired)
PELLARK_RECORD(LocalMonitorSnapshot, local_monitor_snapshot, PELLARK_LOCAL_MONITOR_SNAPSHOT_FIELDS)

#define PELLARK_LOCAL_MONITOR_FIELDS(F)   \
  F(I64, id, kRequired)                   \
  F(Text, projectId, kRequired)           \
  F(Text, name, kRequired)                \
  F(Text, url, kRequired)                 \
  F(U16, expectedStatus, kRequired)       \
  F(I64, intervalMinutes, kRequired)      \
  F(List<Text>, alertChannels, kRequired) \
  F(Flag, enabled, kRequired)             \
  F(Text, createdAt, kRequired)           \
  F(Optional<Rec<LocalMonitorSnapshot>>, latest, kOptional)
PELLARK_RECORD(LocalMonitor, local_monitor, PELLARK_LOCAL_MONITOR_FIELDS)

#define PELLARK_LOCAL_RANK_TRACKER_FIELDS(F)    \
  F(I64, id, kRequired)                         \
  F(Text, projectId, kRequired)                 \
  F(Text, keyword, kRequired)                   \
  F(Text, domain, kRequired)                    \
  F(Text, country, kRequired)                   \
  F(Text, language, kRequired)                  \
  F(Flag, enabled, kRequired)                   \
  F(Text, createdAt, kRequired)                 \
  F(Optional<I64>, position, kOptional)         \
  F(Optional<I64>, previousPosition, kOptional) \
  F(Optional<Text>, rankingUrl, kOptional)      \
  F(Optional<Text>, checkedAt, kOptional)
PELLARK_RECORD(LocalRankTracker, local_rank_tracker, PELLARK_LOCAL_RANK_TRACKER_FIELDS)

// ---------------------------------------------------- settings and status

// Sizes in bytes.
#define PELLARK_SYSTEM_USAGE_SNAPSHOT_FIELDS(F) \
  F(F32, processCpuPercent, kRequired)          \
  F(Usize, processMemoryBytes, kRequired)       \
  F(Usize, systemMemoryUsedBytes, kRequired)    \
  F(Usize, systemMemoryTotalBytes, kRequired)   \
  F(Usize, localDatabaseBytes, kRequired)       \
  F(Usize, appDataBytes, kRequired)             \
  F(Usize, diskAvailableBytes, kRequired)       \
  F(Usize, diskTotalBytes, kRequired)           \
  F(Usize, logicalCpuCount, kRequired)
PELLARK_RECORD(SystemUsageSnapshot, system_usage_snapshot, PELLARK_SYSTEM_USAGE_SNAPSHOT_FIELDS)

#define PELLARK_PROJECT_EXPORT_SETTINGS_FIELDS(F) \
  F(Flag, saveToDirectory, kRequired)             \
  F(Text, directory, kRequired)
PELLARK_RECORD(ProjectExportSettings, project_export_settings, PELLARK_PROJECT_EXPORT_SETTINGS_FIELDS)

#define PELLARK_PROJECT_GOOGLE_PROPERTIES_FIELDS(F) \
  F(Text, gscProperty, kRequired)                   \
  F(Text, ga4Property, kRequired)
PELLARK_RECORD(ProjectGoogleProperties, project_google_properties, PELLARK_PROJECT_GOOGLE_PROPERTIES_FIELDS)

#define PELLARK_HELP_CENTER_CACHE_ENTRY_FIELDS(F) \
  F(Any, content, kRequired)                      \
  F(I64, fetchedAt, kRequired)                    \
  F(I64, expiresAt, kRequired)                    \
  F(Flag, isFresh, kRequired)
PELLARK_RECORD(HelpCenterCacheEntry, help_center_cache_entry, PELLARK_HELP_CENTER_CACHE_ENTRY_FIELDS)

// How long a help-centre entry stays fresh, in seconds (7 days).
inline constexpr std::int64_t HELP_CENTER_CACHE_SECONDS = 604800;

// The entry for content saved at `fetched_at`, seen at `now` (both Unix
// seconds): it expires 7 days later (held at the largest signed 64-bit
// value rather than overflowing) and is fresh while `fetched_at` > 0 and
// `now` is before the expiry.
HelpCenterCacheEntry help_center_cache_entry(JsonValue content, std::int64_t fetched_at, std::int64_t now);

}  // namespace pellark
