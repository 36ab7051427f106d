#include "crawl/url_rules.hpp"

#include <gtest/gtest.h>

namespace pellark {
namespace {

std::string normalized(const std::string& text, const UrlRuleOptions& options) {
  auto rules = build_crawl_url_rules(options);
  EXPECT_TRUE(rules) << rules.error();
  if (!rules) return "rules failed";
  auto url = Url::parse(text);
  EXPECT_TRUE(url) << text;
  auto out = normalize_crawl_url(*url, *rules);
  return out ? out->href() : "failure";
}

struct NormalizeCase {
  const char* name;
  const UrlRuleOptions& options;
  const char* in;
  const char* out;  // "failure" when normalisation fails
};

template <std::size_t N>
void expect_normalized(const NormalizeCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(normalized(c.in, c.options), c.out) << c.name;
}

TEST(UrlRules, QueryHandling) {
  UrlRuleOptions none;
  UrlRuleOptions sort;
  sort.sort_query_parameters = true;
  UrlRuleOptions empty;
  empty.remove_empty_parameters = true;
  UrlRuleOptions strip;
  strip.strip_parameters = {"utm_source", "b "};
  strip.strip_parameter_regex = "^utm_";
  UrlRuleOptions preserve;
  preserve.preserve_parameters = {"id", ""};
  UrlRuleOptions remove;
  remove.remove_query = true;
  remove.sort_query_parameters = true;
  remove.preserve_parameters = {"id"};
  UrlRuleOptions blank_regex;
  blank_regex.strip_parameter_regex = " \t";

  const NormalizeCase cases[] = {
      {"no options: only the fragment goes", none, "https://h/a?b=%20x#top", "https://h/a?b=%20x"},
      {"no options keep odd encodings", none, "https://h/a?b=c d&&e", "https://h/a?b=c%20d&&e"},
      // Parameters are judged decoded but kept as they were written.
      {"a query that loses nothing keeps its bytes", sort, "https://h/a?q=a%20b;c&x=%41",
       "https://h/a?q=a%20b;c&x=%41"},
      {"a name alone stays alone", sort, "https://h/a?flag", "https://h/a?flag"},
      {"a lone ? stays", sort, "https://h/a?", "https://h/a?"},
      {"a stripped parameter leaves the others' bytes", strip, "https://h/?q=a+b%3B&utm_source=y&&x=%41;",
       "https://h/?q=a+b%3B&x=%41;"},
      {"sorted parameters keep their bytes", sort, "https://h/?b=%62&a=a%20b", "https://h/?a=a%20b&b=%62"},
      {"sort by name then value", sort, "https://h/?b=2&a=1&a=0", "https://h/?a=0&a=1&b=2"},
      {"sort compares bytes", sort, "https://h/?b=1&B=1&%C3%A9=1&_=1", "https://h/?B=1&_=1&b=1&%C3%A9=1"},
      {"remove empty", empty, "https://h/?a=&b=2", "https://h/?b=2"},
      {"remove empty, nothing left", empty, "https://h/p?a=&b", "https://h/p"},
      {"strip by name and regex", strip, "https://h/?utm_medium=x&utm_source=y&b=1&b =2", "https://h/?b=1"},
      {"strip names are exact", strip, "https://h/?UTM_source=1", "https://h/?UTM_source=1"},
      {"preserve keeps listed names only", preserve, "https://h/?id=1&x=2&=3", "https://h/?id=1&=3"},
      {"remove query wins", remove, "https://h/p?id=1&b=2#f", "https://h/p"},
      {"blank regex is unset", blank_regex, "https://h/?a=%20", "https://h/?a=%20"},
      {"decoded names are matched", strip, "https://h/?utm%5Fsource=1&c=%E2%82%AC", "https://h/?c=%E2%82%AC"},
  };
  expect_normalized(cases);
}

// Without rewrite rules an http(s) URL is returned as edited, not parsed
// again: it must be exactly the URL its own text parses to, components and
// all, whatever the link looked like before the first parse.
TEST(UrlRules, NormalizedUrlIsItsOwnParse) {
  UrlRuleOptions none;
  UrlRuleOptions sort;
  sort.sort_query_parameters = true;
  UrlRuleOptions strip;
  strip.strip_parameters = {"utm_source"};
  strip.remove_empty_parameters = true;
  UrlRuleOptions remove;
  remove.remove_query = true;
  const UrlRuleOptions* option_sets[] = {&none, &sort, &strip, &remove};
  auto base = Url::parse("https://Example.COM:443/dir/sub/page.html?x=1#f");
  ASSERT_TRUE(base);
  const char* links[] = {
      "https://EXAMPLE.com:443/a/./b/../c?q=1#frag",
      "HTTP://Example.com:80/",
      "http://example.com:8080",
      "https://example.com/caf%C3%A9/%e2%82%ac?s=%C3%A9",
      "https://example.com/café/€ page?q=ü ö#x y",
      "https://example.com/a/%2e%2E/b/%2e/c/",
      "https://example.com//double//slash//",
      "https://example.com/path?",
      "https://example.com/path?#",
      "https://example.com/p?a=1&utm_source=x&b=&c=d+e&a=0#top",
      "https://example.com/p?q='\"<>`{}|",
      "https://user:p%40ss@example.com/",
      "https://bücher.example/",
      "https://xn--bcher-kva.example/x",
      "https://0x7f.1/a",
      "https://[::FFFF:127.0.0.1]:443/",
      "https://example.com.:443/trailing-dot/",
      "  https://example.com/\t\na b\\c  ",
      "../up/one/",
      "./same",
      "?only=query",
      "#only-fragment",
      "//other.example/proto-relative/../x",
      "/abs/path/./to/../file.html",
      "sub/%7Euser/",
      "page.html?q=%zz&x=%",
  };
  for (const UrlRuleOptions* options : option_sets) {
    auto rules = build_crawl_url_rules(*options);
    ASSERT_TRUE(rules) << rules.error();
    for (const char* link : links) {
      auto url = Url::parse(link, *base);
      ASSERT_TRUE(url) << link;
      auto out = normalize_crawl_url(*url, *rules);
      ASSERT_TRUE(out) << link;
      auto again = Url::parse(out->href());
      ASSERT_TRUE(again) << out->href();
      EXPECT_EQ(out->href(), again->href()) << link;
      EXPECT_EQ(out->scheme(), again->scheme()) << link;
      EXPECT_EQ(out->username(), again->username()) << link;
      EXPECT_EQ(out->password(), again->password()) << link;
      EXPECT_EQ(out->hostname(), again->hostname()) << link;
      EXPECT_EQ(out->host_kind(), again->host_kind()) << link;
      EXPECT_EQ(out->port(), again->port()) << link;
      EXPECT_EQ(out->pathname(), again->pathname()) << link;
      EXPECT_EQ(out->has_query(), again->has_query()) << link;
      EXPECT_EQ(out->query(), again->query()) << link;
      EXPECT_FALSE(out->has_fragment()) << link;
      EXPECT_EQ(out->origin(), again->origin()) << link;
      EXPECT_EQ(url_key(*out), url_key(*again)) << link;
    }
  }
}

TEST(UrlRules, RewriteRules) {
  UrlRuleOptions https;
  https.rewrite_pattern = "^http://(.*)$";
  https.rewrite_replacement = "https://$1";
  UrlRuleOptions chained;
  chained.rewrite_rules = {"^http:// => https://", "  (?<host>www\\.)example => ${host}sample  "};
  UrlRuleOptions strip_scheme;
  strip_scheme.rewrite_rules = {"^https?:// => "};
  UrlRuleOptions pattern_without_replacement;
  pattern_without_replacement.rewrite_pattern = "old/";
  UrlRuleOptions replacement_alone;
  replacement_alone.rewrite_replacement = "x";
  replacement_alone.rewrite_pattern = "   ";
  UrlRuleOptions case_insensitive;
  case_insensitive.rewrite_rules = {"(?i)/INDEX\\.HTML$ => /"};

  const NormalizeCase cases[] = {
      {"upgrade to https", https, "http://h.example/a?b#c", "https://h.example/a?b"},
      {"second rule sees the first's result", chained, "http://www.example.com/", "https://www.sample.com/"},
      {"text that is no longer a URL fails", strip_scheme, "https://h.example/", "failure"},
      {"a missing replacement removes the match", pattern_without_replacement, "https://h/old/x", "https://h/x"},
      {"a blank pattern adds no rule", replacement_alone, "https://h/a", "https://h/a"},
      {"inline flags", case_insensitive, "https://h/dir/Index.html", "https://h/dir/"},
  };
  expect_normalized(cases);
}

TEST(UrlRules, ReplacementExpander) {
  auto regex = compile_user_regex("(?<word>[a-z]+)-(\\d+)(x)?");
  ASSERT_TRUE(regex) << regex.error();
  const std::pair<const char*, const char*> cases[] = {
      {"$2:$1", "42:abc"},
      {"${word}/${2}", "abc/42"},
      {"$word_", ""},  // longest run: group "word_" does not exist
      {"${word}_", "abc_"},
      {"$3|$9|${nope}", "||"},  // unmatched, out of range, unknown: nothing
      {"$$1 costs $", "$1 costs $"},
      {"a $ b ${unclosed", "a $ b ${unclosed"},
      {"$1a", ""},  // "1a" is a name, and no such group exists
      {"no refs", "no refs"},
  };
  for (const auto& [replacement, expected] : cases)
    EXPECT_EQ(replace_all_matches(**regex, "abc-42", replacement), expected) << replacement;
  // Every match is replaced, left to right, without overlaps.
  auto digits = compile_user_regex("\\d");
  EXPECT_EQ(replace_all_matches(**digits, "a1b22", "<$0>"), "a<1>b<2><2>");
  auto empty = compile_user_regex("x*");
  EXPECT_EQ(replace_all_matches(**empty, "axxb", "-"), "-a-b-");
  EXPECT_EQ(replace_all_matches(**empty, "é", "-"), "-é-");
}

TEST(UrlRules, NamedGroupSyntaxAndErrors) {
  // (?<name>...) is accepted outside classes; inside a class it stays literal.
  auto named = compile_user_regex("(?<a>x)[(?<b>]");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(replace_all_matches(**named, "x<", "${a}!"), "x!");
  auto escaped = compile_user_regex("\\(?<y");
  ASSERT_TRUE(escaped) << escaped.error();

  struct Case {
    UrlRuleOptions options;
    const char* error;
  };
  std::vector<Case> cases(5);
  cases[0].options.strip_parameter_regex = "(";
  cases[0].error = "Invalid parameter regex: missing ): (";
  cases[1].options.rewrite_pattern = "a(?<=b)";
  cases[1].error = "Invalid rewrite regex: invalid perl operator: (?<";
  cases[2].options.rewrite_rules = {"^http:// -> https://"};
  cases[2].error = "Invalid rewrite rule (expected regex => replacement): ^http:// -> https://";
  cases[3].options.rewrite_rules = {""};
  cases[3].error = "Invalid rewrite rule (expected regex => replacement): ";
  // The first failure ends the build: the bad regex comes before the bad rule.
  cases[4].options.strip_parameter_regex = "[";
  cases[4].options.rewrite_rules = {"no arrow"};
  cases[4].error = "Invalid parameter regex: missing ]: [";
  for (const auto& c : cases) {
    auto rules = build_crawl_url_rules(c.options);
    ASSERT_FALSE(rules);
    EXPECT_EQ(rules.error(), c.error);
  }
  // Two arrows: the second stays in the replacement.
  UrlRuleOptions two;
  two.rewrite_rules = {"a => b => c"};
  auto rules = build_crawl_url_rules(two);
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->rewrite_rules[0].replacement, "b => c");
}

TEST(UrlRules, UrlKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h.example", "https://h.example"},
      {"https://h.example/", "https://h.example"},
      {"https://h.example/#top", "https://h.example"},
      {"https://h.example/docs/", "https://h.example/docs"},
      {"https://h.example/a/?x=1/", "https://h.example/a/?x=1"},
      {"https://h.example/A?b=1&a=2", "https://h.example/A?b=1&a=2"},
      {"foo://host", "foo://host"},
      {"foo:///", "foo:"},
  };
  for (const auto& [in, key] : cases) EXPECT_EQ(url_key(*Url::parse(in)), key) << in;
}

}  // namespace
}  // namespace pellark
