// Parse cost of hostile page shapes, per megabyte of markup: deep nesting of
// several kinds (flattened at the open-element bound as it is parsed),
// formatting elements reopened at every tag and text (legacy lists and
// paragraphs that leave a <b>, <font> or <strong> open in each item),
// nesting that opens and closes just under the bound, a stack held just
// under it and walked by end tags, many small elements made anew, and many
// NUL bytes in tags; each page parsed and read (words, links) as the crawl reads it. The
// goal is about a second and 64 MB of memory per megabyte at most on one
// core; `--peak-memory` prints each case's peak memory instead of timing.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "crawl/html_document.hpp"
#include "crawl/html_guard.hpp"
#include "crawl/page_extraction.hpp"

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

// `depth` start tags of `unit`.
std::string held(std::size_t depth, const std::string& unit) {
  std::string html;
  for (std::size_t i = 0; i < depth; ++i) html += unit;
  return html;
}

// Opens `depth` elements of `unit`, then closes them, repeated to 1 MB.
std::string waves(std::size_t depth) {
  std::string wave;
  for (std::size_t i = 0; i < depth; ++i) wave += "<div>";
  for (std::size_t i = 0; i < depth; ++i) wave += "</div>";
  return repeat_to_size(wave);
}

// The hostile shapes, one megabyte each.
struct Case {
  const char* name;
  std::string (*html)();
};
const Case CASES[] = {
    {"NestedDivs", [] { return repeat_to_size("<div>"); }},
    {"NestedTableCells", [] { return repeat_to_size("<table><tr><td>"); }},
    {"NestedListItems", [] { return repeat_to_size("<ul><li>"); }},
    {"NestedFormatting", [] { return repeat_to_size("<b><i><u>"); }},
    // Each <b> differs from the others, so none is forgotten when a fourth
    // alike opens: the closed ones stay listed and are reopened at every tag.
    {"ReopenedFormatting", [] { return repeat_to_size("<div><b id=%d></div>"); }},
    // The same with a text in each: every text reopens them too.
    {"ReopenedAroundText", [] { return repeat_to_size("<div><b id=b%d>t%d</div>"); }},
    {"ReopenedFontParagraphs", [] { return repeat_to_size("<p><font color=%d>para %d</p>"); }},
    // A shop list whose items each leave a price open, then the pagination.
    {"ReopenedShopList",
     [] {
       return repeat_to_size("<li class=product><a href=/item%d>Item %d</a> <strong id=\"price-%d\">%d.99 EUR</li>",
                             "<ul>", "</ul><p><a href=/page2>Next</a>");
     }},
    // A link left open in each paragraph is reopened in the next one: a
    // link of the page every time, so twice the links.
    {"ReopenedLinks", [] { return repeat_to_size("<p><b id=r%d><a href=/r%d>x%d</p>"); }},
    {"WavesBelowTheBound", [] { return waves(MAX_HTML_OPEN_ELEMENTS - 1); }},
    // A stack held just under the bound by elements that stop no walk down
    // it, then end tags that walk it: "</p>" looks for a paragraph in scope,
    // "</li>" for a list item, "</x>" for any open element of its name.
    {"WalkedDivsEndP", [] { return repeat_to_size("</p>", held(2040, "<div>")); }},
    {"WalkedSpansEndLi", [] { return repeat_to_size("</li>", held(2040, "<span>")); }},
    {"WalkedSpansEndX", [] { return repeat_to_size("</x>", held(2040, "<span>")); }},
    // Many small nodes: ten formatting elements left open and a link in
    // each item, all made anew in the next.
    {"TenFormattingAndALink",
     [] { return repeat_to_size("<p><b><i><u><s><em><strong><small><big><tt><code><a href=/l%d>l</a></p>"); }},
    // A legacy page: formatting left open in the header, a list of links.
    {"LegacyHeaderList",
     [] {
       return repeat_to_size("<li><a href=/item%d>Item %d</a>",
                             "<div id=header><font face=arial><b><i>Welcome</div><ul>",
                             "</ul><div id=footer><a href=/contact>Contact</i> us</a> <h2>Thanks</b>Bye</h2></div>");
     }},
    {"NulsInTags", [] { return repeat_to_size(std::string("x<p\0\0 a=\0>", 11)); }},
    // For comparison: an ordinary page of links.
    {"PlainLinks", [] { return repeat_to_size("<p><a href=/p%d>link %d</a></p>"); }},
};

// What a page costs the crawl: parsing, and reading its words and links.
std::size_t read_page(const std::string& html) {
  const HtmlDocument doc = parse_html(html);
  return doc.size() + page_content_summary(doc, nullptr, {}).word_count + doc.elements_named("a").size();
}

void BM_Page(benchmark::State& state, const Case& c) {
  const std::string html = c.html();
  for (auto _ : state) benchmark::DoNotOptimize(read_page(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_GuardScanOnly(benchmark::State& state) {
  const std::string html = waves(MAX_HTML_OPEN_ELEMENTS - 1);
  std::string storage;
  for (auto _ : state) benchmark::DoNotOptimize(html_parser_input(html, storage).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// The process's peak resident memory so far (VmHWM), in KB.
long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// --peak-memory: each case read once in a process of its own; the peak
// resident memory it added to the process holding the markup.
int peak_memory() {
  for (const Case& c : CASES) {
    const pid_t child = fork();
    if (child == 0) {
      const std::string html = c.html();
      const long before = peak_rss_kb();
      benchmark::DoNotOptimize(read_page(html));
      std::printf("%-24s %6.1f MB above %5.1f MB\n", c.name, static_cast<double>(peak_rss_kb() - before) / 1024,
                  static_cast<double>(before) / 1024);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--peak-memory") return peak_memory();
  for (const Case& c : CASES)
    benchmark::RegisterBenchmark((std::string("BM_") + c.name).c_str(), BM_Page, c)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_GuardScanOnly", BM_GuardScanOnly)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
