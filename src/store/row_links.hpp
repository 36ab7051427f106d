// The link index of a stored crawl: for every row's URL, the rows whose links
// count for it by the rule of the rows' `inlinks` (InlinkRule), and for every
// other URL its rows link to, the rows linking to it exactly
// (`crawl_link_sources`); written when the crawl is stored and built on first
// use for crawls stored before (or under an earlier rule); and the command
// that answers one URL's incoming links a page at a time.
//
// Thread-safety: the functions taking a connection run on the caller's
// thread with the caller holding that connection; the command takes the
// shared lock only for short steps and reads a crawl's rows through a
// connection of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/inlinks.hpp"
#include "lib/result.hpp"
#include "records/crawl_row.hpp"
#include "records/incoming_links.hpp"
#include "store/db.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// One row per (crawl, link target): how many rows link to the target and
// their positions, ascending, as a byte string of gaps (LEB128). A crawl's
// entry in `crawl_link_source_crawls` says its targets are all written (a
// crawl without links has none). `crawl_link_source_format` names the rule
// the entries were written by; entries of another are built again.
inline constexpr std::string_view CRAWL_LINK_SOURCE_TABLES =
    "CREATE TABLE IF NOT EXISTS crawl_link_sources(crawl_id INTEGER NOT NULL,target TEXT NOT NULL,"
    "source_count INTEGER NOT NULL,sources BLOB NOT NULL,PRIMARY KEY(crawl_id,target));"
    "CREATE TABLE IF NOT EXISTS crawl_link_source_crawls(crawl_id INTEGER PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS crawl_link_source_format(format INTEGER NOT NULL);";

// Creates the tables, and drops every crawl's entries written by an earlier
// rule (each crawl's are built again on first use).
Status ensure_link_source_tables(sql::Connection& conn);

// The rows linking to each target, gathered one row at a time in crawl
// order; a row that links to a target more than once counts once.
class LinkSources {
 public:
  // The next row (positions count from 0 in the order rows are added).
  // `own_texts`: copy the row's texts, for a row that does not outlive this
  // call; otherwise they are viewed in `row`, which must then outlive this
  // object.
  void add_row(const CrawlRow& row, bool own_texts = false);
  // The positions linking to each target: every row's URL by the inlink
  // rule, and every link without a row of its own exactly.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> targets() const;

 private:
  std::string_view keep(std::string_view text, bool own);
  // Positions per exact link text.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> links_;
  std::uint32_t rows_ = 0;
  InlinkRule rule_;
  std::deque<std::string> owned_;
};

// Replaces the crawl's link index with `sources` and marks it written.
Status write_link_sources(sql::Connection& conn, std::int64_t crawl_id, const LinkSources& sources);

// The link index of rows about to be stored as the crawl (positions are
// indexes into `rows`). Runs inside the store transaction.
Status store_crawl_link_sources(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows);

// Reads a stored crawl's rows and gathers their links, with the positions the
// paging index gives them. Only reads.
Result<LinkSources> collect_stored_link_sources(sql::Connection& conn, std::int64_t crawl_id);

// One page of the rows linking to `url`, in crawl order, with their total;
// nothing when the crawl's link index is not written yet.
Result<std::optional<IncomingLinks>> read_incoming_links(sql::Connection& conn, std::int64_t crawl_id,
                                                         std::string_view url, std::uint64_t offset,
                                                         std::uint64_t limit);

// Command: the rows of a stored crawl that link to `url` (at most
// CRAWL_PAGE_MAX_ROWS from `offset`; a limit of 0 asks for one). A crawl
// stored before the index existed gets it on the first call.
Result<IncomingLinks> load_incoming_links(LocalDb& db, std::int64_t crawl_id, const std::string& url,
                                          std::uint64_t offset, std::uint64_t limit);

}  // namespace pellark
