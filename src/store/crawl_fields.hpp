// Chosen fields of a stored crawl's rows, a run of rows at a time: what a
// view that works over every row (a site's strategy, a sample of pages)
// reads instead of the whole rows. Each row is answered as the JSON array of
// its values of the chosen fields, in the order asked, copied from the
// stored row's text as it stands (a field the row lacks is null), so no row
// is parsed into a record and written again.
//
// Thread-safety: read_crawl_fields runs on the caller's thread with the
// caller holding the connection; the command reads through a connection of
// its own and takes no lock for longer than that connection's opening.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "records/record.hpp"
#include "store/db.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// The most rows answered in one call.
inline constexpr std::uint64_t CRAWL_FIELD_ROWS_MAX = 10'000;

// A run of rows: `rows_json` is the JSON text of a list with one array of
// values per row, in crawl order; `total` counts every row of the crawl.
struct CrawlFieldRows {
  std::vector<std::string> fields;
  std::string rows_json = "[]";
  std::uint64_t total = 0;
};

// The rows from `offset`, at most `limit` of them (0 counts as 1, above
// CRAWL_FIELD_ROWS_MAX as that many). Every field must be a field of a
// crawl row, each at most once; at least one is needed. A row whose stored
// text is damaged (append_stored_row's rule) is left out of the run (the SQL
// functions `stored_row_shape` and `stored_row_object`, added to `conn`
// here, tell which and read the array form); damage met
// in the file fails the call.
Result<CrawlFieldRows> read_crawl_fields(sql::Connection& conn, std::int64_t crawl_id,
                                         const std::vector<std::string>& fields, std::uint64_t offset,
                                         std::uint64_t limit);

namespace json_field {

// Answered as {"fields":[...],"rows":[[...],...],"total":n}; the rows' text
// goes out as it is. The page types it as `kind`.
struct CrawlFieldRowsCodec {
  using type = CrawlFieldRows;
  static constexpr bool wide = false;
  static constexpr std::string_view kind = "CrawlFieldRows";
  static void write(std::string& out, const type& v);
};

template <>
struct CodecOf<CrawlFieldRows> {
  using type = CrawlFieldRowsCodec;
};

}  // namespace json_field

}  // namespace pellark
