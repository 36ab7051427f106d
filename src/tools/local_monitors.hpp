// Local monitors: rules naming one page of a project, and the snapshots of
// their checks (status, time, content hash, noindex, error) in
// `local_monitor_rules` and `local_monitor_snapshots`. The core checks only
// when asked; the page decides when a monitor is due and how to judge it.
//
// Thread-safety: every function takes the shared connection's lock itself,
// except `local_monitor_snapshot`, which runs on a connection its caller has
// locked. A check holds the lock only around its reads and its insert, never
// while it fetches, so checks run side by side with other commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/outbound.hpp"
#include "lib/result.hpp"
#include "records/project_inputs.hpp"
#include "records/tool_results.hpp"
#include "store/db.hpp"

namespace pellark {

inline constexpr int MONITOR_MAX_REDIRECTS = 10;
inline constexpr int MONITOR_TIMEOUT_SECONDS = 30;
inline constexpr std::int64_t MONITOR_HISTORY_LIMIT = 500;

// SipHash-1-3 (keys 0) of the text and a final 0xFF byte as 16 zero-padded
// lower-case hex digits; "" for an empty text.
std::string monitor_content_hash(std::string_view body);

// A body carries noindex when, ignoring ASCII case, it holds name="robots"
// (double quotes) and the word noindex anywhere.
bool has_noindex_directive(std::string_view body);

// The snapshot `offset` places before the newest (0 = newest) with `changed`
// false; nothing when there is none or the read fails.
std::optional<LocalMonitorSnapshot> local_monitor_snapshot(sql::Connection& conn, std::int64_t monitor_id,
                                                           std::int64_t offset);

// The new rule's id. The URL is stored exactly as given once it parses as an
// absolute http or https URL; the interval is at least 1.
Result<std::int64_t> create_local_monitor(LocalDb& db, const LocalMonitorInput& input);

// The project's rules, newest first, each with its newest snapshot.
Result<std::vector<LocalMonitor>> list_local_monitors(LocalDb& db, const std::string& projectId);

// Checks an enabled rule's page once and stores the snapshot. A failed
// request is a snapshot with status 0 and its error text; a destination the
// outbound check refuses (the URL itself) stores nothing. Redirects are
// followed here, at most 10, each target passing the outbound check first.
Result<LocalMonitorSnapshot> run_local_monitor(LocalDb& db, std::int64_t monitorId);
Result<LocalMonitorSnapshot> run_local_monitor_with(LocalDb& db, std::int64_t monitorId, const HostResolver& resolver);

// Up to 500 snapshots, newest first, each `changed` against the one checked
// before it.
Result<std::vector<LocalMonitorSnapshot>> local_monitor_history(LocalDb& db, std::int64_t monitorId);

// Deletes the rule and (by cascade) its snapshots; an unknown id is no error.
Status delete_local_monitor(LocalDb& db, std::int64_t monitorId);

}  // namespace pellark
