// The effective settings of one crawl, derived once from the crawl's
// arguments before any request reaches the site: defaults, range checks (a
// number out of its range is refused), compiled regular expressions,
// selectors, headers and the extraction script.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/http.hpp"
#include "crawl/outbound.hpp"
#include "crawl/renderer_access.hpp"
#include "crawl/selectors.hpp"
#include "crawl/url_rules.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"
#include "lib/url.hpp"
#include "records/crawl_options.hpp"

namespace pellark {

inline constexpr const char* DEFAULT_USER_AGENT = "Pellark/0.1";
inline constexpr std::uint64_t DEFAULT_TIMEOUT_SECS = 20;
inline constexpr std::uint64_t MAX_TIMEOUT_SECS = 120;
inline constexpr std::uint64_t DEFAULT_CONCURRENCY = 4;
inline constexpr std::uint64_t MAX_CONCURRENCY = 32;
inline constexpr std::uint64_t DEFAULT_MAX_REDIRECTS = 10;
inline constexpr std::uint64_t MAX_REDIRECTS_LIMIT = 50;
// "Unlimited" page count: three times this still fits in 64 bits.
inline constexpr std::uint64_t UNLIMITED_PAGES = (std::uint64_t{1} << 62) - 1;
inline constexpr std::uint64_t UNLIMITED_COUNT = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t DEFAULT_LANGUAGE_TOOL_MAX_CHARS = 20000;
inline constexpr std::uint64_t MIN_LANGUAGE_TOOL_MAX_CHARS = 1000;
inline constexpr std::uint64_t MAX_LANGUAGE_TOOL_MAX_CHARS = 50000;

struct LanguageToolSettings {
  std::string endpoint;
  std::string language;  // "auto" unless given
  std::uint64_t max_chars = DEFAULT_LANGUAGE_TOOL_MAX_CHARS;
};

// Fields in the order they are derived.
struct CrawlSettings {
  Url start_url;           // normalised with the URL rules below
  std::string crawl_host;  // host text of the start URL as given
  Url given_start_url;     // the start URL as given, before the URL rules
  std::string user_agent = DEFAULT_USER_AGENT;
  std::uint64_t timeout_secs = DEFAULT_TIMEOUT_SECS;
  std::uint64_t max_depth = UNLIMITED_COUNT;
  bool respect_robots = true;
  std::uint64_t concurrency = DEFAULT_CONCURRENCY;
  std::optional<std::uint64_t> max_page_bytes;  // none: no limit
  std::uint64_t max_links_per_page = UNLIMITED_COUNT;
  std::uint64_t max_redirects = DEFAULT_MAX_REDIRECTS;
  bool remove_query = false;
  std::set<std::string> strip_parameters;
  std::set<std::string> preserve_parameters;
  CompiledRegex strip_parameter_regex;  // null when none
  bool sort_query_parameters = false;
  bool remove_empty_parameters = false;
  std::vector<RewriteRule> rewrite_rules;
  CompiledRegex include_regex;  // null when none
  CompiledRegex exclude_regex;  // null when none
  bool render_javascript = false;
  std::optional<std::string> extraction_script;
  std::optional<Selector> content_area_selector;
  std::vector<Selector> excluded_content_selectors;
  std::string renderer_url = default_renderer_url();
  std::optional<LanguageToolSettings> language_tool;
  // Lower-case names, one value each, in insertion order (a repeated name
  // replaces the value in place); "cookie" from the `cookies` option.
  std::vector<HttpHeader> default_headers;
  std::uint64_t page_limit = UNLIMITED_PAGES;

  // The options as given, for the steps after this derivation that read
  // them directly (proxies and PAC, form login, custom robots rules).
  CrawlOptions options;

  // The URL rules above in the form normalize_crawl_url takes.
  CrawlUrlRules url_rules() const;
};

// Refuses a numeric option outside its range (timeout, concurrency,
// maxRedirects, and languageToolMaxChars when the check is on) with the text
// that names it; a crawl and the start of a crawl job both check with it.
Status check_crawl_option_ranges(const CrawlOptions& options);

// Derives the settings; the first bad option, in derivation order, gives the
// crawl's error text. Blocks while the start URL's host resolves.
Result<CrawlSettings> build_crawl_settings(std::string_view start_url, std::uint64_t limit,
                                           const std::optional<CrawlOptions>& options,
                                           const HostResolver& resolver = resolve_with_system);

// What the crawl's URL rules make of one URL, exactly as the crawler applies
// them to a link: {input: the URL as parsed, without its fragment; url: the
// result}. Fails with the crawl's own texts: an unparsable URL, a rule the
// crawler refuses, or a rewrite that leaves no absolute URL. Nothing is
// fetched or resolved.
Result<JsonValue> preview_url_rules(const std::string& url, const std::optional<CrawlOptions>& options);

}  // namespace pellark
