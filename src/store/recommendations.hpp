// Recommendations derived from a crawl's issue groups, and the per-project
// set of issue groups the user has set aside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "store/db.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// Rebuilds every recommendation of the crawl from its issue groups, leaving
// out the groups its project has set aside. The caller holds the lock.
Status materialize_recommendations(sql::Connection& conn, std::int64_t crawl_id);

// The newest crawl of a project, or none (also when the query fails).
std::optional<std::int64_t> newest_crawl_id(sql::Connection& conn, std::string_view project_id);

// Command bodies; the caller holds the connection's lock.
// With a URL limit, each recommendation lists at most that many of its URLs
// (its affected count stays whole): the dashboard shows none of them, and a
// large crawl's lists run to megabytes.
Result<std::vector<StoredRecommendation>> read_recommendations(sql::Connection& conn, std::string_view project_id,
                                                               std::optional<std::size_t> url_limit = std::nullopt);
Status write_issue_ignored(sql::Connection& conn, std::string_view project_id, std::string_view issue_id, bool ignored);

// Commands.
Result<std::vector<StoredRecommendation>> list_recommendations(LocalDb& db, const std::string& project_id,
                                                               std::optional<std::int64_t> url_limit = std::nullopt);
Status set_issue_ignored(LocalDb& db, const std::string& project_id, const std::string& issue_id, bool ignored);

}  // namespace pellark
