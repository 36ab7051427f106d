// Page-level extraction: element text and attributes by selector, the page's
// normalised content text with its word count, exact hash and SimHash
// fingerprint, CDN detection from response headers, the renderer script for
// custom extraction rules and the content settings of a crawl.
// Every function may run on any thread at once: the content text's working
// buffers are per thread, and the character tables are built once.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/html_document.hpp"
#include "crawl/http.hpp"
#include "crawl/selectors.hpp"
#include "lib/result.hpp"

namespace pellark {

// Text of the first element matching `selector`: its descendant text nodes
// (script and style text included) joined by one space, then white space
// collapsed to single spaces and trimmed. Empty when nothing matches or the
// selector does not parse.
std::string text(const HtmlDocument& doc, std::string_view selector);
std::string text(const HtmlDocument& doc, const Selector& selector);
// The page's title: `text` of the first title element in the HTML namespace
// (a title inside SVG or MathML names a drawing, not the page).
std::string page_title(const HtmlDocument& doc);
// The number of title elements in the HTML namespace.
std::size_t page_title_count(const HtmlDocument& doc);
// The named attribute of the first matching element, untrimmed; empty when
// nothing matches, the selector does not parse or the first match lacks it.
std::string attr(const HtmlDocument& doc, std::string_view selector, std::string_view name);
std::string attr(const HtmlDocument& doc, const Selector& selector, std::string_view name);

// Full Unicode lower-casing, then every character that is neither Alphabetic
// nor a number (Nd, Nl, No) becomes a space; words joined by single spaces.
// The one mark lower-casing adds to a letter (the dot above of U+0130's
// "i\u0307") stays with it: a word is never split by its own letters.
std::string normalize_content(std::string_view text);

// The page's normalised main text: the text of every element matching the
// content area (the body when there is none), with the text of every
// excluded element removed wherever it occurs.
std::string page_content_text(const HtmlDocument& doc, const Selector* content_area,
                              std::span<const Selector> exclusions);

// What the crawl keeps of the page's content text: its word count, its
// content_hash and its simhash, computed together from one normalised text
// (page_content_text's) built in a buffer reused per thread. `text` views
// that buffer: valid until the calling thread's next page_content_summary.
struct ContentSummary {
  std::size_t word_count = 0;
  std::string hash;
  std::string fingerprint;
  std::string_view text;
};
ContentSummary page_content_summary(const HtmlDocument& doc, const Selector* content_area,
                                    std::span<const Selector> exclusions);

// Words separated by Unicode white space.
std::size_t word_count(std::string_view text);
// SipHash-1-3 (keys 0) of the text and one 0xFF byte, lower-case hex
// without leading zeros.
std::string content_hash(std::string_view text);
// 64-bit SimHash over the text's words, 16 lower-case hex digits;
// "ffffffffffffffff" for a text without words.
std::string simhash(std::string_view text);

// From the response headers (names without regard to case, the first of
// repeated names): "Cloudflare", "Vercel", "Amazon CloudFront", "Fastly", "Akamai",
// "Bunny CDN" or the empty text.
std::string detect_cdn(std::span<const HttpHeader> headers);

struct ExtractionRuleView {
  std::string_view name;
  std::string_view mode;
  std::string_view expression;
};

template <typename Rule>
concept ExtractionRuleLike = requires(const Rule& r) {
  r.name;
  r.mode;
  r.expression;
};

// Views of a list of extraction rule records.
template <ExtractionRuleLike Rule>
std::vector<ExtractionRuleView> extraction_rule_views(const std::vector<Rule>& rules) {
  std::vector<ExtractionRuleView> views;
  views.reserve(rules.size());
  for (const Rule& r : rules) views.push_back({r.name, r.mode, r.expression});
  return views;
}

// The script the renderer runs after rendering a page to evaluate the
// custom extraction rules, or the first rule's error.
Result<std::string> extraction_script(std::span<const ExtractionRuleView> rules);

template <ExtractionRuleLike Rule>
Result<std::string> extraction_script(const std::vector<Rule>& rules) {
  const auto views = extraction_rule_views(rules);
  return extraction_script(std::span<const ExtractionRuleView>(views));
}

class JsonValue;
// The renderer's extraction result as custom extractions: every member of a
// JSON object, texts as they are and other values as compact JSON. Anything
// but an object (or no result) gives an empty map.
std::map<std::string, std::string> custom_extractions_from_result(const JsonValue* extraction_result);

// Content settings of one crawl, prepared once before the first fetch.
struct ContentSettings {
  std::optional<Selector> content_area;
  std::vector<Selector> exclusions;
  std::optional<std::string> extraction_script;
};

// Builds the extraction script (only for a non-empty rule list), then
// compiles the content area (when present and not blank) and every non-blank
// exclusion, untrimmed; the first failure is the crawl's error.
Result<ContentSettings> prepare_content_settings(std::span<const ExtractionRuleView> rules,
                                                 const std::optional<std::string>& content_area_selector,
                                                 std::span<const std::string> exclude_content_selectors);

template <ExtractionRuleLike Rule>
Result<ContentSettings> prepare_content_settings(const std::vector<Rule>& rules,
                                                 const std::optional<std::string>& content_area_selector,
                                                 std::span<const std::string> exclude_content_selectors) {
  const auto views = extraction_rule_views(rules);
  return prepare_content_settings(std::span<const ExtractionRuleView>(views), content_area_selector,
                                  exclude_content_selectors);
}

}  // namespace pellark
