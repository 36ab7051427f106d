// The narrow reads of one stored crawl for the views that work over a whole
// crawl: chosen fields of its rows, a run of rows at a time
// (store/crawl_fields.hpp), and its issue groups alone (what list_crawls
// answers for each of up to ten crawls).
//
// Thread-safety: safe to call from any thread. load_crawl_fields reads
// through a connection of its own and holds the shared lock only to check
// the crawl exists; load_crawl_issue_groups holds it for its whole body.
#pragma once

#include <cstdint>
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
Result<std::vector<StoredIssueGroup>> load_crawl_issue_groups(LocalDb& db, const std::string& project_id,
                                                              std::int64_t crawl_id);

}  // namespace pellark
