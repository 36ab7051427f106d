// Writing and reading crawl rows, the record the store moves in bulk.
#include <benchmark/benchmark.h>

#include "lib/json.hpp"
#include "records/crawl_row.hpp"

namespace {

using namespace pellark;

// One row with typical field sizes: 40 outgoing URLs, two issue groups, three tabs and a
// multi-byte character in the title.
CrawlRow sample_row() {
  CrawlRow row;
  row.url = "https://example.com/category/products/item-12345?colour=blue";
  row.status = 200;
  row.contentType = "text/html; charset=utf-8";
  row.title = "Blue item 12345 – Example shop";
  row.description =
      "A description of a typical length for a product page, about one hundred and forty characters long.";
  row.h1 = "Blue item 12345";
  // The canonical is the row's own URL, as on a self-canonical page.
  row.canonical = row.url;
  row.wordCount = 812;
  row.depth = 3;
  row.internalLinks = 64;
  row.externalLinks = 5;
  row.indexability = "Indexable";
  row.sizeBytes = 48213;
  row.responseTimeMs = 231;
  row.carbonEstimateGrams = 0.01873;
  for (int i = 0; i < 40; ++i) row.outgoingUrls.push_back("https://example.com/page/" + std::to_string(i));
  row.securityIssues = {"Missing CSP"};
  row.audit.htmlIssues = {"Missing character encoding declaration"};
  row.tabs = {"All", "HTML", "Titles"};
  row.issues = {{"Titles", {"Title over 60 characters"}}, {"Issue Pages", {"Title over 60 characters"}}};
  return row;
}

// Times serialization only and sets no byte counter.
void BM_CrawlRowWrite(benchmark::State& state) {
  CrawlRow row = sample_row();
  for (auto _ : state) benchmark::DoNotOptimize(crawl_row_to_json(row));
}
BENCHMARK(BM_CrawlRowWrite);

// Text to row, so JSON parsing and field conversion are measured together. Throughput uses the
// size of the serialized text.
void BM_CrawlRowReadText(benchmark::State& state) {
  std::string text = crawl_row_to_json(sample_row());
  for (auto _ : state) benchmark::DoNotOptimize(crawl_row_from_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CrawlRowReadText);

// The JSON is parsed once outside the loop, so only the conversion from the value to a row is
// timed. Subtracting this from BM_CrawlRowReadText leaves roughly BM_ParseJson.
void BM_CrawlRowReadValue(benchmark::State& state) {
  auto value = parse_json(crawl_row_to_json(sample_row()));
  for (auto _ : state) benchmark::DoNotOptimize(crawl_row_from_json(*value));
}
BENCHMARK(BM_CrawlRowReadValue);

// The parser alone on the same text, for comparison with the two read benchmarks.
void BM_ParseJson(benchmark::State& state) {
  std::string text = crawl_row_to_json(sample_row());
  for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseJson);

}  // namespace

BENCHMARK_MAIN();
