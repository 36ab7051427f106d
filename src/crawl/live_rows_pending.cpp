/*
 * Defines publish_live and update_queue with empty bodies: calls to them accept their arguments
 * and do nothing.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crawl/crawl_loop.hpp"

namespace pellark {
void publish_live(const std::optional<std::string>&, const std::vector<CrawlRowPtr>&) {}
void update_queue(const std::optional<std::string>&, std::uint64_t, std::uint64_t) {}
}  // namespace pellark
