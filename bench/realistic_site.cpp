// The realistic site of realistic_site.hpp: what it costs to generate and to
// turn into rows, and the files the host benchmarks use.
//
//   bench_realistic_site write-site DIR PAGES ORIGIN    the site for a static server
//   bench_realistic_site write-save-body FILE ROWS      a save_crawl request body
//   bench_realistic_site                                the benchmarks
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "lib/json.hpp"
#include "realistic_site.hpp"
#include "records/crawl_row.hpp"

namespace pellark::bench {
namespace {

void BM_GeneratePage(benchmark::State& state) {
  const RealisticSite site(100'000);
  std::uint64_t i = 0, bytes = 0;
  for (auto _ : state) {
    std::string html = site.html(i++ % site.pages());
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes_per_page"] = static_cast<double>(bytes) / static_cast<double>(i);
}
BENCHMARK(BM_GeneratePage);

// Rows of 1,000 pages through the row builder (each one built, none copied).
void BM_BuildRows(benchmark::State& state) {
  const RealisticSite site(1000);
  for (auto _ : state) {
    auto rows = realistic_rows(site, 1000, "http://bench.test");
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond)->Iterations(1);

int write_save_body(const char* file, std::uint64_t count) {
  const RealisticSite site(count);
  const std::vector<CrawlRow> rows = realistic_rows(site, count, "http://bench.test");
  std::ofstream out(file, std::ios::binary);
  out << "{\"projectId\":\"bench\",\"startUrl\":\"http://bench.test/\",\"rows\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out << ',';
    out << crawl_row_to_json(rows[i]);
  }
  out << "]}";
  return out ? 0 : 1;
}

}  // namespace
}  // namespace pellark::bench

int main(int argc, char** argv) {
  using namespace pellark::bench;
  if (argc == 5 && std::strcmp(argv[1], "write-site") == 0) {
    RealisticSite(std::strtoull(argv[3], nullptr, 10)).write(argv[2], argv[4]);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "write-save-body") == 0)
    return write_save_body(argv[2], std::strtoull(argv[3], nullptr, 10));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
