// The narrow reads of one stored crawl for the views that work over a whole
// crawl: chosen fields of its rows, a run of rows at a time
// (store/crawl_fields.hpp), and its issue groups alone (what list_crawls
// answers for each of up to ten crawls), and what the dashboard shows of
// those groups without their URL lists.
//
// Thread-safety: safe to call from any thread. load_crawl_fields reads
// through a connection of its own and holds the shared lock only to check
// the crawl exists; load_crawl_issue_groups holds it for its whole body;
// summarize_crawl_findings holds it only to make sure the tables exist and
// reads through a connection of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "store/crawl_fields.hpp"
#include "store/db.hpp"

namespace pellark {

Result<CrawlFieldRows> load_crawl_fields(LocalDb& db, std::int64_t crawl_id, std::vector<std::string> fields,
                                         std::uint64_t offset, std::uint64_t limit);

// The issue groups of one of the project's crawls, as list_crawls lists them.
// With a URL limit, each group lists at most that many of its URLs (its
// count stays whole): a large crawl's lists run to megabytes, and a reader
// that only counts them asks for none. A negative limit is refused.
Result<std::vector<StoredIssueGroup>> load_crawl_issue_groups(LocalDb& db, const std::string& project_id,
                                                              std::int64_t crawl_id,
                                                              std::optional<std::int64_t> url_limit = std::nullopt);

// The score, the critical flag, the distinct affected URLs and the issue
// groups without their URL lists of one of the project's crawls, and with
// `previous_crawl_id` (another of its crawls) the findings comparison
// against it, over the analysis groups both crawls were checked for
// (crawl_analysis_checks) and every group the crawls derive themselves.
// Either crawl missing from the project: "Crawl {id} does not exist".
Result<CrawlFindingsSummary> summarize_crawl_findings(LocalDb& db, const std::string& project_id, std::int64_t crawl_id,
                                                      std::optional<std::int64_t> previous_crawl_id);

}  // namespace pellark
