// Per-row issue classification (tabs and issue labels) and the cross-row
// duplicate marking of a finished crawl.
#pragma once

#include <string_view>
#include <vector>

#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"

namespace pellark {

inline constexpr std::string_view ISSUE_PAGES = "Issue Pages";

// A row served as HTML: its content type holds "text/html" (byte-exact).
bool is_html_row(const CrawlRow& row);

// Returns the row with freshly computed `tabs` and `issues`; every other field
// is kept. Never fails.
CrawlRow classify_crawl_row(CrawlRow row);

// Marks every row whose non-empty content hash occurs more than once in the
// crawl as an exact duplicate. Running it again changes nothing.
void materialize_cross_row_issues(std::vector<CrawlRow>& rows);

}  // namespace pellark
