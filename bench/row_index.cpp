// Paging index at 100,000 rows: writing the view indexes and the row index in
// one transaction (against a plain prepared-statement loop of the same size),
// then the page queries the crawl view issues.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/classifier.hpp"
#include "analysis/facets.hpp"
#include "app/command.hpp"
#include "app/crawl_answers.hpp"
#include "realistic_site.hpp"
#include "store/crawl_fields.hpp"
#include "store/crawl_store.hpp"
#include "store/db.hpp"
#include "store/row_index.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t CRAWL_ID = 1;
constexpr int ROW_COUNT = 100'000;

// Rows of a crawl of the realistic site (bench/realistic_site.hpp), made
// once per process.
std::vector<CrawlRow> generate_rows() {
  static const std::vector<CrawlRow> rows =
      bench::realistic_rows(bench::RealisticSite(ROW_COUNT), ROW_COUNT, "http://bench.test");
  return rows;
}

struct BenchDb {
  fs::path dir;
  sql::Connection conn;
  std::vector<CrawlRow> rows;
  ~BenchDb() {
    conn = sql::Connection();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void check(const Status& status, benchmark::State& state) {
  if (!status.ok()) state.SkipWithError(status.error().c_str());
}

std::unique_ptr<BenchDb> open_bench_db(const char* name) {
  auto db = std::make_unique<BenchDb>();
  db->dir = fs::temp_directory_path() / (std::string("pellark-bench-") + name + "-" + std::to_string(::getpid()));
  fs::create_directories(db->dir);
  // Opened and set up as the application opens its database.
  db->conn = std::move(open_database(db->dir / "pellark.sqlite3")).value();
  if (!run_base_schema(db->conn).ok()) std::abort();
  return db;
}

// The stored crawl shared by the page benchmarks. PELLARK_BENCH_DB_IN=FILE
// pages over a crawl stored earlier (with PELLARK_BENCH_DB_OUT) instead.
BenchDb& stored_crawl() {
  static std::unique_ptr<BenchDb> db = [] {
    if (const char* in = std::getenv("PELLARK_BENCH_DB_IN")) {
      auto db = std::make_unique<BenchDb>();
      db->conn = std::move(open_database(in)).value();
      // PELLARK_BENCH_PRAGMA: settings to try on that connection.
      if (const char* pragma = std::getenv("PELLARK_BENCH_PRAGMA")) {
        if (!db->conn.execute_batch(pragma).ok()) std::abort();
      }
      return db;
    }
    auto db = open_bench_db("pages");
    db->rows = generate_rows();
    auto done = sql::in_transaction(db->conn, [&]() -> Status {
      TRY_ASSIGN(sql::Statement insert,
                 db->conn.prepare("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)"));
      for (std::size_t i = 0; i < db->rows.size(); ++i) {
        insert.reset();
        TRY(insert.bind_all(CRAWL_ID, static_cast<std::int64_t>(i), crawl_row_to_json(db->rows[i])));
        TRY(insert.run());
      }
      TRY(store_crawl_view_indexes(db->conn, CRAWL_ID, build_crawl_facets(db->rows)));
      TRY(store_crawl_row_index(db->conn, CRAWL_ID, db->rows));
      // Classified, their duplicates marked: listed as loading as stored, as
      // store_crawl lists such rows.
      TRY(ensure_crawl_row_table(db->conn));
      TRY(db->conn.execute("INSERT INTO crawl_rows_as_loaded(crawl_id) VALUES(?1)", CRAWL_ID));
      return ok_status();
    });
    if (!done.ok()) std::abort();
    // PELLARK_BENCH_DB_OUT=FILE keeps a copy of the stored crawl, for query
    // plans and experiments in the sqlite3 shell.
    if (const char* out = std::getenv("PELLARK_BENCH_DB_OUT")) {
      if (!db->conn.execute("VACUUM INTO ?1", std::string(out)).ok()) std::abort();
    }
    return db;
  }();
  return *db;
}

// Each iteration stores the indexes of a new crawl id, as storing a crawl does.
void BM_StoreIndexes(benchmark::State& state) {
  auto db = open_bench_db("store");
  (void)ensure_crawl_view_tables(db->conn);
  const std::vector<CrawlRow> rows = generate_rows();
  const CrawlFacets facets = build_crawl_facets(rows);
  std::int64_t crawl_id = 100;
  for (auto _ : state) {
    ++crawl_id;
    check(sql::in_transaction(db->conn,
                              [&]() -> Status {
                                TRY(store_crawl_view_indexes(db->conn, crawl_id, facets));
                                return store_crawl_row_index(db->conn, crawl_id, rows);
                              }),
          state);
  }
}
BENCHMARK(BM_StoreIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same inserts into the same tables from values computed beforehand, in
// one plain prepared-statement loop per table: the floor for the writers.
void BM_PlainPreparedLoop(benchmark::State& state) {
  auto db = open_bench_db("plain");
  (void)ensure_crawl_view_tables(db->conn);
  const std::vector<CrawlRow> rows = generate_rows();
  const CrawlFacets facets = build_crawl_facets(rows);
  struct FacetRow {
    std::string tab;
    std::string label;
    std::uint64_t position;
  };
  std::vector<FacetRow> facet_rows;
  for (const auto& [tab, positions] : facets.tabPositions)
    for (auto p : positions) facet_rows.push_back({tab, "", p});
  for (const auto& [category, labels] : facets.issuePositions)
    for (const auto& [label, positions] : labels)
      for (auto p : positions) facet_rows.push_back({category, label, p});
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (auto filter : crawl_row_quick_filters(rows[i])) facet_rows.push_back({"__segment__", std::string(filter), i});
  std::vector<std::string> search_texts;
  for (const auto& row : rows) search_texts.push_back(crawl_row_search_text(row));
  const bool with_rows = state.range(0) != 0;
  std::vector<std::string> row_json;
  if (with_rows)
    for (const auto& row : rows) row_json.push_back(crawl_row_to_json(row));

  std::int64_t crawl_id = 100;
  for (auto _ : state) {
    ++crawl_id;
    check(sql::in_transaction(
              db->conn,
              [&]() -> Status {
                if (with_rows) {
                  TRY_ASSIGN(sql::Statement insert, db->conn.prepare("INSERT INTO crawl_rows(crawl_id,position,"
                                                                     "row_json) VALUES(?1,?2,?3)"));
                  for (std::size_t i = 0; i < rows.size(); ++i) {
                    insert.reset();
                    TRY(insert.bind_all(crawl_id, static_cast<std::int64_t>(i), row_json[i]));
                    TRY(insert.run());
                  }
                }
                TRY_ASSIGN(sql::Statement facet, db->conn.prepare("INSERT OR IGNORE INTO crawl_row_facets(crawl_id,"
                                                                  "tab,label,position) VALUES(?1,?2,?3,?4)"));
                for (const auto& f : facet_rows) {
                  facet.reset();
                  TRY(facet.bind_all(crawl_id, f.tab, f.label, f.position));
                  TRY(facet.run());
                }
                TRY_ASSIGN(sql::Statement index,
                           db->conn.prepare("INSERT INTO crawl_row_index(crawl_id,position,address,status,"
                                            "indexability,words,depth,inlinks,search_text) VALUES(?1,?2,?3,?4,?5,"
                                            "?6,?7,?8,?9)"));
                for (std::size_t i = 0; i < rows.size(); ++i) {
                  index.reset();
                  TRY(index.bind_all(crawl_id, static_cast<std::int64_t>(i), rows[i].url, rows[i].status,
                                     rows[i].indexability, rows[i].wordCount, rows[i].depth, rows[i].inlinks,
                                     search_texts[i]));
                  TRY(index.run());
                }
                return ok_status();
              }),
          state);
  }
  state.counters["facet_rows"] = static_cast<double>(facet_rows.size());
}
// Arg 0: the index tables only (the floor for BM_StoreIndexes); arg 1: the
// stored rows' JSON too (the floor for BM_SaveCrawl).
BENCHMARK(BM_PlainPreparedLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// store_crawl as save_crawl runs it: rows, issue groups, facets, view
// indexes, row index, requirement results and recommendations of 100,000
// rows in one transaction. Arg: the page cache in MiB (64: the
// application's).
void BM_SaveCrawl(benchmark::State& state) {
  auto db = open_bench_db("save");
  (void)db->conn.execute_batch("PRAGMA cache_size=-" + std::to_string(state.range(0) * 1024));
  const std::vector<CrawlRow> rows = generate_rows();
  for (auto _ : state) {
    auto stored = store_crawl(db->conn, "bench-project", "https://bench.test/", rows);
    if (!stored.ok()) state.SkipWithError(stored.error().c_str());
  }
}
BENCHMARK(BM_SaveCrawl)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

CrawlPageRequest page_request() {
  CrawlPageRequest r;
  r.crawlId = CRAWL_ID;
  r.tab = "Internal";
  r.issueFilter = "all";
  r.limit = 100;
  return r;
}

void run_page(benchmark::State& state, const CrawlPageRequest& r) {
  BenchDb& db = stored_crawl();
  // One untimed page first: the pages it reads come into the page cache, as
  // for a crawl being looked through.
  (void)read_crawl_page(db.conn, r);
  (void)settle_cached_search_texts();  // held before the timed pages
  for (auto _ : state) {
    auto page = read_crawl_page(db.conn, r);
    if (!page.ok()) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(page->rows.data());
    state.counters["total"] = static_cast<double>(page->total);
  }
}

// The first searches of a crawl right after it is saved, in the host that
// saved it: save_crawl through the host's connection (untimed), then a
// search matching every row and one of a single character, as someone who
// has just stored a crawl types into the URL view's search box. Counters:
// each search's wall time (ms). Each iteration saves the crawl again, under
// a new id.
void BM_SearchesAfterSave(benchmark::State& state) {
  auto bench = open_bench_db("after-save");
  LocalDb db(std::move(open_database(bench->dir / "pellark.sqlite3")).value());
  const std::vector<CrawlRow> rows = generate_rows();
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    state.PauseTiming();
    auto crawl_id = save_crawl(db, "bench-project", "https://bench.test/", rows);
    if (!crawl_id.ok()) {
      state.SkipWithError(crawl_id.error().c_str());
      return;
    }
    state.ResumeTiming();
    CrawlPageRequest r = page_request();
    r.crawlId = *crawl_id;
    r.query = "bench.test/";
    const auto t0 = Clock::now();
    auto first = load_crawl_page_rows(db, r);
    const auto t1 = Clock::now();
    r.query = "e";
    auto second = load_crawl_page_rows(db, r);
    const auto t2 = Clock::now();
    if (!first.ok() || !second.ok()) {
      state.SkipWithError((first.ok() ? second.error() : first.error()).c_str());
      return;
    }
    state.counters["first_search_ms"] = ms(t1 - t0);
    state.counters["one_character_ms"] = ms(t2 - t1);
    state.PauseTiming();
    (void)settle_cached_search_texts();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SearchesAfterSave)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One page case: a name and its request, built on the whole "Internal" tab,
// first 100 rows, in position order.
struct PageCase {
  std::string name;
  CrawlPageRequest request = page_request();
};

std::vector<PageCase> page_cases() {
  std::vector<PageCase> cases;
  // Every sort column and direction, first page of the whole tab.
  for (const char* sort : {"", "words", "depth", "status", "address", "inlinks", "indexability"}) {
    for (const char* direction : {"asc", "desc"}) {
      PageCase c{std::string("sort/") + (*sort ? sort : "position") + "/" + direction};
      c.request.sort = sort;
      c.request.direction = direction;
      cases.push_back(c);
    }
  }
  // Middle and last page, in position order and sorted.
  for (const char* sort : {"", "words", "address", "indexability"}) {
    for (std::uint64_t offset : {std::uint64_t{50'000}, std::uint64_t{ROW_COUNT - 100}}) {
      PageCase c{std::string("offset/") + (*sort ? sort : "position") + "/" + std::to_string(offset)};
      c.request.sort = sort;
      c.request.direction = "desc";
      c.request.offset = offset;
      cases.push_back(c);
    }
  }
  // Filters: a dense (every row) and a sparse issue label, a label no row
  // has, a dense and a sparse quick filter, a label with a quick filter; in
  // position order and by words.
  struct Filter {
    const char* name;
    const char* tab;
    const char* label;
    const char* segment;
  };
  for (const Filter& f :
       {Filter{"label-dense", "Security", "Missing CSP", ""},
        Filter{"label-sparse", "Response Codes", "4xx client error", ""},
        Filter{"label-missing", "Response Codes", "no such label", ""},
        Filter{"segment-dense", "Internal", "all", "html"}, Filter{"segment-sparse", "Internal", "all", "nonindexable"},
        Filter{"segment-issues", "Internal", "all", "issues"},
        Filter{"segment-indexable", "Internal", "all", "indexable"},
        Filter{"label+segment", "Page Titles", "Too short", "nonindexable"}}) {
    for (const char* sort : {"", "words"}) {
      PageCase c{std::string("filter/") + f.name + "/" + (*sort ? sort : "position")};
      c.request.tab = f.tab;
      c.request.issueFilter = f.label;
      c.request.segment = f.segment;
      c.request.sort = sort;
      c.request.direction = "desc";
      cases.push_back(c);
    }
  }
  // Searches matching every row, about 1% and none; one typed in capitals
  // with a quick filter.
  for (const auto& [name, query] : std::vector<std::pair<const char*, const char*>>{{"many", "bench.test/"},
                                                                                    {"few", "/de/s3/"},
                                                                                    {"none", "no-such-text"},
                                                                                    {"one-character", "e"},
                                                                                    {"two-characters", "de"}}) {
    for (const char* sort : {"", "words"}) {
      PageCase c{std::string("search/") + name + "/" + (*sort ? sort : "position")};
      c.request.query = query;
      c.request.sort = sort;
      c.request.direction = "desc";
      cases.push_back(c);
    }
  }
  PageCase upper{"search/capitals+segment/position"};
  upper.request.query = "/DE/S3/";
  upper.request.segment = "issues";
  cases.push_back(upper);
  // One character within a quick filter most rows are in: the filter's
  // entries narrow a match of nearly every row.
  for (const char* sort : {"", "words"}) {
    PageCase c{std::string("search/one-character+segment/") + (*sort ? sort : "position")};
    c.request.query = "e";
    c.request.segment = "issues";
    c.request.sort = sort;
    c.request.direction = "desc";
    cases.push_back(c);
  }
  return cases;
}

const bool PAGE_CASES_REGISTERED = [] {
  for (const PageCase& c : page_cases()) {
    benchmark::RegisterBenchmark(("BM_Page/" + c.name).c_str(), [r = c.request](benchmark::State& state) {
      run_page(state, r);
    })->Unit(benchmark::kMillisecond);
  }
  return true;
}();

// The first page after the database changed: each iteration another
// connection first commits a write (untimed), as saving a crawl, a job's
// progress or a setting does. The paging connection's page cache and what
// it kept between pages (extents, entry lists) are dropped then; the search
// texts held in memory are not (they follow the crawl's row index).
// `drop_texts`: the held search texts are dropped too (the first search of
// a crawl after the change).
void run_page_after_change(benchmark::State& state, const CrawlPageRequest& r, bool drop_texts = false) {
  BenchDb& db = stored_crawl();
  const char* file = sqlite3_db_filename(db.conn.raw(), "main");
  auto writer = open_database(file ? file : "");
  if (!writer.ok()) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  (void)read_crawl_page(db.conn, r);
  (void)settle_cached_search_texts();  // held before the timed pages
  std::int64_t serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto wrote = writer->execute(
        "INSERT INTO app_state(key,value) VALUES('bench_change',?1) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value",
        std::to_string(++serial));
    if (drop_texts) forget_cached_search_texts();
    state.ResumeTiming();
    if (!wrote.ok()) {
      state.SkipWithError(wrote.error().c_str());
      return;
    }
    auto page = read_crawl_page(db.conn, r);
    if (!page.ok()) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(page->rows.data());
    state.counters["total"] = static_cast<double>(page->total);
    state.PauseTiming();
    if (drop_texts) (void)settle_cached_search_texts();  // the texts read apart after a first search
    state.ResumeTiming();
  }
}

const bool AFTER_CHANGE_CASES_REGISTERED = [] {
  for (const PageCase& c : page_cases()) {
    if (c.name.starts_with("filter/segment") || c.name.starts_with("filter/label+segment") ||
        c.name.starts_with("search/one-character") || c.name == "sort/words/desc" || c.name == "sort/position/desc" ||
        c.name == "search/many/words") {
      benchmark::RegisterBenchmark(("BM_PageAfterChange/" + c.name).c_str(), [r = c.request](benchmark::State& state) {
        run_page_after_change(state, r);
      })->Unit(benchmark::kMillisecond);
    }
  }
  CrawlPageRequest first_search = page_request();
  first_search.query = "bench.test/";
  benchmark::RegisterBenchmark("BM_SearchFirstUseAfterChange", [first_search](benchmark::State& state) {
    run_page_after_change(state, first_search, true);
  })->Unit(benchmark::kMillisecond);
  return true;
}();

// The load_crawl_page command as the host runs it, on a connection of its
// own to the stored crawl (a LocalDb, whose lock it takes), with the answer
// written as the JSON the host sends (the rows' stored texts: the crawl is
// listed as loading as stored). Needs the crawl in a file: the page benchmarks'
// own, or PELLARK_BENCH_DB_IN.
// `parsed`: the page read into records and written again, as the command
// answers a crawl that is not listed (and answered every crawl before).
LocalDb& stored_crawl_db() {
  static std::unique_ptr<LocalDb> db = [] {
    BenchDb& stored = stored_crawl();
    const char* file = sqlite3_db_filename(stored.conn.raw(), "main");
    auto conn = open_database(file ? file : "");
    if (!conn.ok()) std::abort();
    return std::make_unique<LocalDb>(std::move(conn).value());
  }();
  return *db;
}

void BM_LoadCrawlPage(benchmark::State& state, CrawlPageRequest r, bool parsed) {
  LocalDb* db = &stored_crawl_db();
  auto run = [&]() -> Result<std::size_t> {
    if (parsed) {
      TRY_ASSIGN(CrawlPage rows, load_crawl_page_rows(*db, r));
      std::string json;
      ResultWriter<CrawlPage>::write(json, rows);
      return json.size();
    }
    TRY_ASSIGN(PiecedAnswer<CrawlPage> page, load_crawl_page(*db, r.crawlId, r.tab, r.issueFilter, r.query, r.sort,
                                                             r.direction, r.segment, r.offset, r.limit));
    std::string json;
    TRY(write_pieces(json, page.pieces));
    return json.size();
  };
  (void)run();
  (void)settle_cached_search_texts();  // held before the timed pages
  for (auto _ : state) {
    auto bytes = run();
    if (!bytes.ok()) {
      state.SkipWithError(bytes.error().c_str());
      return;
    }
    state.counters["json_bytes"] = static_cast<double>(*bytes);
  }
}

// The load_crawl command's whole answer over the stored crawl, its pieces
// taken as the host takes them (the rows' stored texts, each checked to be
// a JSON object on the way): bytes of answer per second of the process's
// CPU.
void BM_LoadCrawl(benchmark::State& state) {
  LocalDb& db = stored_crawl_db();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = load_crawl(db, CRAWL_ID);
    if (!answer.ok()) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    std::string piece;
    for (bool more = true; more;) {
      piece.clear();
      auto next = answer->pieces(piece);
      if (!next.ok()) {
        state.SkipWithError(next.error().c_str());
        return;
      }
      more = *next;
      bytes += piece.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LoadCrawl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

// Two slim fields of every row of the stored crawl, in runs of 2,000 rows as
// the page reads them (each stored text checked before its values are
// taken): rows per second of the process's CPU.
void BM_LoadCrawlFields(benchmark::State& state) {
  LocalDb& db = stored_crawl_db();
  std::size_t rows = 0;
  for (auto _ : state) {
    for (std::uint64_t offset = 0;; offset += 2000) {
      auto run = read_apart(db, [&](sql::Connection& conn) {
        return read_crawl_fields(conn, CRAWL_ID, {"url", "title"}, offset, 2000);
      });
      if (!run.ok()) {
        state.SkipWithError(run.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(run->rows_json.data());
      if (offset + 2000 >= run->total) {
        rows += run->total;
        break;
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_LoadCrawlFields)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

const bool LOAD_CASES_REGISTERED = [] {
  for (const PageCase& c : page_cases()) {
    if (c.name != "sort/position/desc" && c.name != "offset/address/99900" && c.name != "search/many/words" &&
        c.name != "search/capitals+segment/position")
      continue;
    for (const bool parsed : {false, true}) {
      benchmark::RegisterBenchmark(("BM_LoadCrawlPage/" + c.name + (parsed ? "/parsed" : "/as-stored")).c_str(),
                                   BM_LoadCrawlPage, c.request, parsed)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// A search matching every row on its first use (each iteration drops the
// crawl's search texts): it reads them from their stored copy a piece at a
// time, and they are read into memory apart after it. BM_SearchFirstUse
// waits for that read untimed and times the calling thread;
// BM_SearchFirstUseAndTextsHeld times both together in the CPU time of
// every thread of the process: the whole work of a first search, of which
// the caller waits for the search alone.
void search_first_use(benchmark::State& state, bool time_texts_held) {
  BenchDb& db = stored_crawl();
  CrawlPageRequest r = page_request();
  r.query = "bench.test/";
  (void)read_crawl_page(db.conn, r);
  (void)settle_cached_search_texts();
  for (auto _ : state) {
    forget_cached_search_texts();
    auto page = read_crawl_page(db.conn, r);
    if (!page.ok()) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    state.counters["total"] = static_cast<double>(page->total);
    if (!time_texts_held) state.PauseTiming();
    state.counters["held"] = settle_cached_search_texts() ? 1 : 0;
    if (!time_texts_held) state.ResumeTiming();
  }
}
void BM_SearchFirstUse(benchmark::State& state) { search_first_use(state, false); }
BENCHMARK(BM_SearchFirstUse)->Unit(benchmark::kMillisecond);
void BM_SearchFirstUseAndTextsHeld(benchmark::State& state) { search_first_use(state, true); }
BENCHMARK(BM_SearchFirstUseAndTextsHeld)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same for a crawl stored before the texts' copy was kept: they are read
// from the search index's rows, and the copy is written (each iteration
// drops it first, untimed).
void BM_SearchFirstUseWithoutCopy(benchmark::State& state) {
  BenchDb& db = stored_crawl();
  CrawlPageRequest r = page_request();
  r.query = "bench.test/";
  (void)read_crawl_page(db.conn, r);
  (void)settle_cached_search_texts();  // held before the timed pages
  for (auto _ : state) {
    state.PauseTiming();
    forget_cached_search_texts();
    if (!db.conn.execute("DELETE FROM crawl_search_texts WHERE crawl_id=?1", CRAWL_ID).ok()) std::abort();
    state.ResumeTiming();
    auto page = read_crawl_page(db.conn, r);
    if (!page.ok()) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    state.counters["total"] = static_cast<double>(page->total);
  }
}
BENCHMARK(BM_SearchFirstUseWithoutCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

// The process's resident size (MiB).
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Memory of the search texts held for a search matching every row: the
// resident size before the first such search, after it, and once they have
// gone unused long enough to be freed (counters in MiB; one iteration that
// waits for that).
void BM_SearchTextsFreed(benchmark::State& state) {
  BenchDb& db = stored_crawl();
  CrawlPageRequest r = page_request();
  r.query = "bench.test/";
  forget_cached_search_texts();
  (void)read_crawl_page(db.conn, page_request());
  for (auto _ : state) {
    const double before = resident_mib();
    (void)read_crawl_page(db.conn, r);
    (void)settle_cached_search_texts();  // read into memory after the search
    const double held = resident_mib();
    std::this_thread::sleep_for(std::chrono::seconds(22));
    state.counters["rss_before"] = before;
    state.counters["rss_held"] = held;
    state.counters["rss_after_idle"] = resident_mib();
  }
}
BENCHMARK(BM_SearchTextsFreed)->Unit(benchmark::kMillisecond)->Iterations(1);

// Pages with SQLite's default 2 MiB page cache instead of the application's
// 64 MiB, to show how much of a page is spent re-reading database pages.
// Runs last: it changes the shared connection.
void BM_SmallCachePage(benchmark::State& state, const char* sort, const char* query) {
  (void)stored_crawl().conn.execute_batch("PRAGMA cache_size=-2000");
  CrawlPageRequest r = page_request();
  r.sort = sort;
  r.query = query;
  run_page(state, r);
}
BENCHMARK_CAPTURE(BM_SmallCachePage, first, "", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmallCachePage, words, "words", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmallCachePage, search, "", "/de/s3/")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellark

BENCHMARK_MAIN();
