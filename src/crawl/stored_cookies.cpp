/*
 * Picks, from the lines of a tab-separated cookie listing, the cookies that a request to one URL
 * carries. The URL is parsed once for its lowercased host, its path (empty read as "/") and
 * whether its scheme is https. Each line is split on tabs and skipped unless it has exactly seven
 * fields. It must then pass the host, path, secure and expiry checks in that order before it is
 * copied out, keeping the listing's order.
 */
#include "crawl/stored_cookies.hpp"

#include <charconv>

#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

constexpr std::string_view HTTP_ONLY_PREFIX = "#HttpOnly_";
constexpr std::size_t COOKIE_LINE_FIELDS = 7;

// RFC 6265 5.1.4: the cookie's path is the request's, or a prefix of it
// that ends at a "/".
bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  // Example: cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx", since the
  // character after the prefix there is "x".
  if (!request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         request_path[cookie_path.size()] == '/';
}

bool host_matches(std::string_view host, std::string_view domain, bool subdomains) {
  if (host == domain) return true;
  // Example: domain "b.com" matches host "a.b.com" only when subdomains is true, because the
  // character before the suffix is "."; "ab.com" never matches.
  return subdomains && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::vector<StoredCookie> cookies_sent_to(std::string_view url_text, const std::vector<std::string>& lines,
                                          std::time_t now) {
  std::vector<StoredCookie> out;
  auto url = Url::try_parse(url_text);
  if (!url) return out;
  std::string host = ascii_lower(url->hostname());
  // Removes the first and last characters of a bracketed host, so "[::1]" is compared as "::1".
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  const std::string_view request_path = url->pathname().empty() ? std::string_view("/") : url->pathname();
  const bool https = url->scheme() == "https";

  for (const std::string& line : lines) {
    std::vector<std::string_view> fields;
    std::string_view rest(line);
    for (std::size_t tab; (tab = rest.find('\t')) != std::string_view::npos; rest.remove_prefix(tab + 1)) {
      fields.push_back(rest.substr(0, tab));
    }
    fields.push_back(rest);
    // A line with more or fewer than seven tab-separated fields is skipped.
    if (fields.size() != COOKIE_LINE_FIELDS) continue;
    std::string_view domain = fields[0];
    if (domain.starts_with(HTTP_ONLY_PREFIX)) domain.remove_prefix(HTTP_ONLY_PREFIX.size());
    if (domain.starts_with('.')) domain.remove_prefix(1);
    // Field 1 being "TRUE" lets subdomains match; any other text limits the cookie to its exact
    // domain.
    if (!host_matches(host, ascii_lower(domain), fields[1] == "TRUE")) continue;
    if (!path_matches(request_path, fields[2])) continue;
    const bool secure = fields[3] == "TRUE";
    if (secure && !https) continue;
    long long expires = 0;
    // When the expiry does not parse, `expires` stays 0 and the cookie counts as one without an
    // expiry.
    std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
    if (expires != 0 && expires <= static_cast<long long>(now)) continue;
    out.push_back({std::string(fields[5]), std::string(fields[6]), std::string(fields[2]), secure});
  }
  return out;
}

}  // namespace pellark
