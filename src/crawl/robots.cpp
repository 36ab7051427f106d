/*
 * Parses robots rules from the user's settings and from a site's robots.txt, decides whether a
 * path may be crawled, and gathers page URLs from sitemaps. Paths and patterns both pass through
 * robots_comparable, robots_pattern_matches does the wildcard match, and robots_decision picks the
 * longest matching rule. robots_allows asks it for the custom rules first and then for the site
 * rules. read_site_robots and collect_sitemap_urls reach the network only through the injected
 * TextFetcher, and collect_sitemap_urls walks sitemap indexes breadth-first under a cap on
 * documents.
 */
#include "crawl/robots.hpp"

#include <deque>
#include <unordered_set>

#include "lib/text.hpp"

namespace pellark {
namespace {

// Calls `line` for each line of `body`: split at "\n", a "\r" before it removed.
template <typename F>
void for_each_line(std::string_view body, F&& line) {
  std::size_t start = 0;
  // The <= lets a body ending in "\n" reach its final empty segment, which is then skipped:
  // "a\n\nb" yields "a", "", "b", while "a\n" yields only "a".
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = body.size();
    std::string_view l = body.substr(start, end - start);
    // Only a "\r" directly before a "\n" is removed; a last line with no newline keeps a trailing
    // "\r".
    if (!last && !l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!last || !l.empty()) line(l);
    if (last) break;
    start = end + 1;
  }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char upper_hex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

// The form patterns and paths are compared in: every non-ASCII byte
// percent-encoded (a pattern written in raw UTF-8 meets the serialised
// path) and the hex digits of every escape in upper case.
std::string robots_comparable(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes are escaped one at a time, so a two-byte character becomes two escapes, the way a
    // serialised path encodes it.
    if (c >= 0x80) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += '%';
      out += upper_hex(text[i + 1]);
      out += upper_hex(text[i + 2]);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

Result<std::vector<CrawlRobotsRule>> parse_custom_robots_rules(const std::vector<std::string>& entries) {
  std::vector<CrawlRobotsRule> rules;
  for (const std::string& entry : entries) {
    // Any invalid entry fails the whole list, so no partial rule list is ever returned.
    if (is_blank(entry)) continue;
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) return Error{"Invalid custom robots rule (expected Allow: or Disallow:): " + entry};
    const std::string_view raw_directive = std::string_view(entry).substr(0, colon);
    // The directive is trimmed and lower-cased before comparing, so " DISALLOW : /x" is accepted;
    // the error quotes the raw text.
    const std::string directive = ascii_lower(trim(raw_directive));
    bool allow;
    if (directive == "disallow")
      allow = false;
    else if (directive == "allow")
      allow = true;
    else
      return Error{"Unsupported custom robots directive: " + std::string(raw_directive)};
    // Only the first colon splits, so the value may itself hold colons: "Disallow: /a:b" keeps
    // "/a:b".
    const std::string_view value = trim(std::string_view(entry).substr(colon + 1));
    // An empty value is an error here, whereas robots.txt parsing simply drops an empty Allow or
    // Disallow.
    if (value.empty() || value.front() != '/')
      return Error{"Custom robots path must start with /: " + std::string(value)};
    rules.push_back({std::string(value), allow});
  }
  return rules;
}

RobotsTxt parse_robots_txt(std::string_view body) {
  RobotsTxt out;
  // Lines before the first User-agent line belong to no group and are ignored.
  bool applies = false;
  for_each_line(body, [&](std::string_view line) {
    const std::size_t hash = line.find('#');
    const std::string_view text = trim(line.substr(0, hash));
    const std::string lower = ascii_lower(text);
    if (lower.size() >= 11 && lower.starts_with("user-agent:")) {
      const std::string_view agent = trim(std::string_view(lower).substr(11));
      // Each User-agent line replaces the previous decision rather than joining a group, so "*"
      // followed by another agent's line switches collection off. Because the line is lower-cased
      // and ROBOTS_TOKEN is lower case, an agent value containing the token anywhere, in any case,
      // applies.
      applies = agent == "*" || agent.find(ROBOTS_TOKEN) != std::string_view::npos;
    } else if (applies) {
      const std::size_t colon = text.find(':');
      if (colon != std::string_view::npos) {
        const std::string field = ascii_lower(trim(text.substr(0, colon)));
        const std::string_view value = trim(text.substr(colon + 1));
        if (!value.empty() && (field == "disallow" || field == "allow"))
          out.rules.push_back({std::string(value), field == "allow"});
      }
    }
    // Sitemap lines count whatever group they sit in, and the value is sliced from the unlowered
    // text; comments are cut first, so a "#" ends the value, and only these two spellings are
    // recognised, unlike robots_sitemap_urls.
    if (text.size() >= 8 && (text.starts_with("Sitemap:") || text.starts_with("sitemap:")))
      out.sitemaps.emplace_back(trim(text.substr(8)));
  });
  return out;
}

bool robots_pattern_matches(std::string_view raw_path, std::string_view raw_pattern) {
  // An empty pattern never matches, which also keeps pattern.back() below in range.
  if (raw_pattern.empty()) return false;
  const std::string comparable_path = robots_comparable(raw_path);
  const std::string comparable_pattern = robots_comparable(raw_pattern);
  std::string_view path = comparable_path;
  std::string_view pattern = comparable_pattern;
  // Only trailing "$"s anchor, and all of them are stripped, so "/a$$" behaves like "/a$"; "$"
  // alone matches only the empty path, and "/a$b" keeps its "$" as a literal.
  const bool anchored = pattern.back() == '$';
  while (!pattern.empty() && pattern.back() == '$') pattern.remove_suffix(1);
  // Wildcard matching with backtracking to the last "*" only: linear for
  // the usual patterns, never exponential.
  std::size_t i = 0, j = 0;
  std::size_t star = std::string_view::npos, mark = 0;
  while (i < path.size()) {
    if (!anchored && j == pattern.size()) return true;  // the rest is a free suffix
    if (j < pattern.size() && pattern[j] == '*') {
      star = j++;
      mark = i;
    } else if (j < pattern.size() && pattern[j] == path[i]) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < pattern.size() && pattern[j] == '*') ++j;
  // Running out of path with pattern left fails; a finished pattern on a finished path matches,
  // anchored or not.
  return j == pattern.size();
}

std::optional<bool> robots_decision(std::string_view path, const std::vector<CrawlRobotsRule>& rules) {
  std::optional<bool> best;
  std::size_t best_length = 0;
  for (const CrawlRobotsRule& rule : rules) {
    if (!robots_pattern_matches(path, rule.pattern)) continue;
    // Length is taken on the compared form without trailing "$": "/über" is 6 bytes but counts as
    // 10 through "/%C3%BCber".
    const std::string pattern = robots_comparable(rule.pattern);
    std::size_t length = pattern.size();
    while (length > 0 && pattern[length - 1] == '$') --length;
    // On a tie an Allow replaces an earlier Disallow, but a Disallow never replaces an Allow;
    // other ties keep the first rule seen.
    if (!best || length > best_length || (length == best_length && rule.allow && !*best)) {
      best = rule.allow;
      best_length = length;
    }
  }
  return best;
}

bool robots_allows(std::string_view path, const std::vector<CrawlRobotsRule>& custom_rules,
                   const std::vector<CrawlRobotsRule>& site_rules) {
  // A matching custom Disallow blocks even where the site allows, and a matching custom Allow
  // overrides a site Disallow.
  if (auto custom = robots_decision(path, custom_rules)) return *custom;
  if (auto site = robots_decision(path, site_rules)) return *site;
  return true;
}

std::vector<std::string> xml_locations(std::string_view document) {
  std::vector<std::string> out;
  constexpr std::string_view OPEN = "<loc>", CLOSE = "</loc>";
  std::size_t at = document.find(OPEN);
  while (at != std::string_view::npos) {
    const std::size_t start = at + OPEN.size();
    // Each segment runs up to the next "<loc>", so a location missing its "</loc>" takes all the
    // text up to the next one, or to the end.
    const std::size_t next = document.find(OPEN, start);
    std::string_view part =
        document.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    const std::size_t close = part.find(CLOSE);
    if (close != std::string_view::npos) part = part.substr(0, close);
    part = trim(part);
    if (!part.empty()) {
      std::string loc;
      loc.reserve(part.size());
      for (std::size_t i = 0; i < part.size(); ++i) {
        // Only "&amp;" is decoded; other entities stay literal.
        if (part.substr(i, 5) == "&amp;") {
          loc.push_back('&');
          i += 4;
        } else {
          loc.push_back(part[i]);
        }
      }
      out.push_back(std::move(loc));
    }
    at = next;
  }
  return out;
}

std::vector<std::string> robots_sitemap_urls(std::string_view robots_txt) {
  std::vector<std::string> out;
  for_each_line(robots_txt, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // Comments are not cut here, so a trailing "# note" stays part of the value.
    if (ascii_iequals(trim(line.substr(0, colon)), "sitemap")) out.emplace_back(trim(line.substr(colon + 1)));
  });
  return out;
}

bool robots_bars_whole_site(std::string_view robots_txt, std::string_view token) {
  bool applies = false;
  bool barred = false;
  for_each_line(robots_txt, [&](std::string_view line) {
    const std::string_view text = trim(line.substr(0, line.find('#')));
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = trim(text.substr(0, colon));
    const std::string_view value = trim(text.substr(colon + 1));
    if (ascii_iequals(key, "user-agent")) {
      applies = value == "*" || ascii_iequals(value, token);
    } else if (applies && ascii_iequals(key, "disallow") && value == "/") {
      // Once set, barred stays true for the rest of the file, so where the barring group sits does
      // not matter.
      barred = true;
    }
  });
  return barred;
}

std::string robots_base(std::string_view scheme, std::string_view host, std::optional<std::uint16_t> port) {
  std::string base(scheme);
  base += "://";
  base += host;
  if (port) base += ":" + std::to_string(*port);
  return base;
}

SiteRobots read_site_robots(std::string_view base, const TextFetcher& fetch) {
  SiteRobots out;
  // The conventional location is always the first candidate, even when robots.txt lists it again;
  // collect_sitemap_urls's requested set drops the repeat.
  out.sitemap_candidates.push_back(std::string(base) + "/sitemap.xml");
  // Any body counts, whatever the status, so an error page's body is parsed as robots.txt as well.
  if (auto body = fetch(std::string(base) + "/robots.txt")) {
    RobotsTxt parsed = parse_robots_txt(*body);
    out.rules = std::move(parsed.rules);
    for (auto& s : parsed.sitemaps) out.sitemap_candidates.push_back(std::move(s));
  }
  return out;
}

std::vector<Url> collect_sitemap_urls(std::vector<std::string> candidates, std::string_view crawl_host,
                                      const TextFetcher& fetch, const UrlCheck& may_fetch) {
  std::deque<std::string> queue(std::make_move_iterator(candidates.begin()), std::make_move_iterator(candidates.end()));
  // requested holds the distinct documents counted toward MAX_SITEMAP_DOCUMENTS; refused remembers
  // candidates may_fetch rejected, so each is asked about once.
  std::unordered_set<std::string> requested, refused;
  std::vector<Url> pages;
  while (!queue.empty()) {
    std::string candidate = std::move(queue.front());
    queue.pop_front();
    // After the cap is reached the rest of the queue is drained without fetching, so the loop
    // still ends.
    if (requested.size() >= MAX_SITEMAP_DOCUMENTS || requested.count(candidate)) continue;
    if (refused.count(candidate)) continue;
    if (may_fetch && !may_fetch(candidate)) {
      refused.insert(std::move(candidate));
      continue;
    }
    // Marked before the fetch, so a failed request still uses up one of the 100 and is never
    // retried.
    requested.insert(candidate);
    const std::optional<std::string> body = fetch(candidate);
    if (!body) continue;
    const bool index = body->find("<sitemapindex") != std::string::npos;
    for (std::string& loc : xml_locations(*body)) {
      const std::string lower = ascii_lower(loc);
      // Inside a sitemap index every location is queued as another sitemap; elsewhere only a
      // lower-cased location ending in ".xml" or containing ".xml?" is, e.g. "/feed.XML?page=2".
      if (index || ends_with(lower, ".xml") || lower.find(".xml?") != std::string::npos) {
        queue.push_back(std::move(loc));
        continue;
      }
      auto url = Url::parse(loc);
      if (!url) continue;
      url->set_fragment(std::nullopt);
      // The host must equal crawl_host as text; page URLs are appended with duplicates kept.
      if (url->hostname() == crawl_host) pages.push_back(std::move(url).value());
    }
  }
  return pages;
}

}  // namespace pellark
