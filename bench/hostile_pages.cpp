// Parse cost of hostile page shapes, per megabyte of markup: deep nesting of
// several kinds (flattened at the open-element bound as it is parsed),
// formatting elements reopened at every tag and text (legacy lists and
// paragraphs that leave a <b>, <font> or <strong> open each), nesting that opens and closes
// just under the bound, and many NUL bytes in tags. The goal is about a
// second per megabyte at most on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "crawl/html_document.hpp"
#include "crawl/html_guard.hpp"

namespace {

using namespace pellark;

constexpr std::size_t BYTES = 1u << 20;

// `unit` repeated to 1 MB, each "%d" in it numbered with the repetition,
// between `before` and `after`.
std::string repeat_to_size(const std::string& unit, const std::string& before = {}, const std::string& after = {}) {
  std::string html = before;
  html.reserve(BYTES + unit.size() + after.size() + 16);
  while (html.size() + after.size() < BYTES) {
    const std::string number = std::to_string(html.size());
    for (std::size_t at = 0;;) {
      const std::size_t next = unit.find("%d", at);
      html.append(unit, at, next == std::string::npos ? std::string::npos : next - at);
      if (next == std::string::npos) break;
      html += number;
      at = next + 2;
    }
  }
  return html + after;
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
// The same with a text in each: every text reopens them too.
void BM_ReopenedAroundText(benchmark::State& s) { parse_mb(s, repeat_to_size("<div><b id=b%d>t%d</div>")); }
void BM_ReopenedFontParagraphs(benchmark::State& s) { parse_mb(s, repeat_to_size("<p><font color=%d>para %d</p>")); }
// A shop list whose items each leave a price open, then the pagination.
void BM_ReopenedShopList(benchmark::State& s) {
  parse_mb(s, repeat_to_size("<li class=product><a href=/item%d>Item %d</a> <strong id=\"price-%d\">%d.99 EUR</li>",
                             "<ul>", "</ul><p><a href=/page2>Next</a>"));
}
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
BENCHMARK(BM_ReopenedAroundText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenedFontParagraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenedShopList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavesBelowTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NulsInTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuardScanOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
