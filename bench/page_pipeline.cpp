// One crawled page's HTML work on a single thread: parse, the crawl's
// selector queries, content text with word count, hash and fingerprint, the
// HTML/AMP checks and the JSON-LD checks, over 200 generated pages of 20 to
// 200 KB. BM_CrawlPageRow times what the crawl itself runs for each page
// (build_page_row: decoding, every field, the links, the classifier) over
// pages of the realistic site.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <myhtml/myhtml.h>

#include "crawl/html_document.hpp"
#include "crawl/html_guard.hpp"
#include "crawl/html_validation.hpp"
#include "crawl/page_extraction.hpp"
#include "crawl/page_row.hpp"
#include "crawl/rich_results.hpp"
#include "crawl/selectors.hpp"
#include "realistic_site.hpp"

namespace {

using namespace pellark;

const char* const WORDS[] = {"search", "engine", "crawl", "page",   "content",   "quality",  "link", "the",
                             "and",    "of",     "site",  "résumé", "über",      "données",  "東京", "rank",
                             "index",  "robots", "title", "meta",   "canonical", "hreflang", "amp",  "schema"};

std::string make_page(std::mt19937& rng, std::size_t target_bytes) {
  auto word = [&] { return std::string(WORDS[rng() % std::size(WORDS)]); };
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Generated page title</title>"
      "<meta name=\"description\" content=\"A generated page for the pipeline benchmark\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><meta name=\"robots\" content=\"index,follow\">"
      "<link rel=\"canonical\" href=\"https://example.com/page\">"
      "<link rel=\"alternate\" hreflang=\"en\" href=\"https://example.com/page\">"
      "<link rel=\"alternate\" hreflang=\"x-default\" href=\"https://example.com/page\">"
      "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
      "\"name\":\"Widget\",\"offers\":{\"@type\":\"Offer\",\"price\":\"9.99\",\"priceCurrency\":\"EUR\"},"
      "\"url\":\"https://example.com/page\"}</script>"
      "<style>body{font-family:sans-serif}.nav a{color:#333}</style>"
      "<script>window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments);}</script>"
      "</head><body><header class=\"nav\"><nav>";
  for (int i = 0; i < 20; ++i) html += "<a href=\"/section/" + std::to_string(i) + "\">" + word() + "</a> ";
  html += "</nav></header><main id=\"content\">";
  int section = 0;
  while (html.size() < target_bytes) {
    html += "<section id=\"s" + std::to_string(section++) + "\" class=\"block card\"><h2>" + word() + " " + word() +
            "</h2><div class=\"row\"><div class=\"col\">";
    for (int p = 0; p < 4; ++p) {
      html += "<p>";
      for (int w = 0; w < 40; ++w) {
        if (w % 13 == 7)
          html += "<a href=\"/" + word() + "/" + std::to_string(rng() % 1000) + "\">" + word() + "</a> ";
        else if (w % 17 == 5)
          html += "<strong>" + word() + "</strong> ";
        else
          html += word() + (w % 9 == 8 ? ", " : " ");
      }
      html += "</p>";
    }
    html += "<ul>";
    for (int li = 0; li < 5; ++li) html += "<li><span>" + word() + "</span> " + word() + "</li>";
    html += "</ul><img src=\"/img/" + std::to_string(rng() % 100) + ".jpg\"" + (rng() % 2 ? " alt=\"x\"" : "") +
            "></div></div></section>";
  }
  html += "</main><footer><p>Footer text &copy; 2026</p></footer></body></html>";
  return html;
}

std::vector<std::string> make_pages() {
  std::mt19937 rng(42);
  std::vector<std::string> pages;
  for (int i = 0; i < 200; ++i) pages.push_back(make_page(rng, 20'000 + (rng() % 180'001)));
  return pages;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> pages = make_pages();
  return pages;
}

std::size_t corpus_bytes() {
  std::size_t bytes = 0;
  for (const std::string& p : corpus()) bytes += p.size();
  return bytes;
}

void set_throughput(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

// Everything the crawl does with a parsed page; returns a sink for the
// results.
std::size_t extract(const std::string& html, const HtmlDocument& doc) {
  const char* const TEXT_QUERIES[] = {"title", "h1", "h2"};
  const std::pair<const char*, const char*> ATTR_QUERIES[] = {{"meta[name='description']", "content"},
                                                              {"link[rel='canonical']", "href"},
                                                              {"meta[name='robots']", "content"},
                                                              {"html[lang]", "lang"},
                                                              {"meta[name='viewport']", "content"}};
  const char* const COUNT_QUERIES[] = {"link[rel='alternate'][hreflang]",
                                       "script[type='application/ld+json'], [itemscope], [typeof]",
                                       "img:not([alt]), img[alt='']", "a[href]", "img[src], source[src]"};
  std::size_t sink = 0;
  for (const char* q : TEXT_QUERIES) sink += text(doc, q).size();
  for (const auto& [q, a] : ATTR_QUERIES) sink += attr(doc, q, a).size();
  for (const char* q : COUNT_QUERIES) sink += count_matches(doc, q);
  const ContentSummary content = page_content_summary(doc, nullptr, {});
  sink += content.word_count + content.hash.size() + content.fingerprint.size();
  TechnicalAudit findings;
  validate_html_and_amp(html, doc, findings);
  std::vector<std::string> structured;
  validate_json_ld_blocks(doc, structured);
  sink += findings.htmlIssues.size() + structured.size();
  return sink;
}

void BM_PagePipeline(benchmark::State& state) {
  const std::vector<std::string>& pages = corpus();
  for (auto _ : state) {
    for (const std::string& html : pages) {
      const HtmlDocument doc = parse_html(html);
      benchmark::DoNotOptimize(extract(html, doc));
    }
  }
  set_throughput(state);
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["avg_kb"] = static_cast<double>(corpus_bytes()) / pages.size() / 1024.0;
}
BENCHMARK(BM_PagePipeline)->Unit(benchmark::kMillisecond);

// The crawl's own per-page function over 200 pages of a 10,000-page realistic
// site, as the crawl calls it for a 200 response served as UTF-8 HTML. The
// body is copied into the fetch inside the timing, as the network hands the
// crawl a fresh body for every page.
void BM_CrawlPageRow(benchmark::State& state) {
  const bench::RealisticSite site(10'000);
  const std::string origin = "http://bench.test";
  std::vector<std::pair<Url, std::string>> pages;
  std::size_t bytes = 0;
  for (std::uint64_t i = 0; i < 200; ++i) {
    const std::uint64_t page = i * 47 % site.pages();
    pages.emplace_back(Url::parse(origin + site.path(page)).value(), site.html(page));
    bytes += pages.back().second.size();
  }
  PageRowSettings settings;
  settings.checks.crawl_host = "bench.test";
  std::size_t links = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      HttpResponse response;
      response.status = 200;
      response.url = pages[i].first.href();
      response.headers = {{"content-type", "text/html; charset=utf-8"}};
      response.body = pages[i].second;
      PageFetch fetch{pages[i].first, i % 6, 0, std::chrono::steady_clock::now(), std::move(response)};
      BuiltRow built = build_page_row(settings, fetch);
      links += built.offers.size();
      benchmark::DoNotOptimize(built.row.url.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages.size()));
  state.counters["avg_kb"] = static_cast<double>(bytes) / pages.size() / 1024.0;
  state.counters["offers_per_page"] =
      static_cast<double>(links) / static_cast<double>(state.iterations() * pages.size());
}
BENCHMARK(BM_CrawlPageRow)->Unit(benchmark::kMillisecond);

// The parse alone, for comparison: the share of the pipeline spent in the
// HTML parser and in building the document view.
void BM_ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& html : corpus()) {
      const HtmlDocument doc = parse_html(html);
      benchmark::DoNotOptimize(doc.size());
    }
  }
  set_throughput(state);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

// The guard in front of the parser alone (depth cut, NUL and white-space
// rewrites): one scan of the markup.
void BM_GuardOnly(benchmark::State& state) {
  std::string storage;
  for (auto _ : state) {
    for (const std::string& html : corpus()) benchmark::DoNotOptimize(html_parser_input(html, storage).size());
  }
  set_throughput(state);
}
BENCHMARK(BM_GuardOnly)->Unit(benchmark::kMillisecond);

// The parser library alone, configured as parse_html configures it (one
// engine and tree kept, single-thread mode, the tree cleaned before each
// page), over the same pages: its own ceiling for the whole pipeline.
void BM_LibraryParseOnly(benchmark::State& state) {
  myhtml_t* engine = myhtml_create();
  myhtml_init(engine, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
  myhtml_tree_t* tree = myhtml_tree_create();
  myhtml_tree_init(tree, engine);
  for (auto _ : state) {
    for (const std::string& html : corpus()) {
      myhtml_tree_clean(tree);
      benchmark::DoNotOptimize(myhtml_parse(tree, MyENCODING_UTF_8, html.data(), html.size()));
    }
  }
  myhtml_tree_destroy(tree);
  myhtml_destroy(engine);
  set_throughput(state);
}
BENCHMARK(BM_LibraryParseOnly)->Unit(benchmark::kMillisecond);

// Everything after the parse, on documents parsed beforehand.
void BM_ExtractOnly(benchmark::State& state) {
  const std::vector<std::string>& pages = corpus();
  std::vector<HtmlDocument> docs;
  for (const std::string& p : pages) docs.push_back(parse_html(p));
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages.size(); ++i) benchmark::DoNotOptimize(extract(pages[i], docs[i]));
  }
  set_throughput(state);
}
BENCHMARK(BM_ExtractOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
