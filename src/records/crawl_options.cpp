/*
 * Defines the crawl-option codecs and checks the numeric options against the CRAWL_NUMBER_OPTIONS
 * table. Run check_crawl_option_numbers on a raw `options` value before crawl_options_from_json
 * reads it.
 */
#include "records/crawl_options.hpp"

#include "records/record_define.hpp"

namespace pellark {

// The codecs of the records declared in crawl_options.hpp.
PELLARK_RECORD_DEFINE(CrawlExtractionRule, crawl_extraction_rule, PELLARK_CRAWL_EXTRACTION_RULE_FIELDS)
PELLARK_RECORD_READER_DEFINE(CrawlExtractionRule, crawl_extraction_rule)
PELLARK_RECORD_DEFINE(CrawlOptions, crawl_options, PELLARK_CRAWL_OPTIONS_FIELDS)

std::string crawl_options_to_json(const std::optional<CrawlOptions>& options) { return to_json(options); }
// The four overloads differ only in the form of their input. Each reads through the optional
// codec, so JSON null gives an unset value.
Result<std::optional<CrawlOptions>> crawl_options_from_json(std::string_view text) {
  return from_json<std::optional<CrawlOptions>>(text);
}
Result<std::optional<CrawlOptions>> crawl_options_from_json(const std::string& text) {
  return from_json<std::optional<CrawlOptions>>(text);
}
Result<std::optional<CrawlOptions>> crawl_options_from_json(const char* text) {
  return from_json<std::optional<CrawlOptions>>(text);
}
Result<std::optional<CrawlOptions>> crawl_options_from_json(const JsonValue& value) {
  return from_json<std::optional<CrawlOptions>>(value);
}

// Does a linear search of the seven-entry table by key.
const CrawlNumberOption& crawl_number_option(std::string_view key) {
  for (const CrawlNumberOption& option : CRAWL_NUMBER_OPTIONS)
    if (option.key == key) return option;
  // An unknown key gets the timeout entry, so its label and its 1 to 120 range would appear in any
  // message built from it.
  return CRAWL_NUMBER_OPTIONS.front();  // callers name only keys of the table
}

// For example, maxRedirects gives "Maximum redirects must be a whole number from 0 to 50". An
// ANY_COUNT maximum prints as 18446744073709551615.
std::string out_of_range_text(const CrawlNumberOption& option) {
  return std::string(option.label) + " must be a whole number from " + std::to_string(option.min) + " to " +
         std::to_string(option.max);
}

Status check_crawl_option_numbers(const JsonValue& options) {
  for (const CrawlNumberOption& option : CRAWL_NUMBER_OPTIONS) {
    const JsonValue* value = nullptr;
    if (options.is_object()) {
      // The object form is looked up by key. The array form is looked up by the entry's position
      // and is skipped when the array is too short.
      value = options.find(option.key);
    } else if (options.is_array() && option.position < options.array_items().size()) {
      value = &options.array_items()[option.position];
    }
    // Only numbers that to_u64 cannot convert are refused here. An in-range integer outside the
    // option's own limits, such as concurrency 40, passes.
    if (value && value->is_number() && !value->to_u64()) return Error{out_of_range_text(option)};
  }
  return ok_status();
}

}  // namespace pellark
