// The crawl settings sent with a crawl (`CrawlOptions`, every key optional)
// and one custom extraction rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace pellark {

#define PELLARK_CRAWL_EXTRACTION_RULE_FIELDS(F) \
  F(Text, name, kRequired)                      \
  F(Text, mode, kRequired)                      \
  F(Text, expression, kRequired)
PELLARK_RECORD(CrawlExtractionRule, crawl_extraction_rule, PELLARK_CRAWL_EXTRACTION_RULE_FIELDS)
PELLARK_RECORD_READER(CrawlExtractionRule, crawl_extraction_rule)

// Not set = absent. The array form needs all 35 elements (each may be null).
#define PELLARK_CRAWL_OPTIONS_FIELDS(F)                              \
  F(Optional<Text>, userAgent, kOptional)                            \
  F(Optional<U64>, timeout, kOptional)                               \
  F(Optional<Flag>, respectRobots, kOptional)                        \
  F(Optional<Flag>, renderJavascript, kOptional)                     \
  F(Optional<Text>, rendererUrl, kOptional)                          \
  F(Optional<Text>, includeRegex, kOptional)                         \
  F(Optional<Text>, excludeRegex, kOptional)                         \
  F(Optional<Usize>, maxDepth, kOptional)                            \
  F(Optional<Flag>, removeQuery, kOptional)                          \
  F(Optional<Map<Text>>, customHeaders, kOptional)                   \
  F(Optional<Usize>, concurrency, kOptional)                         \
  F(Optional<Text>, proxyUrl, kOptional)                             \
  F(Optional<Text>, pacScript, kOptional)                            \
  F(Optional<Text>, cookies, kOptional)                              \
  F(Optional<List<Text>>, stripParameters, kOptional)                \
  F(Optional<List<Text>>, preserveParameters, kOptional)             \
  F(Optional<Text>, stripParameterRegex, kOptional)                  \
  F(Optional<Flag>, sortQueryParameters, kOptional)                  \
  F(Optional<Flag>, removeEmptyParameters, kOptional)                \
  F(Optional<Text>, rewritePattern, kOptional)                       \
  F(Optional<Text>, rewriteReplacement, kOptional)                   \
  F(Optional<List<Text>>, rewriteRules, kOptional)                   \
  F(Optional<Text>, loginUrl, kOptional)                             \
  F(Optional<Map<Text>>, loginFields, kOptional)                     \
  F(Optional<Text>, contentAreaSelector, kOptional)                  \
  F(Optional<List<Text>>, excludeContentSelectors, kOptional)        \
  F(Optional<List<Rec<CrawlExtractionRule>>>, customExtractions, kOptional) \
  F(Optional<List<Text>>, customRobotsRules, kOptional)              \
  F(Optional<Usize>, maxPageSizeKb, kOptional)                       \
  F(Optional<Usize>, maxLinksPerPage, kOptional)                     \
  F(Optional<Usize>, maxRedirects, kOptional)                        \
  F(Optional<Flag>, languageToolEnabled, kOptional)                  \
  F(Optional<Text>, languageToolUrl, kOptional)                      \
  F(Optional<Text>, languageToolLanguage, kOptional)                 \
  F(Optional<Usize>, languageToolMaxChars, kOptional)
PELLARK_RECORD(CrawlOptions, crawl_options, PELLARK_CRAWL_OPTIONS_FIELDS)

// Options that may be not set: written as the object or as `null`; read
// from stored text (`null` gives not set) or from a command-argument value
// (null gives not set; a key left out is the dispatcher's to handle).
inline std::string crawl_options_to_json(const std::optional<CrawlOptions>& options) {
  return to_json(options);
}
inline Result<std::optional<CrawlOptions>> crawl_options_from_json(std::string_view text) {
  return from_json<std::optional<CrawlOptions>>(text);
}
inline Result<std::optional<CrawlOptions>> crawl_options_from_json(const std::string& text) {
  return from_json<std::optional<CrawlOptions>>(text);
}
inline Result<std::optional<CrawlOptions>> crawl_options_from_json(const char* text) {
  return from_json<std::optional<CrawlOptions>>(text);
}
inline Result<std::optional<CrawlOptions>> crawl_options_from_json(const JsonValue& value) {
  return from_json<std::optional<CrawlOptions>>(value);
}

}  // namespace pellark
