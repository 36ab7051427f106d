// Batches of page requests over loopback through one crawl pool: how many
// requests per second the transfer engine sustains when connections are
// reused across batches, for batch sizes 1 to 32.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "../tests/support/http_fixture.hpp"
#include "crawl/http.hpp"

namespace {

using pellark::HttpClient;
using pellark::HttpPool;

void BM_FetchBatch(benchmark::State& state) {
  ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  pellark::test::FixtureServer site("127.0.0.240");
  std::string page(20000, 'x');
  site.page("/", page);
  auto pool = std::move(HttpPool::create({*HttpClient::create({})})).value();
  std::vector<std::string> urls(static_cast<std::size_t>(state.range(0)), site.url("/"));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto results = pool.fetch_batch(urls, rows);
    rows += results.size();
    for (const auto& r : results)
      if (!r.ok() || r->body.size() != page.size()) state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_FetchBatch)->Arg(1)->Arg(4)->Arg(32)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
