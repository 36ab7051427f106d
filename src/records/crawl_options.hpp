// The crawl settings sent with a crawl (`CrawlOptions`, every key optional)
// and one custom extraction rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
#define PELLARK_CRAWL_OPTIONS_FIELDS(F)                                     \
  F(Optional<Text>, userAgent, kOptional)                                   \
  F(Optional<U64>, timeout, kOptional)                                      \
  F(Optional<Flag>, respectRobots, kOptional)                               \
  F(Optional<Flag>, renderJavascript, kOptional)                            \
  F(Optional<Text>, rendererUrl, kOptional)                                 \
  F(Optional<Text>, includeRegex, kOptional)                                \
  F(Optional<Text>, excludeRegex, kOptional)                                \
  F(Optional<Usize>, maxDepth, kOptional)                                   \
  F(Optional<Flag>, removeQuery, kOptional)                                 \
  F(Optional<Map<Text>>, customHeaders, kOptional)                          \
  F(Optional<Usize>, concurrency, kOptional)                                \
  F(Optional<Text>, proxyUrl, kOptional)                                    \
  F(Optional<Text>, pacScript, kOptional)                                   \
  F(Optional<Text>, cookies, kOptional)                                     \
  F(Optional<List<Text>>, stripParameters, kOptional)                       \
  F(Optional<List<Text>>, preserveParameters, kOptional)                    \
  F(Optional<Text>, stripParameterRegex, kOptional)                         \
  F(Optional<Flag>, sortQueryParameters, kOptional)                         \
  F(Optional<Flag>, removeEmptyParameters, kOptional)                       \
  F(Optional<Text>, rewritePattern, kOptional)                              \
  F(Optional<Text>, rewriteReplacement, kOptional)                          \
  F(Optional<List<Text>>, rewriteRules, kOptional)                          \
  F(Optional<Text>, loginUrl, kOptional)                                    \
  F(Optional<Map<Text>>, loginFields, kOptional)                            \
  F(Optional<Text>, contentAreaSelector, kOptional)                         \
  F(Optional<List<Text>>, excludeContentSelectors, kOptional)               \
  F(Optional<List<Rec<CrawlExtractionRule>>>, customExtractions, kOptional) \
  F(Optional<List<Text>>, customRobotsRules, kOptional)                     \
  F(Optional<Usize>, maxPageSizeKb, kOptional)                              \
  F(Optional<Usize>, maxLinksPerPage, kOptional)                            \
  F(Optional<Usize>, maxRedirects, kOptional)                               \
  F(Optional<Flag>, languageToolEnabled, kOptional)                         \
  F(Optional<Text>, languageToolUrl, kOptional)                             \
  F(Optional<Text>, languageToolLanguage, kOptional)                        \
  F(Optional<Usize>, languageToolMaxChars, kOptional)
PELLARK_RECORD(CrawlOptions, crawl_options, PELLARK_CRAWL_OPTIONS_FIELDS)

// The numeric options, the label the settings show them under and the range
// a crawl accepts (0 to the largest count where any count will do). A value
// outside it is refused with out_of_range_text, never changed silently.
struct CrawlNumberOption {
  std::string_view key;
  std::size_t position;  // in the array form
  std::string_view label;
  std::uint64_t min;
  std::uint64_t max;
};
inline constexpr std::uint64_t ANY_COUNT = UINT64_MAX;
inline constexpr std::array<CrawlNumberOption, 7> CRAWL_NUMBER_OPTIONS = {{
    {"timeout", 1, "Request timeout", 1, 120},
    {"maxDepth", 7, "Maximum depth", 0, ANY_COUNT},
    {"concurrency", 10, "Concurrency", 1, 32},
    {"maxPageSizeKb", 28, "Maximum page size (KB)", 0, ANY_COUNT},
    {"maxLinksPerPage", 29, "Maximum links per page", 0, ANY_COUNT},
    {"maxRedirects", 30, "Maximum redirects", 0, 50},
    {"languageToolMaxChars", 34, "Grammar characters per page", 1000, 50000},
}};
const CrawlNumberOption& crawl_number_option(std::string_view key);

// "Concurrency must be a whole number from 1 to 32".
std::string out_of_range_text(const CrawlNumberOption& option);

// Looks at the numeric options of a command's `options` value before it is
// read: a number that is not a whole number from 0 to 2^64 - 1 (a fraction,
// a negative, an integer of hundreds of digits) is refused with
// out_of_range_text naming the option, instead of the reader's text that
// repeats the number. Everything else is left to the reader.
Status check_crawl_option_numbers(const JsonValue& options);

// Options that may be not set: written as the object or as `null`; read
// from stored text (`null` gives not set) or from a command-argument value
// (null gives not set; a key left out is the dispatcher's to handle).
std::string crawl_options_to_json(const std::optional<CrawlOptions>& options);
Result<std::optional<CrawlOptions>> crawl_options_from_json(std::string_view text);
Result<std::optional<CrawlOptions>> crawl_options_from_json(const std::string& text);
Result<std::optional<CrawlOptions>> crawl_options_from_json(const char* text);
Result<std::optional<CrawlOptions>> crawl_options_from_json(const JsonValue& value);

}  // namespace pellark
