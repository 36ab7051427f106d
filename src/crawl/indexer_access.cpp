/*
 * Reads a site's robots.txt and turns it into a per-crawler access report. check_indexer_access
 * builds the robots URL from the start URL's scheme, host and port, and fetches it on a client
 * that does not follow redirects by itself. Only the statuses is_followed_redirect accepts are
 * followed. The final status and body then go to evaluate_indexer_access, which needs no network
 * and takes the body whatever its status.
 */
#include "crawl/indexer_access.hpp"

#include <utility>

#include "crawl/http.hpp"
#include "crawl/robots.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace {

// The redirects an ordinary client follows by itself.
bool is_followed_redirect(int status) {
  // 300, 304 and other 3xx codes are not followed here, so such a response ends the fetch and its
  // body is evaluated as the robots file.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

IndexerAccess evaluate_indexer_access(std::string robots_url, std::uint16_t status, std::string_view body) {
  IndexerAccess out;
  out.robotsUrl = std::move(robots_url);
  out.robotsStatus = status;
  out.sitemaps = robots_sitemap_urls(body);
  for (std::string_view token : INDEXER_CRAWLERS)
    out.botAccess[std::string(token)] = !robots_bars_whole_site(body, token);
  // The hint is a case-insensitive substring test over the whole body, so a mention anywhere in
  // the file, comments included, sets it.
  out.indexnowHint = ascii_lower(body).find("indexnow") != std::string::npos;
  return out;
}

Result<IndexerAccess> check_indexer_access(const std::string& start_url, const FetchLimits& limits) {
  auto start = Url::try_parse(start_url);
  if (!start) return Error{"Invalid project URL"};
  if (!start->has_host() || start->hostname().empty()) return Error{"URL has no host"};
  const std::string robots_url = robots_base(start->scheme(), start->hostname(), start->port()) + "/robots.txt";
  auto robots = Url::parse(robots_url);
  if (!robots.ok()) return Error{robots.error()};

  TRY_ASSIGN(HttpClient client, manual_redirect_client(limits.request_timeout));
  TRY_ASSIGN(HopFetch fetched,
             fetch_following_redirects(client, *robots, ROBOTS_MAX_REDIRECTS + 1, is_followed_redirect, limits));
  if (!fetched.last) return Error{"Too many redirects"};
  // An unreadable body reads as an empty file.
  const std::string body = fetched.last->body_error ? std::string() : response_text(*fetched.last);
  // The status is the final hop's, while robotsUrl stays the URL built above, so a redirected file
  // is reported under its first URL with the status of where it landed.
  return evaluate_indexer_access(robots_url, static_cast<std::uint16_t>(fetched.last->status), body);
}

Result<IndexerAccess> inspect_indexer_access(const std::string& start_url) {
  FetchLimits limits;
  limits.request_timeout = ROBOTS_REQUEST_TIMEOUT;
  return check_indexer_access(start_url, limits);
}

}  // namespace pellark
