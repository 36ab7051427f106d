#include "records/tool_results.hpp"

#include <limits>

namespace pellark {

HelpCenterCacheEntry help_center_cache_entry(JsonValue content, std::int64_t fetched_at, std::int64_t now) {
  HelpCenterCacheEntry entry;
  entry.content = std::move(content);
  entry.fetchedAt = fetched_at;
  if (__builtin_add_overflow(fetched_at, HELP_CENTER_CACHE_SECONDS, &entry.expiresAt))
    entry.expiresAt = std::numeric_limits<std::int64_t>::max();
  entry.isFresh = fetched_at > 0 && now < entry.expiresAt;
  return entry;
}

}  // namespace pellark
