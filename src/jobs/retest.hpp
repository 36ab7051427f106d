// The single-URL retest: fetches one URL of a stored crawl again, builds its
// row again through the crawl's own row builder (with the crawl's options
// when the project's recorded job stored the crawl, else the defaults),
// classifies it and writes it back over the stored row, so an unchanged page
// gives back the row it had. The crawl's issue groups are rebuilt later, by
// finalize_crawl_retest.
//
// Thread-safety: the shared connection is locked only around the retest's
// own statements, never while the page loads, so other commands use the
// database meanwhile. Blocks on the network: run it on a worker thread.
// Two retests of one crawl may run at once; of two of the same URL the
// later write wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "crawl/inspection.hpp"
#include "crawl/page_row.hpp"
#include "lib/result.hpp"
#include "records/crawl_row.hpp"
#include "store/db.hpp"

namespace pellark {

inline constexpr std::chrono::seconds RETEST_LIMIT{12};
inline constexpr const char* RETEST_TIMEOUT_TEXT = "Fresh URL check timed out after 12 seconds";

// The row `fetch` gives, built as the crawl builds it (without rendering),
// keeping of the stored row what the whole crawl or its renderer found: the
// URL, depth, inlinks, response time, JavaScript errors and custom
// extractions; a row the redirect limit stopped stays stopped there.
// Classified; duplicate marks are the caller's.
CrawlRow rebuild_retested_row(const CrawlRow& stored, PageFetch& fetch, PageRowSettings settings);

// The retest with the fetch limited to `limit` overall (the command: 12
// seconds); past it the retest fails with RETEST_TIMEOUT_TEXT.
Result<CrawlRow> retest_crawl_url_with(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                       const std::string& url, std::chrono::milliseconds limit);

// Command.
Result<CrawlRow> retest_crawl_url(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                  const std::string& url);

}  // namespace pellark
