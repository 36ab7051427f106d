// The link index at 100,000 rows of a site shaped like real ones (a 40-link
// menu and a 24-link footer on every page, about 26 links into the content,
// a quarter of the addresses with percent-encoded UTF-8 slugs, about 90 links
// a page): what storing it adds to saving a crawl, and one URL's incoming
// links read back (the menu's first target, linked from every row, and a
// content page linked from a few).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/classifier.hpp"
#include "store/crawl_store.hpp"
#include "store/db.hpp"
#include "store/row_links.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

namespace fs = std::filesystem;

constexpr int ROW_COUNT = 100'000;

std::string page_address(std::uint64_t i) {
  std::string url = "https://bench.test/";
  if (i % 4 == 0)
    url += "kategoria/%C5%BAr%C3%B3d%C5%82o-%C5%82%C3%B3%C5%BCko-";  // źródło-łóżko-
  else
    url += "catalogue/garden-kitchen-lighting-";
  url += std::to_string(i);
  if (i % 3 == 0) url += "/";
  return url;
}

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::vector<CrawlRow> site_rows() {
  std::vector<SharedText> menu, footer;  // shared by every row, as in a crawl
  for (std::uint64_t i = 0; i < 40; ++i) menu.push_back(page_address(i));
  for (std::uint64_t i = 0; i < 24; ++i) footer.push_back("https://bench.test/help/page-" + std::to_string(i));
  std::vector<CrawlRow> rows;
  rows.reserve(ROW_COUNT);
  for (std::uint64_t i = 0; i < ROW_COUNT; ++i) {
    CrawlRow row;
    row.url = page_address(i);
    row.status = i % 50 == 0 ? 404 : 200;
    row.contentType = "text/html; charset=utf-8";
    row.title = "Page " + std::to_string(i);
    row.indexability = "Indexable";
    row.depth = i % 9;
    row.outgoingUrls = menu;
    for (std::uint64_t k = 0; k < 26; ++k) row.outgoingUrls.push_back(page_address(mix(i * 31 + k) % ROW_COUNT));
    row.outgoingUrls.insert(row.outgoingUrls.end(), footer.begin(), footer.end());
    row.internalLinks = row.outgoingUrls.size();
    rows.push_back(classify_crawl_row(std::move(row)));
  }
  return rows;
}

const std::vector<CrawlRow>& rows() {
  static const std::vector<CrawlRow> all = site_rows();
  return all;
}

struct BenchDb {
  fs::path dir;
  std::unique_ptr<LocalDb> db;
  BenchDb() {
    char pattern[] = "/tmp/pellark-bench-links-XXXXXX";
    dir = mkdtemp(pattern);
    auto conn = open_database(dir / "bench.sqlite3");
    if (!conn.ok() || !run_base_schema(*conn).ok()) std::abort();
    db = std::make_unique<LocalDb>(std::move(conn).value());
  }
  ~BenchDb() {
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The index alone, as the save writes it: gathering the targets, then
// writing them in one transaction.
void BM_StoreLinkSources(benchmark::State& state) {
  const auto& all = rows();
  std::int64_t crawl_id = 0;
  BenchDb bench;
  auto lock = std::move(bench.db->lock()).value();
  for (auto _ : state) {
    auto done = sql::in_transaction(*lock, [&] { return store_crawl_link_sources(*lock, ++crawl_id, all); });
    if (!done.ok()) state.SkipWithError(done.error().c_str());
  }
  state.counters["targets"] = static_cast<double>(
      lock->query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_link_sources WHERE crawl_id=1").value());
}
BENCHMARK(BM_StoreLinkSources)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole save (rows, findings, paging and link indexes) for scale.
void BM_SaveCrawlWithLinks(benchmark::State& state) {
  const auto& all = rows();
  BenchDb bench;
  for (auto _ : state) {
    auto id = save_crawl(*bench.db, "bench", "https://bench.test/", all);
    if (!id.ok()) state.SkipWithError(id.error().c_str());
  }
}
BENCHMARK(BM_SaveCrawlWithLinks)->Unit(benchmark::kMillisecond)->Iterations(1);

// One URL's incoming links, first page of 100 or a deep page, through the
// command.
void BM_IncomingLinks(benchmark::State& state) {
  static BenchDb* bench = [] {
    auto* made = new BenchDb();
    if (!save_crawl(*made->db, "bench", "https://bench.test/", rows()).ok()) std::abort();
    return made;
  }();
  const std::string url = state.range(0) == 0 ? page_address(0) : page_address(77'777);
  const std::uint64_t offset = static_cast<std::uint64_t>(state.range(1));
  std::uint64_t total = 0;
  for (auto _ : state) {
    auto page = load_incoming_links(*bench->db, 1, url, offset, 100);
    if (!page.ok())
      state.SkipWithError(page.error().c_str());
    else
      total = page->total;
  }
  state.counters["total"] = static_cast<double>(total);
}
BENCHMARK(BM_IncomingLinks)->Args({0, 0})->Args({0, 99'000})->Args({1, 0})->Unit(benchmark::kMillisecond);

// A crawl stored before the index existed: its first call builds it.
void BM_IncomingLinksFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BenchDb bench;
    if (!save_crawl(*bench.db, "bench", "https://bench.test/", rows()).ok()) std::abort();
    {
      auto lock = std::move(bench.db->lock()).value();
      if (!lock->execute_batch("DELETE FROM crawl_link_sources;DELETE FROM crawl_link_source_crawls").ok())
        std::abort();
    }
    state.ResumeTiming();
    auto page = load_incoming_links(*bench.db, 1, page_address(0), 0, 100);
    if (!page.ok()) state.SkipWithError(page.error().c_str());
  }
}
BENCHMARK(BM_IncomingLinksFirstUse)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pellark

BENCHMARK_MAIN();
