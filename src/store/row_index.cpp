#include "store/row_index.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/mman.h>

#include <string.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>

#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>

#include "analysis/facets.hpp"
#include "lib/text.hpp"
#include "store/crawl_store.hpp"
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

// A position or text offset as the blobs keep it: four bytes, little-endian.
void append_u32le(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(value >> (8 * b)));
}
std::uint32_t read_u32le(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Runs fn() -> Status in a savepoint: its writes stay when it succeeds and
// are undone when it fails. Inside a transaction or outside one.
template <typename Fn>
Status in_savepoint(sql::Connection& conn, Fn&& fn) {
  TRY(conn.execute_batch("SAVEPOINT page_upkeep"));
  const Status done = fn();
  if (!done.ok()) {
    (void)conn.execute_batch("ROLLBACK TO page_upkeep;RELEASE page_upkeep");
    return done;
  }
  const Status released = conn.execute_batch("RELEASE page_upkeep");
  if (!released.ok()) (void)conn.execute_batch("ROLLBACK TO page_upkeep;RELEASE page_upkeep");
  return released;
}

// The name of a sort word's stored order in one direction ("words desc").
std::string order_name(std::string_view sort, bool descending) {
  return std::string(sort) + (descending ? " desc" : " asc");
}

// A row's value in a sort column, as the row index stores it: integers as
// integers, text as text, compared the way SQLite compares them (integers
// by value, text byte by byte, a shorter prefix first).
struct SortValue {
  std::int64_t number = 0;
  std::string_view text;
  bool is_text = false;
  int compare(const SortValue& other) const {
    if (is_text) return text.compare(other.text);
    return number < other.number ? -1 : number > other.number ? 1 : 0;
  }
};

std::optional<SortValue> sort_value(const CrawlRow& row, std::string_view sort) {
  auto number = [](std::uint64_t value) -> std::optional<SortValue> {
    // Larger values are refused when the row index is written.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return SortValue{static_cast<std::int64_t>(value), {}, false};
  };
  if (sort == "words") return number(row.wordCount);
  if (sort == "depth") return number(row.depth);
  if (sort == "status") return number(row.status);
  if (sort == "inlinks") return number(row.inlinks);
  if (sort == "address") return SortValue{0, row.url, true};
  if (sort == "indexability") return SortValue{0, row.indexability, true};
  return std::nullopt;
}

// The positions 0..n-1 of `rows` in the page order of a sort word and
// direction: the value that way, equal values by position ascending.
std::optional<std::vector<std::uint32_t>> page_order(const std::vector<CrawlRow>& rows, std::string_view sort,
                                                     bool descending) {
  std::vector<SortValue> values;
  values.reserve(rows.size());
  for (const CrawlRow& row : rows) {
    std::optional<SortValue> value = sort_value(row, sort);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = values[a].compare(values[b]);
    return descending ? c > 0 : c < 0;
  });
  return order;
}

constexpr std::string_view INSERT_ORDER_CHUNK =
    "INSERT INTO crawl_row_orders(crawl_id,sort,chunk,row_count,positions) VALUES(?1,?2,?3,?4,?5)";

// Writes an order in chunks of CRAWL_ROW_ORDER_CHUNK positions.
template <typename Position>
Status write_order(sql::Connection& conn, std::int64_t crawl_id, std::string_view name,
                   const std::vector<Position>& order) {
  TRY_ASSIGN(sql::Statement insert, conn.prepare_cached(INSERT_ORDER_CHUNK));
  std::vector<unsigned char> bytes;
  const auto row_count = static_cast<std::int64_t>(order.size());
  for (std::size_t first = 0, chunk = 0; first < order.size(); first += CRAWL_ROW_ORDER_CHUNK, ++chunk) {
    const std::size_t count = std::min(CRAWL_ROW_ORDER_CHUNK, order.size() - first);
    bytes.clear();
    for (std::size_t i = 0; i < count; ++i) append_u32le(bytes, static_cast<std::uint32_t>(order[first + i]));
    insert.reset();
    TRY(insert.bind(1, crawl_id));
    TRY(insert.bind(2, name));
    TRY(insert.bind(3, static_cast<std::int64_t>(chunk)));
    TRY(insert.bind(4, row_count));
    TRY(insert.bind_blob(5, bytes.data(), bytes.size()));
    TRY(insert.run());
  }
  return ok_status();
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

// Set while read_crawl_page or read_crawl_page_as_stored runs in a read
// transaction of its own on this thread: what a page reads may be kept then
// (see KeptWhileUnchanged).
thread_local bool own_read_transaction = false;

// What a page reads that holds for as long as the database does not change
// (the extents of a tab's or label's entries and of the crawl's row index;
// the entries themselves), kept between pages read through the same
// connection for as long as the database has not changed: neither written
// through that connection (its count of changed rows) nor by any other
// (PRAGMA data_version). Each walks every entry it reads, 10 to 40 ms at
// 100,000 rows. Kept only in a read transaction the page opened itself:
// writes of a caller's transaction may yet be rolled back, leaving a kept
// value wrong. At most `max_weight` (by `weigh`) is kept: past it the kept
// values are dropped, and a single value heavier than that is not kept.
// Process-wide: every member is guarded by `mutex_`.
template <typename Value>
class KeptWhileUnchanged {
 public:
  using Weigh = std::size_t (*)(const Value&);
  KeptWhileUnchanged(std::size_t max_weight, Weigh weigh) : max_weight_(max_weight), weigh_(weigh) {}

  // The value kept under `key`, or compute() -> Result<Value>, kept.
  template <typename Compute>
  Result<Value> get(sql::Connection& conn, const std::string& key, Compute&& compute) {
    if (!own_read_transaction) return compute();
    TRY_ASSIGN(const std::int64_t version, conn.query_value<std::int64_t>("PRAGMA data_version"));
    const State state{conn.serial(), version, sqlite3_total_changes64(conn.raw())};
    {
      std::lock_guard lock(mutex_);
      if (state_ == state) {
        if (auto found = kept_.find(key); found != kept_.end()) return found->second;
      }
    }
    TRY_ASSIGN(Value computed, compute());
    const std::size_t weight = weigh_(computed);
    std::lock_guard lock(mutex_);
    if (!(state_ == state)) {
      drop_locked();
      state_ = state;
    }
    if (weight > max_weight_ || kept_.contains(key)) return computed;
    if (weight_ + weight > max_weight_) drop_locked();
    kept_.emplace(key, computed);
    weight_ += weight;
    return computed;
  }

  // The value kept under `key` while the database is unchanged, without
  // computing it when it is not.
  Result<std::optional<Value>> find(sql::Connection& conn, const std::string& key) {
    if (!own_read_transaction) return std::optional<Value>{};
    TRY_ASSIGN(const std::int64_t version, conn.query_value<std::int64_t>("PRAGMA data_version"));
    const State state{conn.serial(), version, sqlite3_total_changes64(conn.raw())};
    std::lock_guard lock(mutex_);
    if (!(state_ == state)) return std::optional<Value>{};
    if (auto found = kept_.find(key); found != kept_.end()) return std::optional<Value>(found->second);
    return std::optional<Value>{};
  }

 private:
  void drop_locked() {
    kept_.clear();
    weight_ = 0;
  }

  struct State {
    std::uint64_t connection = 0;
    std::int64_t data_version = 0;
    std::int64_t changes = 0;
    bool operator==(const State&) const = default;
  };
  const std::size_t max_weight_;
  const Weigh weigh_;
  std::mutex mutex_;
  State state_;
  std::map<std::string, Value> kept_;
  std::size_t weight_ = 0;
};

// Extents are a few bytes: up to 256 of them.
KeptWhileUnchanged<Extent>& kept_extents() {
  static KeptWhileUnchanged<Extent> kept(256, [](const Extent&) -> std::size_t { return 1; });
  return kept;
}

// Entry lists, shared with the pages that read them: up to 2 M positions
// (16 MiB) in all, every quick filter and a few labels of a crawl of
// several hundred thousand rows.
using Positions = std::shared_ptr<const std::vector<std::int64_t>>;
constexpr std::size_t KEPT_POSITIONS_MAX = std::size_t{2} << 20;
KeptWhileUnchanged<Positions>& kept_entry_lists() {
  static KeptWhileUnchanged<Positions> kept(KEPT_POSITIONS_MAX,
                                            [](const Positions& list) -> std::size_t { return list->size(); });
  return kept;
}

// The key of a tab's or label's kept values ("entries 7 Internal\0").
std::string entries_key(std::int64_t crawl_id, std::string_view tab, std::string_view label) {
  std::string key = "entries " + std::to_string(crawl_id) + ' ';
  key += tab;
  key += '\0';
  key += label;
  return key;
}

// The extent of a tab's or label's entries, and of the crawl's row index.
Result<Extent> entries_extent(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                              std::string_view label) {
  return kept_extents().get(conn, entries_key(crawl_id, tab, label), [&] {
    return extent(conn, COUNT_FACET_ENTRIES, FIRST_FACET_ENTRY, LAST_FACET_ENTRY, crawl_id, tab, label);
  });
}
Result<Extent> row_index_extent(sql::Connection& conn, std::int64_t crawl_id) {
  return kept_extents().get(conn, "rows " + std::to_string(crawl_id),
                            [&] { return extent(conn, COUNT_ROW_INDEX, FIRST_ROW_INDEX, LAST_ROW_INDEX, crawl_id); });
}

// A tab's or label's entries (or a quick filter's), ascending: read from
// the table once, then kept while the database is unchanged (a quick filter
// of 94,000 rows takes about 40 ms to read, on every page that needs it).
Result<Positions> facet_positions(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                                  std::string_view label) {
  return kept_entry_lists().get(conn, entries_key(crawl_id, tab, label), [&]() -> Result<Positions> {
    auto positions = std::make_shared<std::vector<std::int64_t>>();
    // Stepped on the statement itself: a list is up to a crawl's rows long.
    TRY_ASSIGN(sql::Statement select, conn.prepare_cached(FACET_POSITIONS));
    TRY(select.bind_all(crawl_id, tab, label));
    while (true) {
      TRY_ASSIGN(const bool has_row, select.step());
      if (!has_row) break;
      if (sqlite3_column_type(select.raw(), 0) != SQLITE_INTEGER) {
        select.reset();
        return Error{"A paging entry's position is not an integer"};
      }
      positions->push_back(sqlite3_column_int64(select.raw(), 0));
    }
    return Positions(std::move(positions));
  });
}

// Whether a position is among a tab's, label's or quick filter's entries:
// one lookup in the table's key.
class EntryLookup {
 public:
  EntryLookup(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab, std::string_view label)
      : conn_(conn), crawl_id_(crawl_id), tab_(tab), label_(label) {}
  ~EntryLookup() {
    if (lookup_) lookup_->reset();
  }
  Result<bool> operator()(std::int64_t position) {
    if (!lookup_) {
      TRY_ASSIGN(sql::Statement prepared,
                 conn_.prepare_cached("SELECT 1 FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3 AND "
                                      "position=?4"));
      lookup_.emplace(std::move(prepared));
    }
    lookup_->reset();
    TRY(lookup_->bind_all(crawl_id_, tab_, label_, position));
    return lookup_->step();
  }

 private:
  sql::Connection& conn_;
  std::int64_t crawl_id_;
  std::string_view tab_;
  std::string_view label_;
  std::optional<sql::Statement> lookup_;
};

// The positions of two ascending lists that are in both.
std::vector<std::int64_t> common_positions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  std::vector<std::int64_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// How the page's entries relate to the crawl's row index, when that is known
// without the join.
enum class Coverage {
  kUnknown,   // a search, or the row index is not exactly 0..n-1
  kEntries,   // every entry of the tab or label has its row-index row
  kEveryRow,  // ... and they are all of the crawl's rows
  kListed,    // the page's rows are `listed`, each with its row-index row
};

struct PageTotal {
  std::int64_t total = 0;
  Coverage coverage = Coverage::kUnknown;
  std::int64_t rows = 0;  // the dense row index's size, when coverage is known
  std::vector<std::int64_t> listed;
};

// The page's total. Without a search, every entry of the tab or label counts
// once its position has a row-index row (and, with a quick filter, is among
// that filter's entries). When the row index holds exactly the positions 0
// to n-1 and the entries lie in that range, that is every entry, and counting
// the entries alone (or listing the positions common to them and the
// filter's entries) skips one row-index lookup per entry, and the filter's
// lookup. Otherwise the full count query.
Result<PageTotal> page_total(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab, std::string_view label,
                             const std::string& search, std::string_view segment) {
  if (search.empty()) {
    TRY_ASSIGN(const Extent entries, entries_extent(conn, crawl_id, tab, label));
    if (entries.count == 0) return PageTotal{};
    TRY_ASSIGN(const Extent rows, row_index_extent(conn, crawl_id));
    const bool dense = rows.count > 0 && rows.min == 0 && rows.max == rows.count - 1;
    if (dense && entries.min >= 0 && entries.max <= rows.max) {
      // Entries are distinct positions (the table's key): as many as the rows
      // in the same range are every row.
      const Coverage coverage = entries.count == rows.count ? Coverage::kEveryRow : Coverage::kEntries;
      if (segment.empty()) return PageTotal{entries.count, coverage, rows.count, {}};
      TRY_ASSIGN(const Positions listed, facet_positions(conn, crawl_id, tab, label));
      TRY_ASSIGN(const Positions filtered, facet_positions(conn, crawl_id, SEGMENT_TAB, segment));
      std::vector<std::int64_t> common = common_positions(*listed, *filtered);
      const auto total = static_cast<std::int64_t>(common.size());
      return PageTotal{total, Coverage::kListed, rows.count, std::move(common)};
    }
  }
  TRY_ASSIGN(const std::int64_t total,
             conn.query_value<std::int64_t>(COUNT_QUERY, crawl_id, tab, label, search, segment));
  return PageTotal{total, Coverage::kUnknown, 0, {}};
}

// The number of rows of the crawl's row index when it holds exactly the
// positions 0 to n-1, otherwise none.
Result<std::optional<std::int64_t>> dense_row_count(sql::Connection& conn, std::int64_t crawl_id) {
  TRY_ASSIGN(const Extent rows, row_index_extent(conn, crawl_id));
  if (rows.count > 0 && rows.min == 0 && rows.max == rows.count - 1) return std::optional<std::int64_t>(rows.count);
  return std::optional<std::int64_t>{};
}

// Whether the tab's or label's entries are exactly the positions of a dense
// row index of `row_count` rows (every row of the crawl).
Result<bool> entries_are_every_row(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                                   std::string_view label, std::int64_t row_count) {
  TRY_ASSIGN(const Extent entries, entries_extent(conn, crawl_id, tab, label));
  return entries.count == row_count && entries.min >= 0 && entries.max < row_count;
}

Result<bool> holds_every_row(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                             std::string_view label) {
  TRY_ASSIGN(const std::optional<std::int64_t> rows, dense_row_count(conn, crawl_id));
  if (!rows) return false;
  return entries_are_every_row(conn, crawl_id, tab, label, *rows);
}

// The same page without the join, when the coverage makes it redundant: in
// position order the tab's entries alone. The statement (?1 crawl id, ?2 tab,
// ?3 label, ?4 page size, ?5 offset), or nothing when the page query must
// run. (A tab that holds every row is paged by every_row_page.)
std::optional<std::string> page_without_join(Coverage coverage, std::string_view sort, std::string_view direction) {
  const std::string_view dir = direction == "desc" ? " DESC" : " ASC";
  if (sort_column(sort) == "facets.position" && coverage != Coverage::kUnknown) {
    return std::string(
               "SELECT position FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3 ORDER BY "
               "position") +
           std::string(dir) + " LIMIT ?4 OFFSET ?5";
  }
  return std::nullopt;
}

// One chunk of a stored order written for `row_count` rows, or none when it
// is missing or was written for another row count.
Result<std::optional<std::vector<std::int64_t>>> stored_order_chunk(sql::Connection& conn, std::int64_t crawl_id,
                                                                    std::string_view name, std::int64_t row_count,
                                                                    std::int64_t chunk) {
  using Chunk = std::optional<std::vector<std::int64_t>>;
  const std::int64_t first = chunk * static_cast<std::int64_t>(CRAWL_ROW_ORDER_CHUNK);
  if (chunk < 0 || first >= row_count) return Chunk{};
  const auto expected = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(CRAWL_ROW_ORDER_CHUNK), row_count - first));
  TRY_ASSIGN(sql::Statement select,
             conn.prepare_cached("SELECT row_count,positions FROM crawl_row_orders WHERE crawl_id=?1 AND sort=?2 AND "
                                 "chunk=?3"));
  TRY(select.bind_all(crawl_id, name, chunk));
  TRY_ASSIGN(const bool found, select.step());
  if (!found) return Chunk{};
  const sql::Row row(select);
  TRY_ASSIGN(const std::int64_t written_for, row.get<std::int64_t>(0));
  auto bytes = row.get<std::vector<std::uint8_t>>(1);
  if (written_for != row_count || !bytes.ok() || bytes->size() != expected * 4) return Chunk{};
  std::vector<std::int64_t> positions(expected);
  for (std::size_t i = 0; i < expected; ++i) positions[i] = read_u32le(bytes->data() + i * 4);
  return Chunk{std::move(positions)};
}

// The crawl's whole order for a sort word and direction, read from the row
// index's sort indexes, and kept for later pages when the database can take
// it now (a crawl stored before the orders were kept, or one whose row index
// was changed since).
Result<std::vector<std::int64_t>> rebuild_order(sql::Connection& conn, std::int64_t crawl_id, std::string_view sort,
                                                bool descending) {
  const std::string_view column = sort_column(sort);
  std::vector<std::int64_t> order;
  TRY(conn.for_each_row(
      "SELECT position FROM crawl_row_index WHERE crawl_id=?1 ORDER BY " +
          std::string(column.substr(column.find('.') + 1)) + (descending ? " DESC" : " ASC") + ",position ASC",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(const std::int64_t position, row.get<std::int64_t>(0));
        order.push_back(position);
        return ok_status();
      },
      crawl_id));
  const std::string name = order_name(sort, descending);
  (void)in_savepoint(conn, [&]() -> Status {
    TRY(conn.execute("DELETE FROM crawl_row_orders WHERE crawl_id=?1 AND sort=?2", crawl_id, name));
    return write_order(conn, crawl_id, name, order);
  });
  return order;
}

// Reads a crawl's order for a sort word and direction chunk by chunk: the
// stored one, or, where a chunk is missing or stale, the whole order rebuilt.
// For a crawl whose row index holds exactly the positions 0..row_count-1.
class OrderReader {
 public:
  OrderReader(sql::Connection& conn, std::int64_t crawl_id, std::string_view sort, bool descending,
              std::int64_t row_count)
      : conn_(conn),
        crawl_id_(crawl_id),
        sort_(sort),
        descending_(descending),
        name_(order_name(sort, descending)),
        row_count_(row_count) {}

  // Positions [first, first+count) of the order (fewer at its end).
  Result<std::vector<std::int64_t>> slice(std::uint64_t first, std::uint64_t count) {
    std::vector<std::int64_t> out;
    const auto total = static_cast<std::uint64_t>(row_count_);
    const std::uint64_t end = first >= total ? first : first + std::min(count, total - first);
    for (std::uint64_t at = first; at < end;) {
      const std::uint64_t chunk = at / CRAWL_ROW_ORDER_CHUNK;
      TRY_ASSIGN(const std::vector<std::int64_t>* positions, chunk_at(chunk));
      const std::uint64_t chunk_first = chunk * CRAWL_ROW_ORDER_CHUNK;
      const std::uint64_t chunk_end = std::min<std::uint64_t>(end, chunk_first + positions->size());
      for (; at < chunk_end; ++at) out.push_back((*positions)[at - chunk_first]);
      if (chunk_end == chunk_first) break;  // a short order: never once checked
    }
    return out;
  }

  // The chunk at `chunk`, which must lie within the order.
  Result<const std::vector<std::int64_t>*> chunk_at(std::uint64_t chunk) {
    if (!rebuilt_.empty()) {
      current_.assign(rebuilt_.begin() + static_cast<std::ptrdiff_t>(chunk * CRAWL_ROW_ORDER_CHUNK),
                      rebuilt_.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                             rebuilt_.size(), (chunk + 1) * CRAWL_ROW_ORDER_CHUNK)));
      return &current_;
    }
    TRY_ASSIGN(auto stored, stored_order_chunk(conn_, crawl_id_, name_, row_count_, static_cast<std::int64_t>(chunk)));
    if (stored) {
      current_ = std::move(*stored);
      return &current_;
    }
    TRY_ASSIGN(rebuilt_, rebuild_order(conn_, crawl_id_, sort_, descending_));
    if (rebuilt_.size() != static_cast<std::size_t>(row_count_)) return Error{"The row index changed while read"};
    return chunk_at(chunk);
  }

 private:
  sql::Connection& conn_;
  std::int64_t crawl_id_;
  std::string_view sort_;
  bool descending_;
  std::string name_;
  std::int64_t row_count_;
  std::vector<std::int64_t> current_;
  std::vector<std::int64_t> rebuilt_;
};

// The page of a tab that holds every row of a dense row index of
// `row_count` rows: in position order the positions themselves, in a sort
// column's order that order's slice.
Result<std::vector<std::int64_t>> every_row_page(sql::Connection& conn, std::int64_t crawl_id, std::string_view sort,
                                                 std::string_view direction, std::int64_t row_count,
                                                 std::uint64_t offset, std::uint64_t page_size) {
  const bool descending = direction == "desc";
  if (sort_column(sort) == "facets.position") {
    std::vector<std::int64_t> positions;
    const auto total = static_cast<std::uint64_t>(row_count);
    for (std::uint64_t i = offset; i < total && positions.size() < page_size; ++i) {
      positions.push_back(static_cast<std::int64_t>(descending ? total - 1 - i : i));
    }
    return positions;
  }
  OrderReader reader(conn, crawl_id, sort, descending, row_count);
  return reader.slice(offset, page_size);
}

// The page of the positions marked in `member` (one flag per row of a dense
// row index of `row_count` rows) in a sort column's order: the order walked
// chunk by chunk, the marked positions kept past `offset` until the page is
// full.
template <typename Member>
Result<std::vector<std::int64_t>> marked_page_in_order(sql::Connection& conn, std::int64_t crawl_id,
                                                       std::string_view sort, bool descending, std::int64_t row_count,
                                                       Member&& member, std::uint64_t offset, std::uint64_t page_size) {
  std::vector<std::int64_t> page;
  std::uint64_t skipped = 0;
  OrderReader order(conn, crawl_id, sort, descending, row_count);
  for (std::uint64_t chunk = 0;
       chunk * CRAWL_ROW_ORDER_CHUNK < static_cast<std::uint64_t>(row_count) && page.size() < page_size; ++chunk) {
    TRY_ASSIGN(const std::vector<std::int64_t>* positions, order.chunk_at(chunk));
    for (std::int64_t position : *positions) {
      if (page.size() >= page_size) break;
      if (position < 0 || position >= row_count) continue;
      TRY_ASSIGN(const bool marked, member(position));
      if (!marked) continue;
      if (skipped < offset) {
        ++skipped;
        continue;
      }
      page.push_back(position);
    }
  }
  return page;
}

// The page of `listed` (ascending positions, each with its row-index row)
// in the request's order: in position order a slice of it, in a sort
// column's order the marked positions of the order of a dense row index of
// `row_count` rows (which must hold them all).
Result<std::vector<std::int64_t>> listed_page(sql::Connection& conn, const CrawlPageRequest& request,
                                              std::int64_t row_count, const std::vector<std::int64_t>& listed,
                                              std::uint64_t page_size) {
  const bool descending = request.direction == "desc";
  if (sort_column(request.sort) == "facets.position") {
    std::vector<std::int64_t> page;
    for (std::uint64_t i = request.offset; i < listed.size() && page.size() < page_size; ++i) {
      page.push_back(descending ? listed[listed.size() - 1 - i] : listed[i]);
    }
    return page;
  }
  std::vector<bool> member(static_cast<std::size_t>(row_count));
  for (std::int64_t position : listed) member[static_cast<std::size_t>(position)] = true;
  return marked_page_in_order(
      conn, request.crawlId, request.sort, descending, row_count,
      [&](std::int64_t position) -> Result<bool> {
        return static_cast<bool>(member[static_cast<std::size_t>(position)]);
      },
      request.offset, page_size);
}

// A lookup of an entry costs about as much as reading twenty of them in a
// list: a page found by looking up the positions of the sort's order one
// by one is cheaper than reading the whole list while it needs fewer than
// a twentieth of the list's size in lookups.
constexpr std::uint64_t LOOKUP_COST_IN_LISTED_ENTRIES = 20;

// The page of a tab's, label's or quick filter's `count` entries (all in a
// dense row index of `row_count` rows) in a sort column's order. Near the
// start of a list most rows are in, its entries are looked up one by one
// along the order, the list left unread; otherwise the list is read whole
// (and kept for the pages after).
Result<std::vector<std::int64_t>> entries_page_in_order(sql::Connection& conn, const CrawlPageRequest& request,
                                                        std::string_view tab, std::string_view label,
                                                        std::int64_t count, std::int64_t row_count,
                                                        std::uint64_t page_size) {
  const auto entries = static_cast<std::uint64_t>(std::max<std::int64_t>(count, 1));
  const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(row_count, 1));
  // Lookups expected: the order's positions walked until the page is full.
  const std::uint64_t walked = (request.offset + page_size) * rows / entries;
  TRY_ASSIGN(const std::optional<Positions> kept,
             kept_entry_lists().find(conn, entries_key(request.crawlId, tab, label)));
  if (!kept && walked * LOOKUP_COST_IN_LISTED_ENTRIES < entries) {
    EntryLookup is_entry(conn, request.crawlId, tab, label);
    return marked_page_in_order(conn, request.crawlId, request.sort, request.direction == "desc", row_count, is_entry,
                                request.offset, page_size);
  }
  Positions listed = kept ? *kept : nullptr;
  if (!listed) {
    TRY_ASSIGN(listed, facet_positions(conn, request.crawlId, tab, label));
  }
  return listed_page(conn, request, row_count, *listed, page_size);
}

// The row id of a position in the search index.
constexpr std::int64_t SEARCH_ROWS_PER_CRAWL = std::int64_t{1} << 32;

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
  const Status added = in_savepoint(conn, [&]() -> Status {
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
std::string search_phrase(std::string_view needle) {
  std::string phrase = "\"";
  for (char c : needle) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  phrase += '"';
  return phrase;
}

Result<std::vector<std::int64_t>> positions_matching(sql::Connection& conn, std::int64_t crawl_id,
                                                     std::string_view needle) {
  const std::string phrase = search_phrase(needle);
  std::vector<std::int64_t> found;
  const std::int64_t base = crawl_id * SEARCH_ROWS_PER_CRAWL;
  TRY(conn.for_each_row(
      "SELECT rowid FROM crawl_row_search WHERE crawl_row_search MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(const std::int64_t id, row.get<std::int64_t>(0));
        found.push_back(id - base);
        return ok_status();
      },
      phrase, base, base + SEARCH_ROWS_PER_CRAWL - 1));
  return found;
}

constexpr std::size_t SEARCH_TEXT_CACHE_MAX_BYTES = std::size_t{192} << 20;

// Writes a crawl's copy of its search texts (crawl_search_texts) a chunk at
// a time, from the texts added in position order, each stored as lower()
// gives it (ASCII letters folded), as the search index holds it. A crawl
// whose texts pass SEARCH_TEXT_CACHE_MAX_BYTES keeps no copy: they are never
// held in memory. The caller has deleted the crawl's earlier copy. `keep`:
// the texts written are also kept whole, for take_kept().
class SearchTextCopyWriter {
 public:
  SearchTextCopyWriter(sql::Connection& conn, std::int64_t crawl_id, std::int64_t row_count, bool keep = false)
      : conn_(conn), crawl_id_(crawl_id), row_count_(row_count), keep_(keep) {}

  Status add(std::string_view text) {
    if (too_large_) return ok_status();
    total_bytes_ += text.size();
    if (total_bytes_ > SEARCH_TEXT_CACHE_MAX_BYTES) {
      too_large_ = true;
      return ok_status();
    }
    const std::size_t from = texts_.size();
    texts_.append(text);
    for (std::size_t i = from; i < texts_.size(); ++i) {
      if (texts_[i] >= 'A' && texts_[i] <= 'Z') texts_[i] = static_cast<char>(texts_[i] - 'A' + 'a');
    }
    append_u32le(ends_, static_cast<std::uint32_t>(texts_.size()));
    if (keep_) {
      kept_.append(texts_, from);
      kept_ends_.push_back(static_cast<std::uint32_t>(kept_.size()));
    }
    if (ends_.size() / 4 == CRAWL_SEARCH_TEXT_CHUNK) return flush();
    return ok_status();
  }

  Status finish() {
    if (too_large_) {
      TRY(conn_.execute("DELETE FROM crawl_search_texts WHERE crawl_id=?1", crawl_id_));
      return ok_status();
    }
    if (!ends_.empty()) return flush();
    return ok_status();
  }

  // After finish(): the texts written, one after another, and where each
  // ends in them; none when they were not kept or are too large to hold.
  std::optional<std::pair<std::string, std::vector<std::uint32_t>>> take_kept() {
    if (!keep_ || too_large_) return std::nullopt;
    return std::pair(std::move(kept_), std::move(kept_ends_));
  }

 private:
  Status flush() {
    TRY_ASSIGN(sql::Statement insert,
               conn_.prepare_cached("INSERT INTO crawl_search_texts(crawl_id,chunk,row_count,ends,texts) "
                                    "VALUES(?1,?2,?3,?4,?5)"));
    TRY(insert.bind(1, crawl_id_));
    TRY(insert.bind(2, chunk_++));
    TRY(insert.bind(3, row_count_));
    TRY(insert.bind_blob(4, ends_.data(), ends_.size()));
    TRY(insert.bind_blob(5, texts_.data(), texts_.size()));
    TRY(insert.run());
    insert.reset();
    texts_.clear();
    ends_.clear();
    return ok_status();
  }

  sql::Connection& conn_;
  std::int64_t crawl_id_;
  std::int64_t row_count_;
  std::int64_t chunk_ = 0;
  std::size_t total_bytes_ = 0;
  bool keep_;
  bool too_large_ = false;
  std::string texts_;                // the chunk's texts so far
  std::vector<unsigned char> ends_;  // where each ends in texts_
  std::string kept_;                 // with keep_: every text so far
  std::vector<std::uint32_t> kept_ends_;
};

// A crawl's search texts as held in memory: one buffer, the texts one after
// another. Allocated at its final size and written once: a std::string
// would zero its tens of megabytes first.
struct HeldTexts {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// Walks a crawl's copy of its search texts a chunk at a time, in position
// order: visit(first_row, ends, texts, texts_size) -> bool for each chunk,
// with where each of its texts ends (counted from the start of the chunk's
// texts, checked to be in order and to end with them) and its texts open as
// a blob handle, to be read as the visitor likes; false stops the walk.
// False when the visitor stopped it, or when the crawl has no copy or one
// that does not hold exactly `row_count` rows.
template <typename Visit>
bool walk_search_text_copy(sql::Connection& conn, std::int64_t crawl_id, std::int64_t row_count, Visit&& visit) {
  if (row_count <= 0) return false;
  const auto rows = static_cast<std::size_t>(row_count);
  // Each chunk's texts are read through a blob handle: read as a column,
  // SQLite would first copy each blob into memory of its own, fresh pages
  // for every chunk.
  auto select =
      conn.prepare_cached("SELECT rowid,chunk,row_count,ends FROM crawl_search_texts WHERE crawl_id=?1 ORDER BY chunk");
  if (!select.ok() || !select->bind_all(crawl_id).ok()) return false;
  std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob(nullptr, sqlite3_blob_close);
  auto open_blob = [&](std::int64_t rowid) {
    if (blob) return sqlite3_blob_reopen(blob.get(), rowid) == SQLITE_OK;
    sqlite3_blob* opened = nullptr;
    const int rc = sqlite3_blob_open(conn.raw(), "main", "crawl_search_texts", "texts", rowid, 0, &opened);
    blob.reset(opened);
    return rc == SQLITE_OK;
  };
  std::vector<std::uint32_t> ends;
  ends.reserve(CRAWL_SEARCH_TEXT_CHUNK);
  std::size_t first = 0;
  bool whole = true;
  for (std::int64_t chunk = 0; whole; ++chunk) {
    auto has_row = select->step();
    if (!has_row.ok()) whole = false;
    if (!whole || !*has_row) break;
    sqlite3_stmt* stmt = select->raw();
    const auto* chunk_ends = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 3));
    const auto ends_size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 3));
    const std::size_t expected = std::min<std::size_t>(CRAWL_SEARCH_TEXT_CHUNK, rows - std::min(first, rows));
    if (sqlite3_column_int64(stmt, 1) != chunk || sqlite3_column_int64(stmt, 2) != row_count || expected == 0 ||
        ends_size != expected * 4 || !chunk_ends || !open_blob(sqlite3_column_int64(stmt, 0))) {
      whole = false;
      break;
    }
    const auto texts_size = static_cast<std::size_t>(sqlite3_blob_bytes(blob.get()));
    ends.clear();
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < expected && whole; ++i) {
      const std::uint32_t end = read_u32le(chunk_ends + i * 4);
      whole = end >= last && end <= texts_size;
      last = end;
      ends.push_back(end);
    }
    whole = whole && last == texts_size && visit(first, std::span<const std::uint32_t>(ends), blob.get(), texts_size);
    first += expected;
  }
  blob.reset();
  select->reset();
  return whole && first == rows;
}

// A crawl's search texts read back from its copy into `texts`, one after
// another, and where each position's text ends in them into `ends`: one
// blob read per chunk. False (both left empty) when the crawl has no copy
// or one that does not hold exactly `row_count` rows.
bool read_search_text_copy(sql::Connection& conn, std::int64_t crawl_id, std::int64_t row_count, HeldTexts& texts,
                           std::vector<std::uint32_t>& ends) {
  // length() of a blob is read from its record's header: the size to
  // reserve, without reading the blobs twice.
  auto bytes = conn.query_value<std::optional<std::int64_t>>(
      "SELECT SUM(length(texts)) FROM crawl_search_texts WHERE crawl_id=?1", crawl_id);
  if (!bytes.ok() || !*bytes || **bytes < 0 || static_cast<std::uint64_t>(**bytes) > SEARCH_TEXT_CACHE_MAX_BYTES) {
    return false;
  }
  const auto capacity = static_cast<std::size_t>(**bytes);
  texts.bytes = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(capacity, 1));
  texts.size = 0;
  ends.reserve(static_cast<std::size_t>(std::max<std::int64_t>(row_count, 0)));
  // Tens of megabytes touched at once, on fresh pages: in 2 MiB pages where
  // the system has them, a fault each rather than one per 4 KiB (most of
  // the read's time in 4 KiB pages). Only advice: nothing fails without it.
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(texts.bytes.get());
  const std::uintptr_t first_huge = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t end_huge = (begin + capacity) & ~(HUGE_PAGE - 1);
  if (end_huge > first_huge) {
    (void)::madvise(reinterpret_cast<void*>(first_huge), end_huge - first_huge, MADV_HUGEPAGE);
  }
  const bool whole = walk_search_text_copy(
      conn, crawl_id, row_count,
      [&](std::size_t, std::span<const std::uint32_t> chunk_ends, sqlite3_blob* blob, std::size_t texts_size) {
        if (texts.size + texts_size > capacity) return false;  // grown since its length was read
        const auto base = static_cast<std::uint32_t>(texts.size);
        for (const std::uint32_t end : chunk_ends) ends.push_back(base + end);
        if (texts_size > 0 &&
            sqlite3_blob_read(blob, texts.bytes.get() + base, static_cast<int>(texts_size), 0) != SQLITE_OK) {
          return false;
        }
        texts.size = base + texts_size;
        return true;
      });
  if (whole) return true;
  texts = HeldTexts{};
  std::vector<std::uint32_t>().swap(ends);
  return false;
}

// Replaces a crawl's copy of its search texts with `texts`, whose
// position's text ends at `ends`.
Status write_search_text_copy(sql::Connection& conn, std::int64_t crawl_id, std::string_view texts,
                              const std::vector<std::uint32_t>& ends) {
  TRY(conn.execute("DELETE FROM crawl_search_texts WHERE crawl_id=?1", crawl_id));
  SearchTextCopyWriter writer(conn, crawl_id, static_cast<std::int64_t>(ends.size()));
  std::uint32_t from = 0;
  for (const std::uint32_t end : ends) {
    TRY(writer.add(texts.substr(from, end - from)));
    from = end;
  }
  return writer.finish();
}

using NeedleSearcher = std::boyer_moore_horspool_searcher<std::string_view::const_iterator>;

// Appends to `found` the rows among a run of consecutive texts that hold
// `needle`, ascending. `bytes` holds the run's texts, which start at offset
// `bytes_from`; `ends` are where each text ends, at offsets counted the same
// way; the run's first text is row `first_row`. One search of the run with
// a searcher made once for the needle: each hit names the row it starts in
// (found by walking the ends forward from the last row, so the walk is one
// pass over them in all), whose text must hold all of it; the search goes
// on from that row's end.
void find_in_texts(const char* bytes, std::uint32_t bytes_from, std::span<const std::uint32_t> ends,
                   std::int64_t first_row, std::string_view needle, const NeedleSearcher& searcher,
                   std::vector<std::int64_t>& found) {
  if (needle.empty() || ends.empty()) return;
  const char* const last = bytes + (ends.back() - bytes_from);
  // One or two bytes by memchr, longer needles by Boyer-Moore-Horspool,
  // whose skip table is made once per search rather than on every call as
  // memmem makes its own.
  auto next_hit = [&](const char* from) -> const char* {
    const auto left = static_cast<std::size_t>(last - from);
    if (needle.size() == 1) {
      const void* hit = std::memchr(from, needle.front(), left);
      return hit ? static_cast<const char*>(hit) : last;
    }
    if (needle.size() == 2) {
      // The first byte by memchr, the second compared: glibc's memmem
      // walks a two-byte needle a byte at a time.
      for (const char* at = from; at + 1 < last; ++at) {
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<std::size_t>(last - 1 - at)));
        if (!at) return last;
        if (at[1] == needle[1]) return at;
      }
      return last;
    }
    return searcher(from, last).first;
  };
  std::size_t row = 0;
  const char* from = bytes;
  while (from < last) {
    const char* hit = next_hit(from);
    if (hit == last) break;
    const std::size_t at = static_cast<std::size_t>(hit - bytes) + bytes_from;
    while (ends[row] <= at) ++row;  // a hit lies before the run's end: within some row
    if (at + needle.size() <= ends[row]) {
      found.push_back(first_row + static_cast<std::int64_t>(row));
      from = bytes + (ends[row] - bytes_from);
    } else {
      from = hit + 1;  // across two texts: no match of either
    }
  }
}

// How much of a crawl's copy of its search texts a streamed search reads at
// once (whole texts: more when one text is longer).
constexpr std::size_t STREAM_PIECE_BYTES = std::size_t{256} << 10;

// The positions whose text holds `needle`, ascending, from a crawl's copy of
// its search texts read STREAM_PIECE_BYTES at a time into `piece` (reused)
// and searched as read: what a search of the held texts finds, without the
// tens of megabytes of fresh memory they are held in. `bytes`: the size of
// the texts read. None when the copy cannot answer (see
// walk_search_text_copy).
std::optional<std::vector<std::int64_t>> stream_search_text_copy(sql::Connection& conn, std::int64_t crawl_id,
                                                                 std::int64_t row_count, std::string_view needle,
                                                                 std::vector<char>& piece, std::size_t& bytes) {
  std::vector<std::int64_t> found;
  const NeedleSearcher searcher(needle.begin(), needle.end());
  bytes = 0;
  const bool whole = walk_search_text_copy(
      conn, crawl_id, row_count,
      [&](std::size_t first_row, std::span<const std::uint32_t> ends, sqlite3_blob* blob, std::size_t texts_size) {
        std::size_t row = 0;
        std::uint32_t from = 0;
        while (row < ends.size()) {
          // As many whole texts as fit in a piece, at least one.
          const auto fits = std::upper_bound(ends.begin() + static_cast<std::ptrdiff_t>(row), ends.end(),
                                             static_cast<std::size_t>(from) + STREAM_PIECE_BYTES);
          const std::size_t next = std::max<std::size_t>(row + 1, static_cast<std::size_t>(fits - ends.begin()));
          const std::uint32_t to = ends[next - 1];
          if (piece.size() < to - from) piece.resize(std::max<std::size_t>(to - from, STREAM_PIECE_BYTES));
          if (to > from &&
              sqlite3_blob_read(blob, piece.data(), static_cast<int>(to - from), static_cast<int>(from)) != SQLITE_OK) {
            return false;
          }
          find_in_texts(piece.data(), from, ends.subspan(row, next - row), static_cast<std::int64_t>(first_row + row),
                        needle, searcher, found);
          row = next;
          from = to;
        }
        bytes += texts_size;
        return true;
      });
  if (!whole) return std::nullopt;
  return found;
}

// One crawl's search texts as the search index holds them (lower(), which
// folds ASCII letters as LIKE does; the needle comes lower-cased), read from
// their copy (or from the search index, for a crawl without one, which then
// gets it) into one buffer, in position order, and kept in memory for the
// searches that follow: a substring search of the buffer finds what
// LIKE '%needle%' finds, for needles of any length, where the search index
// reads a posting per row for every trigram of a common needle and cannot
// search one or two characters at all.
//
// The first search of a crawl whose copy is whole, in a database file and
// in a read transaction of the page's own, is answered from the copy a
// piece at a time instead (stream_search_text_copy), and the texts are then
// read into memory apart, on the cache's thread through a read-only
// connection of its own: a fresh buffer of tens of megabytes costs more to
// touch on some machines than the whole search. Searches that come before
// they are held are answered from the copy the same way. The texts read
// apart are taken only if no change was announced (clear()) and no other
// crawl searched since they were asked for, and only if they are the size
// the search read. When they cannot be read apart, the next search reads
// them on its own connection as a crawl without a file does.
//
// A crawl just stored through this process has its texts held from the
// start (offer()): the texts its writer wrote, still in memory, so the first
// search after a save reads nothing. The database may not keep what it was
// offered (the storing transaction rolled back): the first search takes
// them only when the crawl's copy is there with as many bytes for as many
// rows, which for a crawl that had no copy before is the copy written with
// them.
//
// At most one crawl and SEARCH_TEXT_CACHE_MAX_BYTES are held (with at most
// one more crawl's being read apart); they are freed once no search has used
// them for SEARCH_TEXT_CACHE_IDLE, and the piece buffer with them.
// Process-wide: every member is guarded by `mutex_`.
constexpr auto SEARCH_TEXT_CACHE_IDLE = std::chrono::seconds(20);

class SearchTextCache {
 public:
  // The positions whose text holds `needle`, ascending, or none when the
  // crawl's texts are not held and cannot be (too large, unreadable).
  // `row_count`: the crawl's dense row index size.
  Result<std::optional<std::vector<std::int64_t>>> matching(sql::Connection& conn, std::int64_t crawl_id,
                                                            std::int64_t row_count, std::string_view needle) {
    using Found = std::optional<std::vector<std::int64_t>>;
    std::unique_lock lock(mutex_);
    const char* file = sqlite3_db_filename(conn.raw(), "main");
    const bool in_file = file && *file;
    const Texts texts{database_of(conn), crawl_id, row_count};
    if (held_ == texts && !confirmed_) {
      if (copy_holds(conn, crawl_id, row_count, texts_.size)) {
        confirmed_ = true;
      } else {
        clear_locked();
      }
    }
    if (!(held_ == texts) || ends_.size() != static_cast<std::size_t>(row_count)) {
      const bool reading = reading_ && reading_->texts == texts;
      if (!reading) clear_locked();
      if (!reading && in_file && own_read_transaction && !(unreadable_apart_ == texts)) {
        std::size_t bytes = 0;
        auto streamed = stream_search_text_copy(conn, crawl_id, row_count, needle, piece_, bytes);
        if (streamed) {
          reading_ = Reading{texts, bytes, ++last_reading_, false};
          touch_locked();
          return Found{std::move(streamed)};
        }
      } else if (reading) {
        std::size_t bytes = 0;
        auto streamed = stream_search_text_copy(conn, crawl_id, row_count, needle, piece_, bytes);
        if (streamed && bytes == reading_->bytes) {
          touch_locked();
          return Found{std::move(streamed)};
        }
        clear_locked();
      }
      if (!fill_locked(conn, crawl_id, row_count)) return Found{};
      held_ = texts;
    }
    touch_locked();
    Found found(std::in_place);
    find_in_texts(texts_.bytes.get(), 0, ends_, 0, needle, NeedleSearcher(needle.begin(), needle.end()), *found);
    return found;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    clear_locked();
    unreadable_apart_ = Texts{};
  }

  // Holds the texts a writer just stored as a new crawl's copy through
  // `conn` (see above), in place of anything held.
  void offer(sql::Connection& conn, std::int64_t crawl_id, std::string_view bytes, std::vector<std::uint32_t> ends) {
    HeldTexts texts;
    texts.bytes = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(bytes.size(), 1));
    std::memcpy(texts.bytes.get(), bytes.data(), bytes.size());
    texts.size = bytes.size();
    std::lock_guard lock(mutex_);
    clear_locked();
    held_ = Texts{database_of(conn), crawl_id, static_cast<std::int64_t>(ends.size())};
    texts_ = std::move(texts);
    ends_ = std::move(ends);
    confirmed_ = false;
    touch_locked();
  }

  // Waits until no texts are being read apart; the crawl whose texts are
  // held then, if any.
  std::optional<std::int64_t> settle() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return !reading_; });
    if (ends_.empty()) return std::nullopt;
    return held_.crawl_id;
  }

  ~SearchTextCache() {
    if (worker_.joinable()) {
      worker_.request_stop();
      wake_.notify_all();
    }
  }

 private:
  // A database by its file; one without a file (in memory) is one per
  // connection.
  static std::string database_of(sql::Connection& conn) {
    const char* file = sqlite3_db_filename(conn.raw(), "main");
    if (file && *file) return file;
    return "connection:" + std::to_string(reinterpret_cast<std::uintptr_t>(conn.raw()));
  }

  // Whether the crawl's copy of its texts is there, written for `row_count`
  // rows, with `bytes` of texts.
  static bool copy_holds(sql::Connection& conn, std::int64_t crawl_id, std::int64_t row_count, std::size_t bytes) {
    auto stored = conn.query_value<std::optional<std::int64_t>>(
        "SELECT SUM(length(texts)) FROM crawl_search_texts WHERE crawl_id=?1 AND row_count=?2", crawl_id, row_count);
    auto chunks = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_search_texts WHERE crawl_id=?1", crawl_id);
    const auto expected_chunks =
        (static_cast<std::size_t>(row_count) + CRAWL_SEARCH_TEXT_CHUNK - 1) / CRAWL_SEARCH_TEXT_CHUNK;
    return stored.ok() && *stored && static_cast<std::size_t>(**stored) == bytes && chunks.ok() &&
           static_cast<std::size_t>(*chunks) == expected_chunks;
  }

  // Which texts: a crawl of a database, with its row count.
  struct Texts {
    std::string database;
    std::int64_t crawl_id = -1;
    std::int64_t row_count = 0;
    bool operator==(const Texts&) const = default;
  };
  // Texts asked to be read apart: `bytes` as the search read them; `id`
  // tells one request from a later one for the same texts.
  struct Reading {
    Texts texts;
    std::size_t bytes = 0;
    std::uint64_t id = 0;
    bool started = false;
  };

  void touch_locked() {
    last_use_ = std::chrono::steady_clock::now();
    if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
    wake_.notify_all();
  }

  bool fill_locked(sql::Connection& conn, std::int64_t crawl_id, std::int64_t row_count) {
    HeldTexts held;
    std::vector<std::uint32_t> ends;
    if (read_search_text_copy(conn, crawl_id, row_count, held, ends)) {
      texts_ = std::move(held);
      ends_ = std::move(ends);
      return true;
    }
    std::string texts;
    ends.reserve(static_cast<std::size_t>(row_count));
    std::int64_t expected = 0;
    bool fits = true;
    // From the search index, whose texts lie in row id order: one range of
    // its table, where the row index would be read through its key, a
    // lookup per row.
    const std::int64_t base = crawl_id * SEARCH_ROWS_PER_CRAWL;
    auto select = conn.prepare_cached(
        "SELECT rowid-?1,search_text FROM crawl_row_search WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
    if (!select.ok() || !select->bind_all(base, base + row_count - 1).ok()) return false;
    while (true) {
      auto has_row = select->step();
      if (!has_row.ok()) return false;
      if (!*has_row) break;
      sqlite3_stmt* stmt = select->raw();
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1));
      if (sqlite3_column_int64(stmt, 0) != expected++ || texts.size() + size > SEARCH_TEXT_CACHE_MAX_BYTES) {
        fits = false;
        break;
      }
      if (text) texts.append(text, size);
      ends.push_back(static_cast<std::uint32_t>(texts.size()));
    }
    select->reset();
    if (!fits || expected != row_count) return false;
    // Kept for the next first search, when the database can take it now.
    (void)in_savepoint(conn, [&] { return write_search_text_copy(conn, crawl_id, texts, ends); });
    held.bytes = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(texts.size(), 1));
    std::memcpy(held.bytes.get(), texts.data(), texts.size());
    held.size = texts.size();
    std::string().swap(texts);
    texts_ = std::move(held);
    ends_ = std::move(ends);
    return true;
  }

  // The texts asked for, read from their copy through a read-only
  // connection of this thread's own, in one read transaction.
  static bool read_apart(const Reading& reading, HeldTexts& texts, std::vector<std::uint32_t>& ends) {
    auto conn = sql::Connection::open(reading.texts.database, SQLITE_OPEN_READONLY);
    if (!conn.ok() || !conn->set_busy_timeout(BUSY_TIMEOUT_MS).ok() || !conn->execute_batch("BEGIN").ok()) {
      return false;
    }
    const bool read = read_search_text_copy(*conn, reading.texts.crawl_id, reading.texts.row_count, texts, ends);
    (void)conn->execute_batch("COMMIT");
    return read && texts.size == reading.bytes;
  }

  void clear_locked() {
    const bool held = !ends_.empty();
    texts_ = HeldTexts{};
    std::vector<std::uint32_t>().swap(ends_);
    std::vector<char>().swap(piece_);
    held_ = Texts{};
    confirmed_ = true;
    reading_.reset();
    settled_.notify_all();
    if (held) ::malloc_trim(0);
  }

  // The cache's thread: reads the texts asked for apart, and frees the held
  // texts once unused for SEARCH_TEXT_CACHE_IDLE.
  void work(std::stop_token stop) {
    // Named, so that its CPU time can be told from a search's.
    (void)::pthread_setname_np(::pthread_self(), "search-texts");
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (reading_ && !reading_->started) {
        reading_->started = true;
        const Reading reading = *reading_;
        lock.unlock();
        HeldTexts texts;
        std::vector<std::uint32_t> ends;
        const bool read = read_apart(reading, texts, ends);
        lock.lock();
        if (reading_ && reading_->id == reading.id) {
          if (read) {
            texts_ = std::move(texts);
            ends_ = std::move(ends);
            held_ = reading.texts;
            std::vector<char>().swap(piece_);
          } else {
            unreadable_apart_ = reading.texts;
          }
          reading_.reset();
          settled_.notify_all();
        }
        continue;
      }
      if (ends_.empty() && !reading_) {
        std::vector<char>().swap(piece_);
        wake_.wait(lock, stop, [&] { return !ends_.empty() || (reading_ && !reading_->started); });
        continue;
      }
      const auto deadline = last_use_ + SEARCH_TEXT_CACHE_IDLE;
      if (std::chrono::steady_clock::now() >= deadline) {
        clear_locked();
      } else {
        wake_.wait_until(lock, stop, deadline, [&] { return reading_ && !reading_->started; });
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable_any settled_;
  Texts held_;                       // whose texts are held
  bool confirmed_ = true;            // false: offered, not yet found in the database
  HeldTexts texts_;                  // every row's text, one after another
  std::vector<std::uint32_t> ends_;  // where each position's text ends in texts_
  std::vector<char> piece_;          // a streamed search's piece of the texts
  std::optional<Reading> reading_;   // texts asked for or being read apart
  std::uint64_t last_reading_ = 0;
  Texts unreadable_apart_;  // texts whose read apart failed: read on the searching connection
  std::chrono::steady_clock::time_point last_use_;
  std::jthread worker_;
};

SearchTextCache& search_text_cache() {
  static SearchTextCache cache;
  return cache;
}

// Whether most of the crawl's rows hold `needle`, judged from the search
// index over its first rows: a needle whose trigrams are that common costs
// the phrase match a posting per row and trigram.
Result<bool> matches_most_rows(sql::Connection& conn, std::int64_t crawl_id, const std::string& phrase) {
  // A crawl of fewer rows is judged by all of them against the same bar.
  constexpr std::int64_t sample = 1000;
  const std::int64_t base = crawl_id * SEARCH_ROWS_PER_CRAWL;
  TRY_ASSIGN(const std::int64_t found,
             conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_row_search WHERE crawl_row_search MATCH ?1 AND "
                                            "rowid BETWEEN ?2 AND ?3",
                                            phrase, base, base + sample - 1));
  return found * 2 >= sample;
}

// The positions (ascending) that are among a tab's, label's or quick
// filter's entries: a few looked up one by one, many merged with the
// entries read in order.
Result<std::vector<std::int64_t>> among_entries(sql::Connection& conn, std::int64_t crawl_id, std::string_view tab,
                                                std::string_view label, std::vector<std::int64_t> positions) {
  constexpr std::size_t LOOK_UP_AT_MOST = 4096;
  if (positions.size() > LOOK_UP_AT_MOST) {
    TRY_ASSIGN(const Positions entries, facet_positions(conn, crawl_id, tab, label));
    return common_positions(positions, *entries);
  }
  TRY_ASSIGN(sql::Statement lookup,
             conn.prepare_cached("SELECT 1 FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3 AND "
                                 "position=?4"));
  std::vector<std::int64_t> kept;
  for (std::int64_t position : positions) {
    lookup.reset();
    TRY(lookup.bind_all(crawl_id, tab, label, position));
    TRY_ASSIGN(const bool found, lookup.step());
    if (found) kept.push_back(position);
  }
  lookup.reset();
  return kept;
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

// None when neither the texts in memory nor the search index can answer
// (the page query searches then).
Result<std::optional<SearchedPage>> searched_page(sql::Connection& conn, const CrawlPageRequest& request,
                                                  std::string_view tab, std::string_view label, std::string_view needle,
                                                  std::string_view segment, std::uint64_t page_size) {
  if (!ensure_crawl_searchable(conn, request.crawlId)) return std::optional<SearchedPage>{};
  // A needle of three characters or more that few rows hold is found
  // through the search index; a shorter one, or one most rows hold, in the
  // texts in memory.
  bool in_memory = !index_can_search(needle);
  if (!in_memory) {
    TRY_ASSIGN(in_memory, matches_most_rows(conn, request.crawlId, search_phrase(needle)));
  }
  std::vector<std::int64_t> matches;
  // Counted only when needed: the count walks the row index's key.
  std::optional<std::int64_t> row_count;
  if (in_memory) {
    TRY_ASSIGN(row_count, dense_row_count(conn, request.crawlId));
  }
  bool found = false;
  if (in_memory && row_count) {
    TRY_ASSIGN(auto cached, search_text_cache().matching(conn, request.crawlId, *row_count, needle));
    if (cached) {
      matches = std::move(*cached);
      found = true;
    }
  }
  if (!found) {
    if (!index_can_search(needle)) return std::optional<SearchedPage>{};
    TRY_ASSIGN(matches, positions_matching(conn, request.crawlId, needle));
  }
  if (!matches.empty()) {
    if (!in_memory) {
      TRY_ASSIGN(row_count, dense_row_count(conn, request.crawlId));
    }
    // Every match has its row-index row: with a dense row index, a tab that
    // holds every row keeps them all.
    bool every_row = false;
    if (row_count) {
      TRY_ASSIGN(every_row, entries_are_every_row(conn, request.crawlId, tab, label, *row_count));
    }
    if (!every_row) {
      TRY_ASSIGN(matches, among_entries(conn, request.crawlId, tab, label, std::move(matches)));
    }
  }
  if (!matches.empty() && !segment.empty()) {
    // Every match is a row of the row index: a quick filter that holds
    // every row keeps them all, its list unread.
    bool every_row = false;
    if (row_count) {
      TRY_ASSIGN(every_row, entries_are_every_row(conn, request.crawlId, SEGMENT_TAB, segment, *row_count));
    }
    if (!every_row) {
      TRY_ASSIGN(matches, among_entries(conn, request.crawlId, SEGMENT_TAB, segment, std::move(matches)));
    }
  }
  SearchedPage page;
  page.total = static_cast<std::int64_t>(matches.size());
  if (request.offset >= matches.size()) return std::optional<SearchedPage>(std::move(page));
  const bool descending = request.direction == "desc";
  const std::string_view column = sort_column(request.sort);
  if (column == "facets.position" || (row_count && matches.back() < *row_count)) {
    TRY_ASSIGN(page.positions, listed_page(conn, request, row_count.value_or(0), matches, page_size));
    return std::optional<SearchedPage>(std::move(page));
  }
  std::uint64_t skipped = 0;
  // Keeps the matches among `position`s in sort order until the page is full.
  auto keep = [&](std::int64_t position, bool matching) {
    if (!matching) return;
    if (skipped < request.offset) {
      ++skipped;
      return;
    }
    page.positions.push_back(position);
  };
  // row_index.words -> words: the same column of the same table.
  const std::string walk = "SELECT position FROM crawl_row_index WHERE crawl_id=?1 ORDER BY " +
                           std::string(column.substr(column.find('.') + 1)) + (descending ? " DESC" : " ASC") +
                           ",position ASC";
  TRY_ASSIGN(sql::Statement order, conn.prepare_cached(walk));
  TRY(order.bind_all(request.crawlId));
  while (page.positions.size() < page_size) {
    TRY_ASSIGN(const bool has_row, order.step());
    if (!has_row) break;
    TRY_ASSIGN(const std::int64_t position, sql::Row(order).get<std::int64_t>(0));
    keep(position, std::binary_search(matches.begin(), matches.end(), position));
  }
  order.reset();
  return std::optional<SearchedPage>(std::move(page));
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

void forget_cached_search_texts() { search_text_cache().clear(); }

std::optional<std::int64_t> settle_cached_search_texts() { return search_text_cache().settle(); }

Status store_crawl_row_index(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows) {
  forget_cached_search_texts();
  TRY(ensure_crawl_view_tables(conn));
  TRY(conn.execute("DELETE FROM crawl_row_index WHERE crawl_id=?1", crawl_id));
  TRY(conn.execute("DELETE FROM crawl_row_search WHERE rowid BETWEEN ?1*4294967296 AND ?1*4294967296+4294967295",
                   crawl_id));
  TRY(conn.execute("INSERT OR IGNORE INTO crawl_row_search_crawls(crawl_id) VALUES(?1)", crawl_id));
  TRY(conn.execute("DELETE FROM crawl_row_orders WHERE crawl_id=?1", crawl_id));
  TRY(conn.execute("DELETE FROM crawl_search_texts WHERE crawl_id=?1", crawl_id));
  // A new crawl's texts are held for the searches that follow its save.
  const bool new_copy = sqlite3_changes64(conn.raw()) == 0;
  SearchTextCopyWriter search_copy(conn, crawl_id, static_cast<std::int64_t>(rows.size()), new_copy);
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
    TRY(insert_search.bind_all(crawl_id * SEARCH_ROWS_PER_CRAWL + static_cast<std::int64_t>(position), search_text));
    TRY(insert_search.run());
    TRY(search_copy.add(search_text));
    for (std::string_view filter : crawl_row_quick_filters(row)) {
      insert_filter.reset();
      TRY(insert_filter.bind_all(crawl_id, filter, position));
      TRY(insert_filter.run());
    }
  }
  TRY(search_copy.finish());
  if (auto kept = search_copy.take_kept()) {
    search_text_cache().offer(conn, crawl_id, kept->first, std::move(kept->second));
  }
  // Positions are kept in four bytes, as in the search index's row ids.
  if (rows.size() > std::numeric_limits<std::uint32_t>::max()) return ok_status();
  for (const auto& entry : SORT_COLUMNS) {
    for (const bool descending : {false, true}) {
      // A value the row index cannot hold has failed its insert above.
      if (auto order = page_order(rows, entry.word, descending)) {
        TRY(write_order(conn, crawl_id, order_name(entry.word, descending), *order));
      }
    }
  }
  return ok_status();
}

std::string_view crawl_page_count_sql() { return COUNT_QUERY; }

std::string crawl_page_position_sql(std::string_view sort, std::string_view direction) {
  return position_query(sort, direction);
}

namespace {

// A page's total and the positions of its rows, in page order.
struct PagePositions {
  std::uint64_t total = 0;
  std::vector<std::int64_t> positions;
};

Result<PagePositions> page_positions(sql::Connection& conn, const CrawlPageRequest& request);

// Runs read() -> Result<T> in one read transaction, unless the caller has
// one open: one snapshot for a page's count and its rows, and one file lock
// instead of one per statement (a tenth of a page's time went to taking and
// dropping it). The index upkeep a page may do (a search index, a sort order
// or the search texts' copy of an older crawl) is committed with it.
template <typename Read>
auto in_read_transaction(sql::Connection& conn, Read&& read) -> decltype(read()) {
  if (sqlite3_get_autocommit(conn.raw()) == 0) return read();
  TRY(conn.execute_batch("BEGIN DEFERRED"));
  own_read_transaction = true;
  auto result = read();
  own_read_transaction = false;
  if (!result.ok() || !conn.execute_batch("COMMIT").ok()) (void)conn.execute_batch("ROLLBACK");
  return result;
}

// Steps `read_row` to the stored row at a position and hands its text to
// `take`; a missing row fails the page.
template <typename Take>
Status read_stored_rows(sql::Connection& conn, std::int64_t crawl_id, const std::vector<std::int64_t>& positions,
                        Take&& take) {
  TRY_ASSIGN(sql::Statement read_row, conn.prepare_cached(READ_ROW));
  for (std::int64_t position : positions) {
    read_row.reset();
    TRY(read_row.bind_all(crawl_id, position));
    TRY_ASSIGN(bool found, read_row.step());
    if (!found) return Error{sql::NO_ROWS_TEXT};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(read_row.raw(), 0));
    take(text ? std::optional<std::string_view>(
                    std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(read_row.raw(), 0))))
              : std::nullopt);
  }
  read_row.reset();
  return ok_status();
}

}  // namespace

Result<CrawlPage> read_crawl_page(sql::Connection& conn, const CrawlPageRequest& request) {
  TRY(ensure_crawl_view_tables(conn));
  return in_read_transaction(conn, [&]() -> Result<CrawlPage> {
    TRY_ASSIGN(const PagePositions found, page_positions(conn, request));
    CrawlPage page;
    page.total = found.total;
    page.rows.reserve(found.positions.size());
    // A stored value that is not a readable row shortens the page only.
    TRY(read_stored_rows(conn, request.crawlId, found.positions, [&](std::optional<std::string_view> json) {
      if (!json) return;
      if (auto parsed = stored_row_from_json(*json)) page.rows.push_back(std::move(*parsed));
    }));
    return page;
  });
}

Result<std::optional<StoredCrawlPage>> read_crawl_page_as_stored(sql::Connection& conn,
                                                                 const CrawlPageRequest& request) {
  using Page = std::optional<StoredCrawlPage>;
  TRY(ensure_crawl_view_tables(conn));
  TRY(ensure_crawl_row_table(conn));
  return in_read_transaction(conn, [&]() -> Result<Page> {
    TRY_ASSIGN(const bool as_stored, rows_load_as_stored(conn, request.crawlId));
    if (!as_stored) return Page{};
    TRY_ASSIGN(const PagePositions found, page_positions(conn, request));
    StoredCrawlPage page;
    page.total = found.total;
    page.rows.reserve(found.positions.size());
    TRY(read_stored_rows(conn, request.crawlId, found.positions, [&](std::optional<std::string_view> json) {
      if (json) page.rows.emplace_back(*json);
    }));
    return Page(std::move(page));
  });
}

namespace {

Result<PagePositions> page_positions(sql::Connection& conn, const CrawlPageRequest& request) {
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

  PagePositions page;
  const std::uint64_t page_size = request.limit == 0 ? 1 : std::min(request.limit, CRAWL_PAGE_MAX_ROWS);
  std::vector<std::int64_t>& positions = page.positions;
  positions.reserve(page_size);
  auto take = [&](const sql::Row& row) -> Status {
    TRY_ASSIGN(std::int64_t position, row.get<std::int64_t>(0));
    positions.push_back(position);
    return ok_status();
  };
  const std::string needle = unicode_lower(trim(request.query));
  if (!search.empty()) {
    TRY_ASSIGN(std::optional<SearchedPage> searched,
               searched_page(conn, request, tab, label, needle, segment, page_size));
    if (searched) {
      page.total = static_cast<std::uint64_t>(searched->total);
      positions = std::move(searched->positions);
      return page;
    }
  }
  TRY_ASSIGN(const PageTotal total, page_total(conn, request.crawlId, tab, label, search, segment));
  page.total = static_cast<std::uint64_t>(total.total);

  // The position query selects the same entries the total counts: from an
  // offset at or past the total it yields none, whatever it would cost.
  if (request.offset >= page.total) return page;

  if (total.coverage == Coverage::kEveryRow) {
    TRY_ASSIGN(positions, every_row_page(conn, request.crawlId, request.sort, request.direction, total.total,
                                         request.offset, page_size));
  } else if (total.coverage == Coverage::kListed) {
    TRY_ASSIGN(positions, listed_page(conn, request, total.rows, total.listed, page_size));
  } else if (total.coverage == Coverage::kEntries && sort_column(request.sort) != "facets.position") {
    // The entries in the sort's stored order, rather than the join sorting
    // them all.
    TRY_ASSIGN(positions, entries_page_in_order(conn, request, tab, label, total.total, total.rows, page_size));
  } else if (auto direct = page_without_join(total.coverage, request.sort, request.direction)) {
    TRY(conn.for_each_row(*direct, take, request.crawlId, tab, label, page_size, clamp_to_i64(request.offset)));
  } else {
    TRY(conn.for_each_row(position_query(request.sort, request.direction), take, request.crawlId, tab, label, search,
                          segment, page_size, clamp_to_i64(request.offset)));
  }

  return page;
}

}  // namespace

Result<CrawlPage> load_crawl_page_rows(LocalDb& db, const CrawlPageRequest& request) {
  TRY_ASSIGN(auto conn, db.lock());
  return read_crawl_page(*conn, request);
}

}  // namespace pellark
