#include "store/row_index.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>

#include "analysis/facets.hpp"
#include "lib/text.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

constexpr std::string_view INSERT_ROW_FACET =
    "INSERT OR IGNORE INTO crawl_row_facets(crawl_id,tab,label,position) VALUES(?1,?2,?3,?4)";

constexpr std::string_view INSERT_ROW_INDEX =
    "INSERT INTO crawl_row_index(crawl_id,position,address,status,indexability,words,depth,inlinks,"
    "search_text) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)";

constexpr std::string_view INSERT_SEARCH_TEXT = "INSERT INTO crawl_row_search(rowid,search_text) VALUES(?1,lower(?2))";

constexpr std::string_view INSERT_QUICK_FILTER =
    "INSERT OR IGNORE INTO crawl_row_facets(crawl_id,tab,label,position) VALUES(?1,'__segment__',?2,?3)";

// The filter part shared by the count and the position query.
#define PAGE_QUERY_BODY                                                                                \
  " FROM crawl_row_facets facets JOIN crawl_row_index row_index ON row_index.crawl_id=facets.crawl_id" \
  " AND row_index.position=facets.position WHERE facets.crawl_id=?1 AND facets.tab=?2 AND"             \
  " facets.label=?3 AND (?4='' OR row_index.search_text LIKE '%'||?4||'%' ESCAPE '\\') AND (?5='' OR"  \
  " EXISTS(SELECT 1 FROM crawl_row_facets segment_rows WHERE segment_rows.crawl_id=facets.crawl_id"    \
  " AND segment_rows.position=facets.position AND segment_rows.tab='__segment__' AND"                  \
  " segment_rows.label=?5))"

constexpr std::string_view COUNT_QUERY = "SELECT COUNT(*)" PAGE_QUERY_BODY;
constexpr std::string_view POSITION_QUERY_HEAD = "SELECT facets.position" PAGE_QUERY_BODY;
#undef PAGE_QUERY_BODY

// The same total without the join, when it cannot differ: the tab or label's
// own entries, and the extent of the crawl's row index. Each a query of its
// own: a lone MIN or MAX reads one end of an index, beside a COUNT it walks
// every entry.
constexpr std::string_view COUNT_FACET_ENTRIES =
    "SELECT COUNT(*) FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3";
constexpr std::string_view FIRST_FACET_ENTRY =
    "SELECT MIN(position) FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3";
constexpr std::string_view LAST_FACET_ENTRY =
    "SELECT MAX(position) FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3";
constexpr std::string_view COUNT_ROW_INDEX = "SELECT COUNT(*) FROM crawl_row_index WHERE crawl_id=?1";
constexpr std::string_view FIRST_ROW_INDEX = "SELECT MIN(position) FROM crawl_row_index WHERE crawl_id=?1";
constexpr std::string_view LAST_ROW_INDEX = "SELECT MAX(position) FROM crawl_row_index WHERE crawl_id=?1";

// A tab or label's entries, or a quick filter's, in ascending position.
constexpr std::string_view FACET_POSITIONS =
    "SELECT position FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3 ORDER BY position";

constexpr std::string_view READ_ROW = "SELECT row_json FROM crawl_rows WHERE crawl_id=?1 AND position=?2";

constexpr std::array<std::string_view, 4> QUICK_FILTERS = {"html", "issues", "indexable", "nonindexable"};

// Sort words and their columns: the only text that reaches the SQL from a
// request besides bound values.
struct SortColumn {
  std::string_view word;
  std::string_view column;
};
constexpr std::array<SortColumn, 6> SORT_COLUMNS = {{
    {"words", "row_index.words"},
    {"depth", "row_index.depth"},
    {"status", "row_index.status"},
    {"address", "row_index.address"},
    {"inlinks", "row_index.inlinks"},
    {"indexability", "row_index.indexability"},
}};

std::string_view sort_column(std::string_view sort) {
  for (const auto& entry : SORT_COLUMNS) {
    if (entry.word == sort) return entry.column;
  }
  return "facets.position";
}

std::string position_query(std::string_view sort, std::string_view direction) {
  std::string sql(POSITION_QUERY_HEAD);
  sql += " ORDER BY ";
  sql += sort_column(sort);
  sql += direction == "desc" ? " DESC" : " ASC";
  sql += ",facets.position ASC LIMIT ?6 OFFSET ?7";
  return sql;
}

bool has_any_issue(const CrawlRow& row) {
  return std::any_of(row.issues.begin(), row.issues.end(), [](const auto& entry) { return !entry.second.empty(); });
}

std::int64_t clamp_to_i64(std::uint64_t value) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(value, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

struct Extent {
  std::int64_t count = 0;
  std::optional<std::int64_t> min, max;
};

template <typename... Args>
Result<Extent> extent(sql::Connection& conn, std::string_view count_sql, std::string_view min_sql,
                      std::string_view max_sql, const Args&... args) {
  Extent e;
  TRY_ASSIGN(e.count, conn.query_value<std::int64_t>(count_sql, args...));
  if (e.count == 0) return e;
  TRY_ASSIGN(e.min, conn.query_value<std::optional<std::int64_t>>(min_sql, args...));
  TRY_ASSIGN(e.max, conn.query_value<std::optional<std::int64_t>>(max_sql, args...));
  return e;
}

// Positions of two entry lists that are in both, walking both in order.
Result<std::int64_t> count_common_positions(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                                            std::string_view label, std::string_view other_tab,
                                            std::string_view other_label) {
  TRY_ASSIGN(sql::Statement left, conn.prepare_cached(FACET_POSITIONS));
  TRY_ASSIGN(sql::Statement right, conn.prepare_cached(FACET_POSITIONS));
  TRY(left.bind_all(crawl_id, tab, label));
  TRY(right.bind_all(crawl_id, other_tab, other_label));
  auto next = [](sql::Statement& stmt) -> Result<std::optional<std::int64_t>> {
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return std::optional<std::int64_t>{};
    return sql::Row(stmt).get<std::optional<std::int64_t>>(0);
  };
  std::int64_t common = 0;
  TRY_ASSIGN(std::optional<std::int64_t> a, next(left));
  TRY_ASSIGN(std::optional<std::int64_t> b, next(right));
  while (a && b) {
    if (*a == *b) ++common;
    if (*a <= *b) {
      TRY_ASSIGN(a, next(left));
    }
    if (a && *b < *a) {
      TRY_ASSIGN(b, next(right));
    }
  }
  return common;
}

// How the page's entries relate to the crawl's row index, when that is known
// without the join.
enum class Coverage {
  kUnknown,   // a search, or the row index is not exactly 0..n-1
  kEntries,   // every entry of the tab or label has its row-index row
  kEveryRow,  // ... and they are all of the crawl's rows
};

struct PageTotal {
  std::int64_t total = 0;
  Coverage coverage = Coverage::kUnknown;
};

// The page's total. Without a search, every entry of the tab or label counts
// once its position has a row-index row (and, with a quick filter, is among
// that filter's entries). When the row index holds exactly the positions 0
// to n-1 and the entries lie in that range, that is every entry, and counting
// the entries alone (or the positions common to them and the filter's
// entries) skips one row-index lookup per entry, and the filter's lookup.
// Otherwise the full count query.
Result<PageTotal> page_total(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab, std::string_view label,
                             const std::string& search, std::string_view segment) {
  if (search.empty()) {
    TRY_ASSIGN(const Extent entries,
               extent(conn, COUNT_FACET_ENTRIES, FIRST_FACET_ENTRY, LAST_FACET_ENTRY, crawl_id, tab, label));
    if (entries.count == 0) return PageTotal{};
    TRY_ASSIGN(const Extent rows, extent(conn, COUNT_ROW_INDEX, FIRST_ROW_INDEX, LAST_ROW_INDEX, crawl_id));
    const bool dense = rows.count > 0 && rows.min == 0 && rows.max == rows.count - 1;
    if (dense && entries.min >= 0 && entries.max <= rows.max) {
      // Entries are distinct positions (the table's key): as many as the rows
      // in the same range are every row.
      const Coverage coverage = entries.count == rows.count ? Coverage::kEveryRow : Coverage::kEntries;
      if (segment.empty()) return PageTotal{entries.count, coverage};
      TRY_ASSIGN(const std::int64_t common, count_common_positions(conn, crawl_id, tab, label, SEGMENT_TAB, segment));
      return PageTotal{common, Coverage::kUnknown};
    }
  }
  TRY_ASSIGN(const std::int64_t total,
             conn.query_value<std::int64_t>(COUNT_QUERY, crawl_id, tab, label, search, segment));
  return PageTotal{total, Coverage::kUnknown};
}

// Whether the tab's or label's entries are exactly the positions of a dense
// row index (every row of the crawl).
Result<bool> holds_every_row(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                             std::string_view label) {
  TRY_ASSIGN(const Extent entries,
             extent(conn, COUNT_FACET_ENTRIES, FIRST_FACET_ENTRY, LAST_FACET_ENTRY, crawl_id, tab, label));
  if (entries.count == 0) return false;
  TRY_ASSIGN(const Extent rows, extent(conn, COUNT_ROW_INDEX, FIRST_ROW_INDEX, LAST_ROW_INDEX, crawl_id));
  const bool dense = rows.count > 0 && rows.min == 0 && rows.max == rows.count - 1;
  return dense && entries.count == rows.count && entries.min >= 0 && entries.max <= rows.max;
}

// The same page without the join, when the coverage makes it redundant: in
// position order the tab's entries alone, and in any order, when the tab holds
// every row, the row index alone (its sort indexes then give the page,
// skipped rows included, without a lookup per row). The statement (?1 crawl
// id, ?2 tab and ?3 label where used, ?4 page size, ?5 offset), or nothing
// when the page query must run.
std::optional<std::string> page_without_join(Coverage coverage, std::string_view sort, std::string_view direction) {
  const std::string_view dir = direction == "desc" ? " DESC" : " ASC";
  const std::string_view column = sort_column(sort);
  if (column == "facets.position" && coverage != Coverage::kUnknown) {
    return std::string(
               "SELECT position FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3 ORDER BY "
               "position") +
           std::string(dir) + " LIMIT ?4 OFFSET ?5";
  }
  if (coverage == Coverage::kEveryRow) {
    // row_index.words -> words: the same column of the same table.
    return "SELECT position FROM crawl_row_index WHERE crawl_id=?1 ORDER BY " +
           std::string(column.substr(column.find('.') + 1)) + std::string(dir) + ",position ASC LIMIT ?4 OFFSET ?5";
  }
  return std::nullopt;
}

// The row id of a position in the search index.
constexpr std::int64_t kSearchRowsPerCrawl = std::int64_t{1} << 32;

// Whether the search index can answer a search for `needle`: its trigrams
// find texts of three characters or more.
bool index_can_search(std::string_view needle) {
  std::size_t characters = 0;
  for (char c : needle) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters >= 3;
}

// Adds the crawl's rows to the search index unless they are there (a crawl
// stored before the index existed). False when the database cannot take
// them now (read-only, busy): the page query searches instead.
bool ensure_crawl_searchable(sql::Connection& conn, std::int64_t crawl_id) {
  auto listed =
      conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM crawl_row_search_crawls WHERE crawl_id=?1)", crawl_id);
  if (!listed.ok()) return false;
  if (*listed) return true;
  const Status added = sql::in_transaction(conn, [&]() -> Status {
    TRY(conn.execute(
        "INSERT INTO crawl_row_search(rowid,search_text) SELECT ?1*4294967296+position,lower(search_text) FROM "
        "crawl_row_index WHERE crawl_id=?1 AND position BETWEEN 0 AND 4294967295",
        crawl_id));
    TRY(conn.execute("INSERT INTO crawl_row_search_crawls(crawl_id) VALUES(?1)", crawl_id));
    return ok_status();
  });
  return added.ok();
}

// The crawl's positions whose search text holds `needle`, ascending: the
// needle's trigrams one after the other in the search index. The index holds
// the texts as LIKE compares them (ASCII letters folded; the needle comes
// lower-cased), so this finds what LIKE '%needle%' finds.
Result<std::vector<std::int64_t>> positions_matching(sql::Connection& conn, std::int64_t crawl_id,
                                                     std::string_view needle) {
  std::string phrase = "\"";
  for (char c : needle) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  phrase += '"';
  std::vector<std::int64_t> found;
  const std::int64_t base = crawl_id * kSearchRowsPerCrawl;
  TRY(conn.for_each_row(
      "SELECT rowid FROM crawl_row_search WHERE crawl_row_search MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(const std::int64_t id, row.get<std::int64_t>(0));
        found.push_back(id - base);
        return ok_status();
      },
      phrase, base, base + kSearchRowsPerCrawl - 1));
  return found;
}

Result<CrawlPage> read_page_rows(sql::Connection& conn, std::int64_t crawl_id,
                                 const std::vector<std::int64_t>& positions, CrawlPage page);

// A tab's or label's entries, ascending.
Result<std::vector<std::int64_t>> facet_positions(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                                                  std::string_view label) {
  std::vector<std::int64_t> positions;
  TRY(conn.for_each_row(
      FACET_POSITIONS,
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(const std::int64_t position, row.get<std::int64_t>(0));
        positions.push_back(position);
        return ok_status();
      },
      crawl_id, tab, label));
  return positions;
}

std::vector<std::int64_t> common_positions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  std::vector<std::int64_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// A search's total and page positions, worked out here rather than by the
// page query, which tests LIKE on every row twice (once to count, once to
// order): one pass over the crawl's search texts finds the matching
// positions, the tab's or label's entries (and the quick filter's) narrow
// them, and the page is read from them in position order, or by walking the
// sort column's order of the row index and keeping the positions among them
// until the page is full. Equal to what the count and position queries give.
struct SearchedPage {
  std::int64_t total = 0;
  std::vector<std::int64_t> positions;
};

Result<SearchedPage> searched_page(sql::Connection& conn, const CrawlPageRequest& request, std::string_view tab,
                                   std::string_view label, std::string_view needle, std::string_view segment,
                                   std::uint64_t page_size) {
  TRY_ASSIGN(std::vector<std::int64_t> matches, positions_matching(conn, request.crawlId, needle));
  if (!matches.empty()) {
    TRY_ASSIGN(const std::vector<std::int64_t> entries, facet_positions(conn, request.crawlId, tab, label));
    matches = common_positions(matches, entries);
  }
  if (!matches.empty() && !segment.empty()) {
    TRY_ASSIGN(const std::vector<std::int64_t> filtered, facet_positions(conn, request.crawlId, SEGMENT_TAB, segment));
    matches = common_positions(matches, filtered);
  }
  SearchedPage page;
  page.total = static_cast<std::int64_t>(matches.size());
  if (request.offset >= matches.size()) return page;
  const bool descending = request.direction == "desc";
  const std::string_view column = sort_column(request.sort);
  if (column == "facets.position") {
    const std::size_t first = static_cast<std::size_t>(request.offset);
    const std::size_t count = std::min<std::size_t>(page_size, matches.size() - first);
    for (std::size_t i = first; i < first + count; ++i) {
      page.positions.push_back(descending ? matches[matches.size() - 1 - i] : matches[i]);
    }
    return page;
  }
  // row_index.words -> words: the same column of the same table.
  const std::string walk = "SELECT position FROM crawl_row_index WHERE crawl_id=?1 ORDER BY " +
                           std::string(column.substr(column.find('.') + 1)) + (descending ? " DESC" : " ASC") +
                           ",position ASC";
  TRY_ASSIGN(sql::Statement order, conn.prepare_cached(walk));
  TRY(order.bind_all(request.crawlId));
  std::uint64_t skipped = 0;
  while (page.positions.size() < page_size) {
    TRY_ASSIGN(const bool has_row, order.step());
    if (!has_row) break;
    TRY_ASSIGN(const std::int64_t position, sql::Row(order).get<std::int64_t>(0));
    if (!std::binary_search(matches.begin(), matches.end(), position)) continue;
    if (skipped < request.offset) {
      ++skipped;
      continue;
    }
    page.positions.push_back(position);
  }
  order.reset();
  return page;
}

}  // namespace

std::string like_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::string crawl_row_search_text(const CrawlRow& row) {
  // Every label is joined by a blank, empty ones included.
  std::string labels;
  bool first = true;
  for (const auto& [category, list] : row.issues) {
    for (const auto& label : list) {
      if (!first) labels += ' ';
      first = false;
      labels += label;
    }
  }
  std::string text;
  text.reserve(row.url.size() + row.title.size() + row.description.size() + row.canonical.size() +
               row.indexability.size() + labels.size() + 5);
  for (const std::string* part : {&row.url, &row.title, &row.description, &row.canonical, &row.indexability}) {
    text += *part;
    text += ' ';
  }
  text += labels;
  return unicode_lower(text);
}

std::vector<std::string_view> crawl_row_quick_filters(const CrawlRow& row) {
  std::vector<std::string_view> filters;
  if (row.contentType.find("text/html") != std::string::npos) filters.push_back("html");
  filters.push_back(row.indexability == "Indexable" ? "indexable" : "nonindexable");
  if (has_any_issue(row)) filters.push_back("issues");
  return filters;
}

Status store_crawl_view_indexes(sql::Connection& conn, std::int64_t crawl_id, const CrawlFacets& facets) {
  TRY(ensure_crawl_view_tables(conn));
  const std::string view_json = crawl_view_facets_to_json(crawl_view_facets_of(facets));
  TRY(conn.execute("INSERT OR REPLACE INTO crawl_view_facets(crawl_id,facets_json) VALUES(?1,?2)", crawl_id,
                   view_json));
  TRY(conn.execute("DELETE FROM crawl_row_facets WHERE crawl_id=?1", crawl_id));

  TRY_ASSIGN(sql::Statement insert, conn.prepare(INSERT_ROW_FACET));
  auto add = [&](std::string_view tab, std::string_view label, std::uint64_t position) -> Status {
    insert.reset();
    TRY(insert.bind_all(crawl_id, tab, label, position));
    TRY(insert.run());
    return ok_status();
  };
  for (const auto& [tab, positions] : facets.tabPositions) {
    for (std::uint64_t position : positions) TRY(add(tab, "", position));
  }
  for (const auto& [category, labels] : facets.issuePositions) {
    for (const auto& [label, positions] : labels) {
      for (std::uint64_t position : positions) TRY(add(category, label, position));
    }
  }
  return ok_status();
}

Status store_crawl_row_index(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows) {
  TRY(ensure_crawl_view_tables(conn));
  TRY(conn.execute("DELETE FROM crawl_row_index WHERE crawl_id=?1", crawl_id));
  TRY(conn.execute("DELETE FROM crawl_row_search WHERE rowid BETWEEN ?1*4294967296 AND ?1*4294967296+4294967295",
                   crawl_id));
  TRY(conn.execute("INSERT OR IGNORE INTO crawl_row_search_crawls(crawl_id) VALUES(?1)", crawl_id));
  TRY_ASSIGN(sql::Statement insert_index, conn.prepare(INSERT_ROW_INDEX));
  TRY_ASSIGN(sql::Statement insert_search, conn.prepare(INSERT_SEARCH_TEXT));
  TRY_ASSIGN(sql::Statement insert_filter, conn.prepare(INSERT_QUICK_FILTER));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CrawlRow& row = rows[i];
    const std::uint64_t position = i;
    insert_index.reset();
    const std::string search_text = crawl_row_search_text(row);
    TRY(insert_index.bind_all(crawl_id, position, row.url, row.status, row.indexability, row.wordCount, row.depth,
                              row.inlinks, search_text));
    TRY(insert_index.run());
    insert_search.reset();
    TRY(insert_search.bind_all(crawl_id * kSearchRowsPerCrawl + static_cast<std::int64_t>(position), search_text));
    TRY(insert_search.run());
    for (std::string_view filter : crawl_row_quick_filters(row)) {
      insert_filter.reset();
      TRY(insert_filter.bind_all(crawl_id, filter, position));
      TRY(insert_filter.run());
    }
  }
  return ok_status();
}

std::string_view crawl_page_count_sql() { return COUNT_QUERY; }

std::string crawl_page_position_sql(std::string_view sort, std::string_view direction) {
  return position_query(sort, direction);
}

Result<CrawlPage> read_crawl_page(sql::Connection& conn, const CrawlPageRequest& request) {
  TRY(ensure_crawl_view_tables(conn));
  std::string tab = request.tab;
  std::string label = request.issueFilter == "all" ? std::string() : request.issueFilter;
  // Matched as typed: percent signs and underscores are no wildcards.
  const std::string search = like_literal(unicode_lower(trim(request.query)));
  std::string_view segment = "";  // never a null pointer: that would bind NULL
  if (std::find(QUICK_FILTERS.begin(), QUICK_FILTERS.end(), request.segment) != QUICK_FILTERS.end()) {
    segment = request.segment;
  }
  // A quick filter over a tab that holds every row selects the quick
  // filter's own entries: the page is read as that of those entries.
  if (!segment.empty() && search.empty()) {
    TRY_ASSIGN(const bool every_row, holds_every_row(conn, request.crawlId, tab, label));
    if (every_row) {
      tab = SEGMENT_TAB;
      label = segment;
      segment = "";
    }
  }

  CrawlPage page;
  const std::uint64_t page_size = request.limit == 0 ? 1 : std::min(request.limit, CRAWL_PAGE_MAX_ROWS);
  std::vector<std::int64_t> positions;
  positions.reserve(page_size);
  auto take = [&](const sql::Row& row) -> Status {
    TRY_ASSIGN(std::int64_t position, row.get<std::int64_t>(0));
    positions.push_back(position);
    return ok_status();
  };
  const std::string needle = unicode_lower(trim(request.query));
  if (!search.empty() && index_can_search(needle) && ensure_crawl_searchable(conn, request.crawlId)) {
    TRY_ASSIGN(SearchedPage searched, searched_page(conn, request, tab, label, needle, segment, page_size));
    page.total = static_cast<std::uint64_t>(searched.total);
    positions = std::move(searched.positions);
    return read_page_rows(conn, request.crawlId, positions, std::move(page));
  }
  TRY_ASSIGN(const PageTotal total, page_total(conn, request.crawlId, tab, label, search, segment));
  page.total = static_cast<std::uint64_t>(total.total);

  // The position query selects the same entries the total counts: from an
  // offset at or past the total it yields none, whatever it would cost.
  if (request.offset >= page.total) return page;

  if (auto direct = page_without_join(total.coverage, request.sort, request.direction)) {
    TRY(conn.for_each_row(*direct, take, request.crawlId, tab, label, page_size, clamp_to_i64(request.offset)));
  } else {
    TRY(conn.for_each_row(position_query(request.sort, request.direction), take, request.crawlId, tab, label, search,
                          segment, page_size, clamp_to_i64(request.offset)));
  }

  return read_page_rows(conn, request.crawlId, positions, std::move(page));
}

namespace {

// The page's rows at `positions`, in that order.
Result<CrawlPage> read_page_rows(sql::Connection& conn, std::int64_t crawl_id,
                                 const std::vector<std::int64_t>& positions, CrawlPage page) {
  page.rows.reserve(positions.size());
  TRY_ASSIGN(sql::Statement read_row, conn.prepare_cached(READ_ROW));
  for (std::int64_t position : positions) {
    read_row.reset();
    TRY(read_row.bind_all(crawl_id, position));
    TRY_ASSIGN(bool found, read_row.step());
    if (!found) return Error{sql::NO_ROWS_TEXT};
    // A stored value that is not a readable row shortens the page only.
    auto json = sql::Row(read_row).get<std::string>(0);
    if (!json.ok()) continue;
    auto parsed = crawl_row_from_json(*json);
    if (parsed.ok()) page.rows.push_back(std::move(parsed).value());
  }
  return page;
}

}  // namespace

Result<CrawlPage> load_crawl_page(LocalDb& db, std::int64_t crawl_id, const std::string& tab,
                                  const std::string& issue_filter, const std::string& query, const std::string& sort,
                                  const std::string& direction, const std::string& segment, std::uint64_t offset,
                                  std::uint64_t limit) {
  TRY_ASSIGN(auto conn, db.lock());
  return read_crawl_page(*conn,
                         CrawlPageRequest{crawl_id, tab, issue_filter, query, sort, direction, segment, offset, limit});
}

}  // namespace pellark
