// Stored crawls: storing a finished crawl with all its derived data in one
// transaction, loading it back, the crawl listings and deletion.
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

// Stores the rows as a new crawl of the project together with its issue
// groups, facets, view facets, row index, requirement results and
// recommendations; all or nothing. The caller holds the connection's lock.
Result<std::int64_t> store_crawl(sql::Connection& conn, std::string_view project_id, std::string_view start_url,
                                 const std::vector<CrawlRow>& rows);

// Writes again what the paging and the views derive from a stored crawl's
// rows (facets, paging index, link sources, requirement results) after rows
// of it changed in place. The caller holds the connection's lock and runs
// this inside a transaction with the change.
Status rewrite_crawl_row_derivatives(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows);

// The crawl's rows in stored order: rows stored without tabs come back
// classified, and exact duplicates are marked again.
Result<std::vector<CrawlRow>> load_stored_crawl(sql::Connection& conn, std::int64_t crawl_id);

// The crawl's stored facets, or nothing when there are none or they cannot
// be read.
std::optional<CrawlFacets> stored_crawl_facets(sql::Connection& conn, std::int64_t crawl_id);

// The crawl's issue groups as list_crawls answers them (ignored ones marked
// by the project's choices). The caller holds the connection's lock and has
// made sure the issue-group and ignored-issue tables exist.
Result<std::vector<StoredIssueGroup>> read_issue_groups(sql::Connection& conn, std::string_view project_id,
                                                        std::int64_t crawl_id);

// A stored row, or nothing when the text is not a readable row.
std::optional<CrawlRow> stored_row_from_json(std::string_view json);

// Commands.
Result<std::int64_t> save_crawl(LocalDb& db, const std::string& project_id, const std::string& start_url,
                                std::vector<CrawlRow> rows);
Result<std::vector<CrawlRow>> load_crawl(LocalDb& db, std::int64_t crawl_id);
Result<std::vector<CrawlRow>> load_latest_crawl(LocalDb& db, const std::string& project_id);
Result<std::vector<CrawlSummary>> list_crawls(LocalDb& db, const std::string& project_id);
Result<std::vector<CrawlViewSummary>> list_crawl_views(LocalDb& db, const std::string& project_id);
Status delete_crawl(LocalDb& db, std::int64_t crawl_id);

}  // namespace pellark
