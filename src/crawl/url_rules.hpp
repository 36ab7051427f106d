// URL rules of one crawl: query-parameter filtering and sorting, regular-
// expression rewrite rules, and the de-duplication key of a URL.
//
// Regular expressions run on RE2 (linear time, safe for concurrent matching).
// Two choices on top of RE2's own dialect:
// - Named groups may be written (?<name>...) as well as (?P<name>...): outside
//   character classes the first form is rewritten to the second before
//   compiling. Every other pattern RE2 refuses fails with RE2's error text.
// - Replacement texts use "$" references: $1 and $name (an unbraced name is
//   the longest run of ASCII letters, digits and "_"), ${1} and ${name}, and
//   $$ for one dollar sign. An unmatched or unknown group inserts nothing; a
//   "$" followed by nothing usable (end of text, another character, "${"
//   without "}") is a literal dollar sign.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "lib/url.hpp"

namespace pellark {

using CompiledRegex = std::shared_ptr<const re2::RE2>;

// Compiles a user's pattern (with the (?<name>...) rewrite); the error is
// RE2's own text.
Result<CompiledRegex> compile_user_regex(std::string_view pattern);

// Replaces every non-overlapping match, searching from the left, with the
// expanded replacement. An empty match directly after a previous match is
// skipped.
std::string replace_all_matches(const re2::RE2& regex, std::string_view text, std::string_view replacement);

struct RewriteRule {
  CompiledRegex regex;
  std::string replacement;
};

struct CrawlUrlRules {
  bool remove_query = false;
  std::set<std::string> strip_parameters;
  std::set<std::string> preserve_parameters;
  CompiledRegex parameter_regex;  // null when absent
  bool sort_parameters = false;
  bool remove_empty_parameters = false;
  std::vector<RewriteRule> rewrite_rules;
};

// The crawl options that the URL rules are built from (absent = unset).
struct UrlRuleOptions {
  bool remove_query = false;
  std::vector<std::string> strip_parameters;
  std::vector<std::string> preserve_parameters;
  std::optional<std::string> strip_parameter_regex;
  bool sort_query_parameters = false;
  bool remove_empty_parameters = false;
  std::optional<std::string> rewrite_pattern;
  std::optional<std::string> rewrite_replacement;
  std::vector<std::string> rewrite_rules;
};

// Fails with "Invalid parameter regex: {}", "Invalid rewrite regex: {}" or
// "Invalid rewrite rule (expected regex => replacement): {}"; the first
// failure ends the build.
Result<CrawlUrlRules> build_crawl_url_rules(const UrlRuleOptions& options);

// Drops the fragment, filters/sorts/re-encodes the query when a parameter
// option is active (otherwise keeps it byte for byte), applies the rewrite
// rules to the URL text and parses the result again (an http(s) URL without
// rewrite rules is already what its text parses to, and is not parsed
// again). nullopt when the rewritten text is not an absolute URL.
std::optional<Url> normalize_crawl_url(Url url, bool remove_query, const std::set<std::string>& strip_parameters,
                                       const std::set<std::string>& preserve_parameters,
                                       const re2::RE2* parameter_regex, bool sort_parameters,
                                       bool remove_empty_parameters, const std::vector<RewriteRule>& rewrite_rules);
std::optional<Url> normalize_crawl_url(Url url, const CrawlUrlRules& rules);

// The crawl's de-duplication key, under which each page is fetched once: the
// URL without its fragment, an empty path read as "/". A trailing "/" stays:
// /docs/ and /docs are two resources (one may answer 200, the other 404).
std::string page_key(const Url& url);
// The same key appended to `out`.
void append_page_key(const Url& url, std::string& out);
// The lenient key for matching a URL someone wrote against a page (an
// hreflang target against the page itself): page_key with every trailing
// "/" of the whole text removed, so /docs/ and /docs match.
std::string url_key(const Url& url);
// The same key appended to `out`.
void append_url_key(const Url& url, std::string& out);

}  // namespace pellark
