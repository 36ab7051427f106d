// The twelve requirement checks of a stored crawl and their cached results.
#pragma once

#include <cstdint>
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

// One result per check, in the fixed check order; each lists the URLs of the
// rows failing it, in row order. Lengths here are UTF-8 byte lengths. The
// content checks (canonical, title, heading, snippet) judge pages only
// (is_content_page): a redirect or an error response fails the response
// check instead.
std::vector<RequirementResult> evaluate_requirement_checks(const std::vector<CrawlRow>& rows);

// Computes the checks and stores them as the crawl's cache row.
Status store_requirement_results(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows);

// Cache rows written by an earlier version of the checks are computed again,
// once: app_state's "requirement_checks" names the version the stored rows
// follow. A crawl whose rows cannot be read keeps its row. The caller holds
// the connection's lock (start-up).
Status refresh_requirement_results(sql::Connection& conn);

// The cached results of the project's newest crawl; missing or unreadable
// data gives an empty answer. The caller holds the connection's lock.
Result<RequirementSummary> read_requirements_summary(sql::Connection& conn, std::string_view project_id);

// Command.
Result<RequirementSummary> load_requirements_summary(LocalDb& db, const std::string& project_id);

}  // namespace pellark
