// The selector compiler and matcher: the first line is the selector, the
// rest a page to match it against.
#include <cstdint>
#include <string_view>

#include "crawl/html_document.hpp"
#include "crawl/selectors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view selector = input.substr(0, newline);
  const std::string_view html = newline == std::string_view::npos ? "" : input.substr(newline + 1);
  auto compiled = pellark::Selector::compile(selector);
  if (!compiled.ok()) return 0;
  const pellark::HtmlDocument doc = pellark::parse_html(html);
  const auto all = compiled->select_all(doc);
  (void)compiled->select_first(doc);
  for (pellark::NodeId id : all) (void)compiled->matches(doc, id);
  return 0;
}
