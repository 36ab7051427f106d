// The paging index of a stored crawl: per-tab, per-label and quick-filter row
// positions (`crawl_row_facets`), the sortable and searchable columns of every
// row (`crawl_row_index`), and the paged row query over them.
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

// Tab value of the quick-filter rows in `crawl_row_facets`.
inline constexpr std::string_view SEGMENT_TAB = "__segment__";

// url, title, description, canonical, indexability and every issue label,
// joined by single blanks and lower-cased (full Unicode case mapping).
std::string crawl_row_search_text(const CrawlRow& row);

// The quick filters a row belongs to, in the order they are stored:
// "html" (when it applies), "indexable" or "nonindexable", "issues" (when it applies).
std::vector<std::string_view> crawl_row_quick_filters(const CrawlRow& row);

// Writes the view facets and the tab and issue rows of `crawl_row_facets`,
// replacing the crawl's earlier ones (quick-filter rows included).
Status store_crawl_view_indexes(sql::Connection& conn, std::int64_t crawl_id, const CrawlFacets& facets);

// Replaces the crawl's `crawl_row_index` rows and adds its quick-filter rows.
// Runs after store_crawl_view_indexes for the same crawl. A crawl that had
// no search texts stored before has them held in memory from here on, for
// the searches that follow (see read_crawl_page).
Status store_crawl_row_index(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows);

// Drops the search texts kept in memory for searches (see read_crawl_page),
// for a writer that changes or deletes a crawl's row index. Thread-safe.
void forget_cached_search_texts();

// Waits until no crawl's search texts are being read into memory apart (see
// read_crawl_page); the crawl whose texts are held then, if any. For tests
// and benchmarks, which wait for that state. Thread-safe.
std::optional<std::int64_t> settle_cached_search_texts();

struct CrawlPageRequest {
  std::int64_t crawlId = 0;
  std::string tab;
  std::string issueFilter;
  std::string query;
  std::string sort;
  std::string direction;
  std::string segment;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

// The text as a LIKE pattern that matches it literally, for the escape
// character '\': backslash, percent sign and underscore are escaped.
std::string like_literal(std::string_view text);

// The page's count query and its position query for a sort word and
// direction, as read_crawl_page runs them (?1 crawl id, ?2 tab, ?3 label,
// ?4 search text as like_literal gives it, ?5 quick filter, ?6 page size,
// ?7 offset).
std::string_view crawl_page_count_sql();
std::string crawl_page_position_sql(std::string_view sort, std::string_view direction);

// One page of a tab's rows: one count query, one position query and at most
// CRAWL_PAGE_MAX_ROWS single-row reads, or the same answer found through the
// sort orders kept beside the row index and the search index. A search of one
// or two characters, or one whose trigrams are in nearly every row, keeps the
// crawl's search texts in memory (one crawl at a time, freed after a while
// without such a search); the first such search of a crawl reads them from
// their stored copy a piece at a time, and they are read into memory after it
// on a thread of their own, through a read-only connection. A crawl stored
// through this process has them held from its save on, once its stored copy
// is found to be the one written. The counts of a
// tab's entries and of the row index, and the entries of a tab, label or
// quick filter a page reads whole, are kept between pages of the same
// connection while the database is unchanged; a sorted page near the start of
// a list most rows are in is found by looking its entries up along the sort's
// order instead of reading the list. The caller holds the connection's lock;
// any thread.
Result<CrawlPage> read_crawl_page(sql::Connection& conn, const CrawlPageRequest& request);

// One page of a crawl whose stored rows load as stored (see
// StoredRowTexts): the same page as read_crawl_page, its rows as the JSON
// texts they were stored as (read_crawl_page writes each of them again the
// same, byte for byte). None when the crawl is not marked so. The caller
// holds the connection's lock; any thread.
struct StoredCrawlPage {
  std::vector<std::string> rows;
  std::uint64_t total = 0;
};
Result<std::optional<StoredCrawlPage>> read_crawl_page_as_stored(sql::Connection& conn,
                                                                 const CrawlPageRequest& request);

// read_crawl_page under the database's lock.
Result<CrawlPage> load_crawl_page_rows(LocalDb& db, const CrawlPageRequest& request);

}  // namespace pellark
