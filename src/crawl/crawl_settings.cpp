/*
 * Turns the user's optional crawl options into checked CrawlSettings: it parses and vets the start
 * URL, refuses numeric options outside their ranges, builds the URL normalisation rules and
 * normalises the start URL with them, compiles the include and exclude regexes, then prepares
 * content extraction, LanguageTool settings and default request headers. build_crawl_settings
 * stops at the first problem and returns it as a message for the user. preview_url_rules runs the
 * same rule building on a single URL, so a user can compare the input with the URL the crawl would
 * use.
 */
#include "crawl/crawl_settings.hpp"

#include <algorithm>

#include "crawl/page_extraction.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

// A text that is present but blank counts as unset, so a whitespace-only option falls back to its
// default instead of failing.
bool non_blank(const std::optional<std::string>& text) { return text && !is_blank(*text); }

// An unset or blank pattern gives an empty CompiledRegex rather than an error; a compile failure
// returns the compiler's message behind the prefix, e.g. "Invalid include regex: " followed by
// that message.
Result<CompiledRegex> compile_optional(const std::optional<std::string>& pattern, const char* prefix) {
  if (!non_blank(pattern)) return CompiledRegex{};
  auto regex = compile_user_regex(*pattern);
  if (!regex) return Error{prefix + regex.error()};
  return std::move(regex).value();
}

// Inserts with replacement: a name already present keeps its place.
void insert_header(std::vector<HttpHeader>& headers, std::string name, std::string value) {
  // Names are compared exactly, and the caller lower-cases them first, so "X-Test" and then
  // "x-test" end up as one entry holding the later value.
  auto it = std::find_if(headers.begin(), headers.end(), [&](const HttpHeader& h) { return h.name == name; });
  if (it != headers.end()) {
    it->value = std::move(value);
  } else {
    headers.push_back({std::move(name), std::move(value)});
  }
}

// These named limits are tied to rows of CRAWL_NUMBER_OPTIONS by index, so reordering that table
// stops the build instead of checking a value against the wrong bounds.
static_assert(MAX_TIMEOUT_SECS == CRAWL_NUMBER_OPTIONS[0].max && MAX_CONCURRENCY == CRAWL_NUMBER_OPTIONS[2].max &&
              MAX_REDIRECTS_LIMIT == CRAWL_NUMBER_OPTIONS[5].max &&
              MIN_LANGUAGE_TOOL_MAX_CHARS == CRAWL_NUMBER_OPTIONS[6].min &&
              MAX_LANGUAGE_TOOL_MAX_CHARS == CRAWL_NUMBER_OPTIONS[6].max);

// A numeric option outside its range ends the crawl naming the option.
Status check_range(std::string_view key, const std::optional<std::uint64_t>& value) {
  const CrawlNumberOption& option = crawl_number_option(key);
  // Both bounds are inclusive, and an absent value always passes.
  if (value && (*value < option.min || *value > option.max)) return Error{out_of_range_text(option)};
  return ok_status();
}

Result<LanguageToolSettings> language_tool_settings(const CrawlOptions& o) {
  // The endpoint is required only on this path, which the builder takes only when the check is
  // enabled.
  if (!non_blank(o.languageToolUrl)) return Error{"Enter a LanguageTool-compatible check endpoint"};
  auto url = Url::parse(*o.languageToolUrl);
  if (!url) return Error{"LanguageTool URL must be an absolute HTTP(S) URL"};
  if (url->scheme() != "http" && url->scheme() != "https") return Error{"LanguageTool URL must use HTTP or HTTPS"};
  LanguageToolSettings lt;
  lt.endpoint = *o.languageToolUrl;
  lt.language = non_blank(o.languageToolLanguage) ? *o.languageToolLanguage : "auto";
  TRY(check_range("languageToolMaxChars", o.languageToolMaxChars));
  // The character limit is range-checked first and takes the default only when it is unset.
  lt.max_chars = o.languageToolMaxChars.value_or(DEFAULT_LANGUAGE_TOOL_MAX_CHARS);
  return lt;
}

UrlRuleOptions url_rule_options(const CrawlOptions& o) {
  // Absent lists become empty and absent flags false, while the parameter regex and the rewrite
  // pattern stay optional, so build_crawl_url_rules can validate them.
  UrlRuleOptions rule_options;
  rule_options.remove_query = o.removeQuery.value_or(false);
  rule_options.strip_parameters = o.stripParameters.value_or(std::vector<std::string>{});
  rule_options.preserve_parameters = o.preserveParameters.value_or(std::vector<std::string>{});
  rule_options.strip_parameter_regex = o.stripParameterRegex;
  rule_options.sort_query_parameters = o.sortQueryParameters.value_or(false);
  rule_options.remove_empty_parameters = o.removeEmptyParameters.value_or(false);
  rule_options.rewrite_pattern = o.rewritePattern;
  rule_options.rewrite_replacement = o.rewriteReplacement;
  rule_options.rewrite_rules = o.rewriteRules.value_or(std::vector<std::string>{});
  return rule_options;
}

}  // namespace

Result<JsonValue> preview_url_rules(const std::string& url, const std::optional<CrawlOptions>& options) {
  auto parsed = Url::parse(url);
  if (!parsed) return Error{"Enter a valid absolute URL"};
  TRY_ASSIGN(CrawlUrlRules rules, build_crawl_url_rules(url_rule_options(options.value_or(CrawlOptions{}))));
  Url input = *parsed;
  // The echoed input drops its fragment, while normalisation receives the parsed URL unchanged.
  input.set_fragment(std::nullopt);
  auto normalized = normalize_crawl_url(std::move(*parsed), rules);
  if (!normalized) return Error{"URL rewrite produced an invalid absolute URL"};
  JsonValue answer = JsonValue::object();
  answer.set("input", JsonValue(std::string(input.href())));
  answer.set("url", JsonValue(std::string(normalized->href())));
  return answer;
}

Status check_crawl_option_ranges(const CrawlOptions& o) {
  TRY(check_range("timeout", o.timeout));
  TRY(check_range("concurrency", o.concurrency));
  TRY(check_range("maxRedirects", o.maxRedirects));
  // languageToolMaxChars is checked only when LanguageTool is enabled, so an out-of-range value
  // left over with the check off is still accepted.
  if (o.languageToolEnabled.value_or(false)) TRY(check_range("languageToolMaxChars", o.languageToolMaxChars));
  return ok_status();
}

CrawlUrlRules CrawlSettings::url_rules() const {
  CrawlUrlRules rules;
  rules.remove_query = remove_query;
  rules.strip_parameters = strip_parameters;
  rules.preserve_parameters = preserve_parameters;
  rules.parameter_regex = strip_parameter_regex;
  rules.sort_parameters = sort_query_parameters;
  rules.remove_empty_parameters = remove_empty_parameters;
  rules.rewrite_rules = rewrite_rules;
  return rules;
}

Result<CrawlSettings> build_crawl_settings(std::string_view start_url, std::uint64_t limit,
                                           const std::optional<CrawlOptions>& given, const HostResolver& resolver) {
  const CrawlOptions o = given.value_or(CrawlOptions{});
  CrawlSettings s;
  s.options = o;

  auto parsed = Url::parse(start_url);
  if (!parsed) return Error{"Enter a valid absolute URL"};
  TRY(validate_public_url(*parsed, resolver));
  // This runs after validate_public_url, so a URL without a host gets whichever refusal comes
  // first.
  if (!parsed->has_host() || parsed->hostname().empty()) return Error{"The URL must include a hostname"};
  s.crawl_host = std::string(parsed->hostname());
  s.given_start_url = *parsed;

  if (non_blank(o.userAgent)) s.user_agent = *o.userAgent;
  // Values outside a setting's range are refused, not changed behind the
  // user's back (the LanguageTool one only when the check is on).
  TRY(check_crawl_option_ranges(o));
  if (o.timeout) s.timeout_secs = *o.timeout;
  s.respect_robots = o.respectRobots.value_or(true);
  if (o.maxDepth) s.max_depth = *o.maxDepth;
  if (o.concurrency) s.concurrency = *o.concurrency;
  // KiB become bytes, e.g. 100 gives 102400. From 2^54 KiB upward the product would no longer fit
  // in 64 bits, so those values mean unlimited; zero keeps the default.
  if (o.maxPageSizeKb && *o.maxPageSizeKb > 0) {
    s.max_page_bytes = *o.maxPageSizeKb >= (std::uint64_t{1} << 54) ? UNLIMITED_COUNT : *o.maxPageSizeKb * 1024;
  }
  // A limit of zero keeps the default rather than allowing no links at all.
  if (o.maxLinksPerPage && *o.maxLinksPerPage > 0) s.max_links_per_page = *o.maxLinksPerPage;
  if (o.maxRedirects) s.max_redirects = *o.maxRedirects;
  s.remove_query = o.removeQuery.value_or(false);

  // Steps 5 to 9: parameter sets, parameter regex, flags, rewrite rules.
  TRY_ASSIGN(CrawlUrlRules rules, build_crawl_url_rules(url_rule_options(o)));
  s.strip_parameters = std::move(rules.strip_parameters);
  s.preserve_parameters = std::move(rules.preserve_parameters);
  s.strip_parameter_regex = std::move(rules.parameter_regex);
  s.sort_query_parameters = rules.sort_parameters;
  s.remove_empty_parameters = rules.remove_empty_parameters;
  s.rewrite_rules = std::move(rules.rewrite_rules);

  // The start URL is normalised with the same rules as every URL found later, so it compares equal
  // to links back to it; given_start_url keeps the form the user typed.
  auto normalized = normalize_crawl_url(*parsed, s.url_rules());
  if (!normalized) return Error{"URL rewrite produced an invalid absolute URL"};
  s.start_url = std::move(*normalized);

  TRY_ASSIGN(s.include_regex, compile_optional(o.includeRegex, "Invalid include regex: "));
  TRY_ASSIGN(s.exclude_regex, compile_optional(o.excludeRegex, "Invalid exclude regex: "));

  // Steps 12 and 13: extraction script, then the content selectors.
  s.render_javascript = o.renderJavascript.value_or(false);
  // Stands in as an empty list when no custom extractions were given, because the call needs a
  // reference to a list.
  const std::vector<CrawlExtractionRule> no_rules;
  TRY_ASSIGN(ContentSettings content,
             prepare_content_settings(o.customExtractions ? *o.customExtractions : no_rules, o.contentAreaSelector,
                                      o.excludeContentSelectors.value_or(std::vector<std::string>{})));
  s.extraction_script = std::move(content.extraction_script);
  s.content_area_selector = std::move(content.content_area);
  s.excluded_content_selectors = std::move(content.exclusions);

  // Without a renderer URL the default is used, whether or not JavaScript rendering is on.
  s.renderer_url = o.rendererUrl.value_or(default_renderer_url());
  if (o.languageToolEnabled.value_or(false)) {
    TRY_ASSIGN(s.language_tool, language_tool_settings(o));
  }

  if (o.customHeaders) {
    for (const auto& [name, value] : *o.customHeaders) {
      if (!is_valid_header_name(name)) return Error{"Invalid header name: invalid HTTP header name"};
      if (!is_valid_header_value(value)) return Error{"Invalid header value: failed to parse header value"};
      insert_header(s.default_headers, ascii_lower(name), value);
    }
  }
  // Cookies are inserted after the custom headers, so they replace any custom "cookie" header.
  if (non_blank(o.cookies)) {
    if (!is_valid_header_value(*o.cookies)) return Error{"Invalid cookie header: failed to parse header value"};
    insert_header(s.default_headers, "cookie", *o.cookies);
  }

  // A limit of 0 means no page limit.
  s.page_limit = limit == 0 ? UNLIMITED_PAGES : limit;
  return s;
}

}  // namespace pellark
