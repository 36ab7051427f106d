// The help centre's offline copy: the last payload the page fetched, kept in
// help_center_cache per cache key with the time it was saved, and answered
// with its expiry (seven days later) and whether it is still fresh. The core
// never fetches help content and never deletes rows.
// Thread-safety: both commands lock LocalDb only around their one statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.hpp"
#include "lib/result.hpp"
#include "records/tool_results.hpp"
#include "store/db.hpp"

namespace pellark {

// Now, in whole seconds since the Unix epoch; fails when the clock is set
// before the epoch.
Result<std::int64_t> unix_timestamp_seconds();

// The entry for the key exactly as sent (stale ones too), or none when there
// is no row or its payload is not valid JSON.
Result<std::optional<HelpCenterCacheEntry>> load_help_center_cache(LocalDb& db, const std::string& cache_key);
// Stores `content` (a JSON object, written compactly with sorted keys) under
// the key exactly as sent, stamped with the current time; a blank key or any
// other kind of content fails with "Invalid Help Center cache entry".
Status save_help_center_cache(LocalDb& db, const std::string& cache_key, const JsonValue& content);

}  // namespace pellark
