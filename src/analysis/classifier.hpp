// Per-row issue classification (tabs and issue labels) and the cross-row
// duplicate marking of a finished crawl.
// Thread-safety: pure functions over the rows they are given; no shared
// state, so any thread may call them on rows it owns.
#pragma once

#include <string_view>
#include <vector>

#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"

namespace pellark {

inline constexpr std::string_view ISSUE_PAGES = "Issue Pages";
// The class of the findings that depend on other URLs of the crawl (an
// exact duplicate is one only beside its twin).
inline constexpr std::string_view DUPLICATES_CLASS = "Duplicates";

// A row served as HTML: its content type holds "text/html" (byte-exact).
bool is_html_row(const CrawlRow& row);

// A page: an HTML row answered below status 300. A redirect or an error
// response is the server's notice, not the page, and is judged only by the
// rules for every row.
bool is_content_page(const CrawlRow& row);

// Returns the row with freshly computed `tabs` and `issues`; every other field
// is kept. Never fails. Every HTML row is listed in the content tabs, but
// only a page (status below 300) is judged by the content rules (title,
// description, headings, content, canonical, structured data, links): a
// redirect or error response carries its response finding instead.
CrawlRow classify_crawl_row(CrawlRow row);
// The same on the row where it is: a row is about a kilobyte of members,
// and moving it in and out costs more than some of its rules.
void classify_crawl_row_in_place(CrawlRow& row);

// Whether a row takes part in duplicate detection: a page (status below
// 300) with a content hash. Error pages share their site's template and are
// no duplicate content.
bool may_duplicate(const CrawlRow& row);

// Marks every page whose non-empty content hash occurs more than once among
// the crawl's pages (see may_duplicate) as an exact duplicate. Running it
// again changes nothing.
void materialize_cross_row_issues(std::vector<CrawlRow>& rows);

// Marks one row as an exact duplicate, as the function above marks each
// row whose hash it finds more than once. Marking twice changes nothing.
void mark_exact_duplicate(CrawlRow& row);

}  // namespace pellark
