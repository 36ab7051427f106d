/*
 * Compiles user patterns for RE2, expands "$" replacement references, and turns a crawl's URL
 * options into rules that normalize URLs and give their de-duplication keys. build_crawl_url_rules
 * validates and compiles the options once. normalize_crawl_url then drops the fragment, filters
 * and sorts the query, runs each rewrite rule in order over the URL text through
 * replace_all_matches, and parses the result again. replace_all_matches walks the text from the
 * left, and expand_replacement with append_group resolves each reference against the current
 * match's groups. page_key and url_key slice the URL's serialised text rather than rebuilding it.
 */
#include "crawl/url_rules.hpp"

#include <algorithm>
#include <tuple>

#include "lib/text.hpp"

namespace pellark {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// (?<name>  ->  (?P<name>, outside character classes and escapes.
std::string rewrite_named_groups(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 4);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escaped character is copied together with its backslash, so "\(?<" or "\[" never opens a
    // group or a class.
    if (c == '\\' && i + 1 < pattern.size()) {
      out.push_back(c);
      out.push_back(pattern[++i]);
      continue;
    }
    // Inside a class every character is copied up to the first unescaped "]", so "[(?<a]" stays as
    // written.
    if (in_class) {
      if (c == ']') in_class = false;
      out.push_back(c);
      continue;
    }
    if (c == '[') {
      in_class = true;
      out.push_back(c);
      // A "]" right after "[" or "[^" is a literal member.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out.push_back(pattern[++i]);
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out.push_back(pattern[++i]);
      continue;
    }
    // The character after "(?<" must be a letter or "_". This lets "(?<=", "(?<!" and "(?<1" pass
    // unchanged.
    if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() && is_name_char(pattern[i + 3]) &&
        !(pattern[i + 3] >= '0' && pattern[i + 3] <= '9')) {
      out += "(?P<";
      // Skips only "?<"; the name and its ">" are copied on the following passes, so "(?<id>x)"
      // becomes "(?P<id>x)".
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

void append_group(std::string& out, const re2::RE2& regex, std::string_view name, const re2::StringPiece* groups,
                  int group_count) {
  int index = -1;
  // A name of digits only is a group number, read only up to four digits so stoi cannot overflow.
  // "12" means group 12, while a longer number keeps index -1 and inserts nothing.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (name.size() <= 4) index = std::stoi(std::string(name));
  } else {
    const auto& named = regex.NamedCapturingGroups();
    auto it = named.find(std::string(name));
    if (it != named.end()) index = it->second;
  }
  // A group past the pattern's count inserts nothing: with 3 groups group_count is 4, so "$5" is
  // dropped.
  if (index < 0 || index >= group_count) return;
  const re2::StringPiece& g = groups[index];
  // A group that took no part in the match has a null data pointer and adds nothing.
  if (g.data()) out.append(g.data(), g.size());
}

void expand_replacement(std::string& out, const re2::RE2& regex, std::string_view replacement,
                        const re2::StringPiece* groups, int group_count) {
  std::size_t i = 0;
  while (i < replacement.size()) {
    const std::size_t dollar = replacement.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(replacement.substr(i));
      return;
    }
    out.append(replacement.substr(i, dollar - i));
    i = dollar + 1;
    // "$$" writes one dollar sign and moves past both characters.
    if (i < replacement.size() && replacement[i] == '$') {
      out.push_back('$');
      ++i;
    } else if (i < replacement.size() && replacement[i] == '{') {
      // The name is everything up to the first "}", so "${a b}" looks up "a b". With no "}", `i`
      // stays on "{", and the next pass copies "{" and the rest literally.
      const std::size_t close = replacement.find('}', i + 1);
      if (close == std::string_view::npos) {
        out.push_back('$');  // "${" without "}" stays as written
      } else {
        append_group(out, regex, replacement.substr(i + 1, close - i - 1), groups, group_count);
        i = close + 1;
      }
    } else {
      // The longest run of name characters is taken, so "$1a" looks up the name "1a" rather than
      // group 1 followed by "a".
      std::size_t end = i;
      while (end < replacement.size() && is_name_char(replacement[end])) ++end;
      // A "$" followed by the end or by a non-name character is copied literally, so "$-" stays
      // "$-".
      if (end == i) {
        out.push_back('$');
      } else {
        append_group(out, regex, replacement.substr(i, end - i), groups, group_count);
        i = end;
      }
    }
  }
}

}  // namespace

Result<CompiledRegex> compile_user_regex(std::string_view pattern) {
  re2::RE2::Options options;
  // Failures are read from error() and returned rather than logged.
  options.set_log_errors(false);
  // Shared ownership lets copies of the rules use one compiled regex.
  auto regex = std::make_shared<re2::RE2>(rewrite_named_groups(pattern), options);
  if (!regex->ok()) return Error{regex->error()};
  return CompiledRegex(std::move(regex));
}

std::string replace_all_matches(const re2::RE2& regex, std::string_view text, std::string_view replacement) {
  // Group 0 is the whole match.
  const int group_count = 1 + regex.NumberOfCapturingGroups();
  constexpr int INLINE = 16;
  re2::StringPiece inline_groups[INLINE];
  std::vector<re2::StringPiece> heap_groups;
  re2::StringPiece* groups = inline_groups;
  // Up to 16 groups fit in the stack array; more use the heap vector.
  if (group_count > INLINE) {
    heap_groups.resize(static_cast<std::size_t>(group_count));
    groups = heap_groups.data();
  }
  const re2::StringPiece input(text.data(), text.size());
  std::string out;
  std::size_t pos = 0, copied = 0;
  std::size_t last_end = std::string_view::npos;
  // `<=` lets an empty match at the very end of the text be found.
  while (pos <= text.size()) {
    if (!regex.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, group_count)) break;
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    // Trace of "a*" on "baa" with replacement "X": an empty match at 0 gives "X" then copies "b";
    // "aa" at 1..3 gives "X"; the empty match at 3 equals last_end and is skipped. The result is
    // "XbX".
    if (start == end && start == last_end) {
      // Empty match right after the previous one: step over one character.
      if (pos >= text.size()) break;
      std::size_t next = pos;
      // Advances `next` with next_code_point instead of a single byte.
      next_code_point(text, next);
      pos = next;
      continue;
    }
    out.append(text.substr(copied, start - copied));
    expand_replacement(out, regex, replacement, groups, group_count);
    copied = end;
    last_end = end;
    // After an empty match, the next character is copied unchanged and the search resumes after
    // it, so that position is never matched again.
    if (start == end) {
      if (end >= text.size()) break;
      std::size_t next = end;
      next_code_point(text, next);
      out.append(text.substr(end, next - end));
      copied = next;
      pos = next;
    } else {
      pos = end;
    }
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

Result<CrawlUrlRules> build_crawl_url_rules(const UrlRuleOptions& o) {
  CrawlUrlRules rules;
  rules.remove_query = o.remove_query;
  rules.strip_parameters.insert(o.strip_parameters.begin(), o.strip_parameters.end());
  rules.preserve_parameters.insert(o.preserve_parameters.begin(), o.preserve_parameters.end());
  // A blank pattern is ignored rather than compiled, because an empty pattern would partially
  // match every name.
  if (o.strip_parameter_regex && !is_blank(*o.strip_parameter_regex)) {
    auto regex = compile_user_regex(*o.strip_parameter_regex);
    if (!regex) return Error{"Invalid parameter regex: " + regex.error()};
    rules.parameter_regex = std::move(regex).value();
  }
  rules.sort_parameters = o.sort_query_parameters;
  rules.remove_empty_parameters = o.remove_empty_parameters;
  if (o.rewrite_pattern && !is_blank(*o.rewrite_pattern)) {
    auto regex = compile_user_regex(*o.rewrite_pattern);
    if (!regex) return Error{"Invalid rewrite regex: " + regex.error()};
    // This single pattern goes ahead of the listed rules. A missing replacement means an empty
    // one, so matches are deleted.
    rules.rewrite_rules.push_back({std::move(regex).value(), o.rewrite_replacement.value_or("")});
  }
  for (const std::string& entry : o.rewrite_rules) {
    // The split is at the first "=>", so "a=>b=>c" gives regex "a" and replacement "b=>c", each
    // trimmed.
    const std::size_t arrow = entry.find("=>");
    if (arrow == std::string::npos) return Error{"Invalid rewrite rule (expected regex => replacement): " + entry};
    auto regex = compile_user_regex(trim(std::string_view(entry).substr(0, arrow)));
    if (!regex) return Error{"Invalid rewrite regex: " + regex.error()};
    rules.rewrite_rules.push_back(
        {std::move(regex).value(), std::string(trim(std::string_view(entry).substr(arrow + 2)))});
  }
  return rules;
}

std::optional<Url> normalize_crawl_url(Url url, bool remove_query, const std::set<std::string>& strip_parameters,
                                       const std::set<std::string>& preserve_parameters,
                                       const re2::RE2* parameter_regex, bool sort_parameters,
                                       bool remove_empty_parameters, const std::vector<RewriteRule>& rewrite_rules) {
  url.set_fragment(std::nullopt);
  if (remove_query) {
    url.set_query(std::nullopt);
  } else if (!strip_parameters.empty() || !preserve_parameters.empty() || sort_parameters || parameter_regex ||
             remove_empty_parameters) {
    // Parameters are judged by their decoded names and values, and the ones
    // kept are written back as they were sent: a query that loses nothing
    // keeps its bytes, and one that loses a parameter keeps the others'
    // spelling ("%20" stays "%20", ";" stays ";").
    struct Parameter {
      std::string_view raw;
      std::string name, value;
    };
    // Without an active parameter option the query is never parsed and keeps its bytes.
    const std::string query(url.query());
    std::vector<Parameter> kept;
    bool dropped = false;
    // `<=` handles the last segment. Empty segments such as the one in "a=1&&b=2" are skipped, and
    // they disappear only when the query is written back.
    for (std::size_t at = 0; at <= query.size();) {
      const std::size_t end = std::min(query.find('&', at), query.size());
      const std::string_view raw = std::string_view(query).substr(at, end - at);
      at = end + 1;
      if (raw.empty()) continue;
      // Each segment is decoded on its own, and its first pair gives the name and value.
      FormPairs decoded = parse_form_urlencoded(raw);
      auto& [name, value] = decoded.front();
      // Any one reason drops a parameter: it is missing from a non-empty preserve set, it is in
      // the strip set, the regex matches anywhere in its decoded name, or its value is empty. A
      // name in both sets is dropped.
      const bool drop = (!preserve_parameters.empty() && !preserve_parameters.count(name)) ||
                        strip_parameters.count(name) ||
                        (parameter_regex && re2::RE2::PartialMatch(name, *parameter_regex)) ||
                        (remove_empty_parameters && value.empty());
      if (drop) {
        dropped = true;
      } else {
        kept.push_back({raw, std::move(name), std::move(value)});
      }
    }
    bool reordered = false;
    if (sort_parameters) {
      auto by_name_then_value = [](const Parameter& a, const Parameter& b) {
        return std::tie(a.name, a.value) < std::tie(b.name, b.value);
      };
      // Sorting only when needed keeps an already sorted query byte for byte. The stable sort
      // keeps equal pairs in their sent order.
      reordered = !std::is_sorted(kept.begin(), kept.end(), by_name_then_value);
      if (reordered) std::stable_sort(kept.begin(), kept.end(), by_name_then_value);
    }
    // When every parameter is dropped the query is removed, so no bare "?" remains.
    if (kept.empty() && dropped) {
      url.set_query(std::nullopt);
    } else if (dropped || reordered) {
      std::string written;
      for (const Parameter& parameter : kept) {
        if (!written.empty()) written.push_back('&');
        written.append(parameter.raw);
      }
      url.set_query(written);  // already in its encoded form: kept as it is
    }
  }
  if (rewrite_rules.empty()) {
    // An http(s) URL's serialisation parses back to itself (no opaque path
    // whose trailing spaces a removed fragment would expose, no "/." guard,
    // host, path and query already in their encoded forms), and the edits
    // above only remove components or write a query in its encoded form: the
    // URL is what parsing its text would give.
    if (url.scheme() == "http" || url.scheme() == "https") return url;
    // Other schemes are parsed again from href so that the result equals what parsing the text
    // gives; failure yields nullopt.
    auto again = Url::parse(url.href());
    if (!again) return std::nullopt;
    return std::move(again).value();
  }
  std::string text = url.href();
  // Each rule runs on the previous rule's output over the whole href, so a rule can alter the
  // scheme or host as well as the query.
  for (const RewriteRule& rule : rewrite_rules) text = replace_all_matches(*rule.regex, text, rule.replacement);
  auto parsed = Url::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

std::optional<Url> normalize_crawl_url(Url url, const CrawlUrlRules& rules) {
  return normalize_crawl_url(std::move(url), rules.remove_query, rules.strip_parameters, rules.preserve_parameters,
                             rules.parameter_regex.get(), rules.sort_parameters, rules.remove_empty_parameters,
                             rules.rewrite_rules);
}

void append_page_key(const Url& url, std::string& out) {
  const std::string& href = url.href();
  std::string_view text(href);
  // Cuts the "#" and the fragment from the end of href.
  if (url.has_fragment()) text = text.substr(0, href.size() - url.fragment().size() - 1);
  const std::size_t start = out.size();
  if (url.pathname().empty() && !url.has_opaque_path()) {
    // The offset comes from pointer subtraction, which needs pathname() to view into href().
    const std::size_t path_at = static_cast<std::size_t>(url.pathname().data() - href.data());
    out.reserve(start + text.size() + 1);
    out.append(text.substr(0, path_at));
    out.push_back('/');
    out.append(text.substr(path_at));
  } else {
    out.append(text);
  }
}

std::string page_key(const Url& url) {
  std::string key;
  append_page_key(url, key);
  return key;
}

void append_url_key(const Url& url, std::string& out) {
  const std::size_t start = out.size();
  append_page_key(url, out);
  while (out.size() > start && out.back() == '/') out.pop_back();
}

std::string url_key(const Url& url) {
  std::string key;
  append_url_key(url, key);
  return key;
}

}  // namespace pellark
