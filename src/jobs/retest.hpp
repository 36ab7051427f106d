// The single-URL retest: fetches one URL of a stored crawl again, rebuilds
// the page-derived fields of its row, classifies it again and writes it back
// over the stored row. The crawl's issue groups are rebuilt later, by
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
#include "lib/result.hpp"
#include "records/crawl_row.hpp"
#include "store/db.hpp"

namespace pellark {

inline constexpr std::chrono::seconds kRetestLimit{12};
inline constexpr const char* RETEST_TIMEOUT_TEXT = "Fresh URL check timed out after 12 seconds";

// The stored row with the fields a fresh fetch gives replaced, a new audit
// and fresh tabs and issues. Fails with "Invalid final URL".
Result<CrawlRow> rebuild_retested_row(CrawlRow row, const HtmlInspection& page);

// The retest with the fetch limited to `limit` overall (the command: 12
// seconds); past it the retest fails with RETEST_TIMEOUT_TEXT.
Result<CrawlRow> retest_crawl_url_with(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                       const std::string& url, std::chrono::milliseconds limit);

// Command.
Result<CrawlRow> retest_crawl_url(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                  const std::string& url);

}  // namespace pellark
