// The crawler-access check: reads a site's robots.txt once and tells, for
// seven search-engine and AI crawlers, whether it shuts each out of the whole
// site; also the sitemaps it declares and whether it mentions IndexNow.
//
// Thread-safety: each call builds its own HTTP client and shares nothing.
// Calls block on the network: run them on a worker thread.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "crawl/inspection.hpp"
#include "lib/result.hpp"
#include "records/tool_results.hpp"

namespace pellark {

// The robots.txt tokens of the crawlers checked, in evaluation order.
inline constexpr std::array<std::string_view, 7> INDEXER_CRAWLERS = {
    "Googlebot", "Bingbot", "OAI-SearchBot", "GPTBot", "ClaudeBot", "PerplexityBot", "Google-Extended"};

// Redirects the robots.txt request follows.
inline constexpr std::size_t ROBOTS_MAX_REDIRECTS = 10;
inline constexpr std::chrono::seconds ROBOTS_REQUEST_TIMEOUT{30};

// Evaluates a robots.txt body (whatever status it came with).
IndexerAccess evaluate_indexer_access(std::string robots_url, std::uint16_t status, std::string_view body);

// Reads "{scheme}://{host}/robots.txt" of `start_url` (never its port).
// Failures: "Invalid project URL", "URL has no host", the outbound check's
// text, the HTTP client's text (time-out included), "Too many redirects".
Result<IndexerAccess> check_indexer_access(const std::string& start_url, const FetchLimits& limits);

// Command: the standard 30-second limit on the robots.txt request.
Result<IndexerAccess> inspect_indexer_access(const std::string& start_url);

}  // namespace pellark
