// Robots rules (the user's own and the site's robots.txt), the allow/deny
// decision for a URL path, and sitemap locations. Everything here is a pure
// function; the crawl injects the fetcher that reads robots.txt and sitemaps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "lib/url.hpp"

namespace pellark {

// The crawler's robots.txt token.
inline constexpr std::string_view ROBOTS_TOKEN = "orvantisseo";

struct CrawlRobotsRule {
  std::string pattern;
  bool allow = false;
  friend bool operator==(const CrawlRobotsRule&, const CrawlRobotsRule&) = default;
};

// One "Allow: /path" or "Disallow: /path" per entry; blank entries skipped.
Result<std::vector<CrawlRobotsRule>> parse_custom_robots_rules(const std::vector<std::string>& entries);

struct RobotsTxt {
  std::vector<CrawlRobotsRule> rules;  // of every group for "*" or our token, in file order
  std::vector<std::string> sitemaps;   // "Sitemap:" / "sitemap:" values, in file order
};
RobotsTxt parse_robots_txt(std::string_view body);

// "*" matches any run of characters, a trailing "$" anchors at the end, any
// other "$" is literal; otherwise a prefix match. Case-sensitive, on the path
// as serialised, except that non-ASCII bytes of the pattern are
// percent-encoded first and the hex digits of percent-escapes compare in any
// case ("/über" matches "/%C3%BCber", "/%c3" matches "/%C3"); escapes are
// never decoded.
bool robots_pattern_matches(std::string_view path, std::string_view pattern);
// The allow flag of the matching rule with the longest pattern, measured in
// the compared form (an Allow wins a tie); nullopt when no rule matches.
std::optional<bool> robots_decision(std::string_view path, const std::vector<CrawlRobotsRule>& rules);
// Custom rules decide alone when one matches; then the site rules; else allowed.
bool robots_allows(std::string_view path, const std::vector<CrawlRobotsRule>& custom_rules,
                   const std::vector<CrawlRobotsRule>& site_rules);

// The texts between "<loc>" and "</loc>", trimmed, "&amp;" decoded, empty ones
// dropped.
std::vector<std::string> xml_locations(std::string_view document);

// Sitemap lines of a robots.txt body (field name "sitemap" in any case), in
// order, duplicates and empty values kept.
std::vector<std::string> robots_sitemap_urls(std::string_view robots_txt);

// Whether the robots.txt shuts the crawler `token` out of the whole site: a
// "Disallow: /" line while the last User-agent line named "*" or the token
// (whole value, ASCII case-insensitive). Comments are cut first; Allow lines
// never re-allow. A coarse check, unlike the crawl's own path decision.
bool robots_bars_whole_site(std::string_view robots_txt, std::string_view token);

// GETs a URL text and returns its body decoded to text, whatever the status;
// nullopt when the request fails or the body cannot be read.
using TextFetcher = std::function<std::optional<std::string>(const std::string& url)>;

// "{scheme}://{host}[:{port}]": the site's own origin, so robots.txt and
// sitemap.xml come from the port the site is served on. `port` is the start
// URL's explicit port (none for the scheme's default).
std::string robots_base(std::string_view scheme, std::string_view host, std::optional<std::uint16_t> port);

struct SiteRobots {
  std::vector<CrawlRobotsRule> rules;
  std::vector<std::string> sitemap_candidates;  // "{base}/sitemap.xml", then robots.txt's Sitemap values
};
// Reads "{base}/robots.txt" through `fetch`. A failed request leaves no rules
// and the conventional sitemap alone.
SiteRobots read_site_robots(std::string_view base, const TextFetcher& fetch);

inline constexpr std::size_t MAX_SITEMAP_DOCUMENTS = 100;

// Whether a URL text may be requested at all (the outbound check).
using UrlCheck = std::function<bool(const std::string& url)>;

// Reads the sitemap candidates (and the sitemaps they list) through `fetch`,
// at most 100 distinct documents, and returns the page URLs on `crawl_host`
// (exact host text) without their fragment, in discovery order. Page URLs
// are not normalised. A candidate `may_fetch` refuses (when given) is dropped
// unrequested and does not count toward the 100.
std::vector<Url> collect_sitemap_urls(std::vector<std::string> candidates, std::string_view crawl_host,
                                      const TextFetcher& fetch, const UrlCheck& may_fetch = {});

}  // namespace pellark
