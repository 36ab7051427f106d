// Parse cost of hostile page shapes, per megabyte of markup: deep nesting of
// several kinds (flattened at the open-element bound as it is parsed),
// formatting elements reopened at every tag, nesting that opens and closes
// just under the bound, and many NUL bytes in tags. The goal is about a
// second per megabyte at most on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "crawl/html_document.hpp"
#include "crawl/html_guard.hpp"

namespace {

using namespace pellark;

constexpr std::size_t BYTES = 1u << 20;

// `unit` repeated to 1 MB, each "%d" in it numbered with the repetition.
std::string repeat_to_size(const std::string& unit) {
  std::string html;
  html.reserve(BYTES + unit.size() + 16);
  const std::size_t number = unit.find("%d");
  for (std::size_t i = 0; html.size() < BYTES; ++i) {
    if (number == std::string::npos) {
      html += unit;
    } else {
      html.append(unit, 0, number).append(std::to_string(i)).append(unit, number + 2);
    }
  }
  return html;
}

// Opens `depth` elements of `unit`, then closes them, repeated to 1 MB.
std::string waves(std::size_t depth) {
  std::string wave;
  for (std::size_t i = 0; i < depth; ++i) wave += "<div>";
  for (std::size_t i = 0; i < depth; ++i) wave += "</div>";
  return repeat_to_size(wave);
}

void parse_mb(benchmark::State& state, const std::string& html) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_html(html).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_NestedDivs(benchmark::State& s) { parse_mb(s, repeat_to_size("<div>")); }
void BM_NestedTableCells(benchmark::State& s) { parse_mb(s, repeat_to_size("<table><tr><td>")); }
void BM_NestedListItems(benchmark::State& s) { parse_mb(s, repeat_to_size("<ul><li>")); }
void BM_NestedFormatting(benchmark::State& s) { parse_mb(s, repeat_to_size("<b><i><u>")); }
// Each <b> differs from the others, so none is forgotten when a fourth
// alike opens: the closed ones stay listed and are reopened at every tag.
void BM_ReopenedFormatting(benchmark::State& s) { parse_mb(s, repeat_to_size("<div><b id=%d></div>")); }
void BM_WavesBelowTheBound(benchmark::State& s) { parse_mb(s, waves(MAX_HTML_OPEN_ELEMENTS - 1)); }
void BM_NulsInTags(benchmark::State& s) { parse_mb(s, repeat_to_size(std::string("x<p\0\0 a=\0>", 11))); }
void BM_GuardScanOnly(benchmark::State& state) {
  const std::string html = waves(MAX_HTML_OPEN_ELEMENTS - 1);
  std::string storage;
  for (auto _ : state) benchmark::DoNotOptimize(html_parser_input(html, storage).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

BENCHMARK(BM_NestedDivs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedTableCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedListItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedFormatting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenedFormatting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavesBelowTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NulsInTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuardScanOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
