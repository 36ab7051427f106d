// The crawler: from one start URL, the pages of the same host in
// breadth-first order within the page limit, the depth limit, the include,
// exclude and robots rules, optionally seeded from the site's sitemaps; one
// classified row per fetched URL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crawl/crawl_observer.hpp"
#include "crawl/http.hpp"
#include "crawl/outbound.hpp"
#include "crawl/page_row.hpp"
#include "crawl/robots.hpp"
#include "crawl/url_rules.hpp"
#include "lib/result.hpp"
#include "lib/url.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"

namespace pellark {

// What the loop needs of a crawl's settings, prepared once before the first
// request.
struct CrawlPlan {
  Url start_url;  // normalised
  std::string crawl_host;
  std::string origin;            // scheme and port of the start URL as given, around crawl_host
  std::uint64_t page_limit = 0;  // already 2^62 - 1 for "no limit"
  std::size_t concurrency = 4;
  std::uint64_t max_depth = UINT64_MAX;
  CompiledRegex include_regex;  // null when unset
  CompiledRegex exclude_regex;
  bool respect_robots = true;
  std::vector<CrawlRobotsRule> custom_robots_rules;
  PageRowSettings page;
  HostResolver resolver = resolve_with_system;
  // Rows of an earlier run of this crawl, in crawl order: kept first, their
  // URLs not fetched again. With the URLs each of them offered (as the
  // observer saw them, one list per row) the crawl takes up the queue exactly
  // where that run left it; without them, or when the rows do not follow
  // from the queue (another site, other settings), their same-host links
  // are queued.
  std::vector<CrawlRow> resumed_rows;
  std::vector<std::vector<std::string>> resumed_offers;
};

// What a crawl that ended on a limit tells its observer, or nothing when it
// did not: `rows` crawled of `page_limit`, `waiting` URLs still queued that
// it would have fetched, and whether the admission bound (three times the
// page limit) kept new URLs out of the queue.
std::optional<std::string> crawl_limit_note(std::uint64_t page_limit, std::uint64_t rows, std::uint64_t waiting,
                                            bool links_left_out);

// The loop from seeding to the final pass, over a prepared plan and the
// crawl's client pool, reporting to the observer when there is one. Fails
// with "Could not reach {url}: {reason}" when the start URL got no response
// at all and no other page answered: a crawl of a site that is down.
Result<std::vector<CrawlRow>> run_crawl_loop(const CrawlPlan& plan, HttpPool& pool, CrawlObserver* observer = nullptr);

// The whole crawl: settings, clients, login, renderer check, custom robots
// rules, then the loop from the resumed rows. Fails before the first page
// request, or when the site cannot be reached (run_crawl_loop). The rows in
// crawl order.
// At most `concurrency` requests are in flight at once, and they are kept in
// flight across batches where the next batches' entries are already known;
// a pause or stop takes effect at the next batch, and requests already begun
// for the batches after it still complete and their pages are kept.
// The memory the crawl freed stays with the heap: the caller gives it back
// to the system (malloc_trim) once it is done with the rows too.
Result<std::vector<CrawlRow>> run_crawl(const std::string& start_url, std::uint64_t limit,
                                        const std::optional<CrawlOptions>& options,
                                        std::vector<CrawlRow> resumed_rows = {}, CrawlObserver* observer = nullptr,
                                        std::vector<std::vector<std::string>> resumed_offers = {});

}  // namespace pellark
