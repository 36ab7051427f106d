/*
 * Loads and saves the help centre's cached payloads in the help_center_cache table through
 * LocalDb. Loading reads one row while holding the lock, then parses and dates it after the lock
 * is released. Saving serializes the object and upserts it with the current time. Both take their
 * timestamps from unix_timestamp_seconds.
 */
#include "app/help_center.hpp"

#include <chrono>

#include "lib/text.hpp"

namespace pellark {

Result<std::int64_t> unix_timestamp_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A negative count means the clock is set before 1970. Refusing it keeps the fetched_at values
  // that save writes non-negative.
  if (since_epoch.count() < 0) return Error{"The system clock is set before 1970"};
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

Result<std::optional<HelpCenterCacheEntry>> load_help_center_cache(LocalDb& db, const std::string& cache_key) {
  struct Stored {
    std::string payload;
    std::int64_t fetched_at;
  };
  std::optional<Stored> stored;
  {
    // The inner block releases the connection lock before the JSON is parsed.
    TRY_ASSIGN(auto conn, db.lock());
    TRY_ASSIGN(stored, conn->query_optional(
                           "SELECT payload_json,fetched_at FROM help_center_cache WHERE cache_key=?1",
                           [](const sql::Row& row) -> Result<Stored> {
                             TRY_ASSIGN(std::string payload, row.get<std::string>(0));
                             TRY_ASSIGN(std::int64_t fetched_at, row.get<std::int64_t>(1));
                             return Stored{std::move(payload), fetched_at};
                           },
                           cache_key));
  }
  if (!stored) return std::optional<HelpCenterCacheEntry>();
  auto content = parse_json(stored->payload);
  // A stored payload that no longer parses is treated as a miss, not as an error.
  if (!content.ok()) return std::optional<HelpCenterCacheEntry>();
  TRY_ASSIGN(std::int64_t now, unix_timestamp_seconds());
  // Expiry and freshness come from help_center_cache_entry, given the stored time and the current
  // time.
  return std::optional<HelpCenterCacheEntry>(
      help_center_cache_entry(std::move(content).value(), stored->fetched_at, now));
}

Status save_help_center_cache(LocalDb& db, const std::string& cache_key, const JsonValue& content) {
  if (is_blank(cache_key) || !content.is_object()) return Error{"Invalid Help Center cache entry"};
  std::string payload = to_json_text(content);
  TRY_ASSIGN(std::int64_t now, unix_timestamp_seconds());
  TRY_ASSIGN(auto conn, db.lock());
  // The upsert keeps one row per key. Saving again replaces both the payload and the time, so the
  // entry's age starts over.
  TRY(conn->execute(
      "INSERT INTO help_center_cache(cache_key,payload_json,fetched_at) VALUES(?1,?2,?3) "
      "ON CONFLICT(cache_key) DO UPDATE SET payload_json=excluded.payload_json,fetched_at=excluded.fetched_at",
      cache_key, payload, now));
  return ok_status();
}

}  // namespace pellark
