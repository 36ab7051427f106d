// Page extraction over the HTML document: the input as a page, read the way
// the crawl reads every page it fetches.
#include <cstdint>
#include <string_view>
#include <vector>

#include "crawl/html_document.hpp"
#include "crawl/page_extraction.hpp"
#include "crawl/selectors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  static const pellark::Selector main_area = *pellark::Selector::compile("main, article");
  static const std::vector<pellark::Selector> exclusions = {*pellark::Selector::compile("nav, footer")};
  // Also flattened past a small depth, which a fuzzed input reaches.
  for (const std::size_t depth : {pellark::MAX_HTML_OPEN_ELEMENTS, std::size_t{6}}) {
    const pellark::HtmlDocument doc = pellark::parse_html(html, depth);
    for (const char* selector : {"title", "h1", "meta[name=description]", "a[href]", "html"}) {
      (void)pellark::text(doc, selector);
      (void)pellark::attr(doc, selector, "content");
    }
    for (const pellark::Selector* area : {static_cast<const pellark::Selector*>(nullptr), &main_area}) {
      const std::string content = pellark::normalize_content(pellark::page_content_text(doc, area, exclusions));
      (void)pellark::word_count(content);
      (void)pellark::content_hash(content);
      (void)pellark::simhash(content);
    }
  }
  return 0;
}
