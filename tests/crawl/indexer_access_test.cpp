/*
 * Tests how robots.txt text becomes per-crawler access through evaluate_indexer_access and
 * check_indexer_access. The table test passes raw robots text straight to evaluate_indexer_access,
 * and barred reduces the botAccess map to the set of names that are not allowed. The network test
 * runs check_indexer_access against two FixtureServer instances on one loopback host, one on port
 * 80 and one on another port. The requests each server receives show which origin was read and how
 * redirects, error statuses and time-outs are handled. ScopedEnv sets ALLOW_PRIVATE_OUTBOUND, and
 * without it the loopback target is refused.
 */
#include "crawl/indexer_access.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../support/http_fixture.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using test::FixtureServer;
using test::ScopedEnv;

// Keeps only the names whose flag is false, so each case compares a single set; when every crawler
// is allowed the result is empty.
std::set<std::string> barred(const IndexerAccess& access) {
  std::set<std::string> out;
  for (const auto& [name, allowed] : access.botAccess)
    if (!allowed) out.insert(name);
  return out;
}

TEST(IndexerAccess, BarsOnlyCrawlersWhoseGroupDisallowsTheWholeSite) {
  const std::set<std::string> all(INDEXER_CRAWLERS.begin(), INDEXER_CRAWLERS.end());
  struct Case {
    const char* robots;
    std::set<std::string> barred;
  };
  // The expectations fix these rules. Names and keys match without regard to case, and CRLF lines
  // work. Two User-agent lines in a row share one group. The token Googlebot-News bars no listed
  // crawler. Only Disallow of the whole site bars, and a trailing comment after it is ignored. A
  // commented-out rule counts for nothing, and a later Allow: / in the same group does not undo
  // the Disallow. A Googlebot Allow group leaves the star group barring everyone, and an empty
  // file bars no one.
  const std::vector<Case> cases = {
      {"User-agent: *\nDisallow: /\n", all},
      {"User-agent: GPTBot\nDisallow: /\n", {"GPTBot"}},
      {"user-agent: gptbot\r\ndisallow: /\r\n", {"GPTBot"}},
      {"User-agent: Googlebot\nUser-agent: Bingbot\nDisallow: /\n", {"Bingbot"}},
      {"User-agent: Googlebot-News\nDisallow: /\n", {}},
      {"User-agent: *\nDisallow: /private\n", {}},
      {"User-agent: ClaudeBot\nDisallow: / # everything\n", {"ClaudeBot"}},
      {"User-agent: ClaudeBot\n# Disallow: /\n", {}},
      {"User-agent: PerplexityBot\nDisallow: /\nAllow: /\n", {"PerplexityBot"}},
      {"User-agent: *\nDisallow: /\n\nUser-agent: Googlebot\nAllow: /\n", all},
      {"User-agent: Google-Extended\nDisallow: /\nUser-agent: OAI-SearchBot\nAllow: /\n", {"Google-Extended"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const IndexerAccess access = evaluate_indexer_access("u", 200, c.robots);
    // Every listed crawler gets an entry whether barred or not, so the map size always equals
    // INDEXER_CRAWLERS.
    EXPECT_EQ(access.botAccess.size(), INDEXER_CRAWLERS.size());
    EXPECT_EQ(barred(access), c.barred) << c.robots;
  }
}

TEST(IndexerAccess, ListsSitemapsAndSpotsIndexNow) {
  const IndexerAccess access = evaluate_indexer_access(
      "u", 200,
      "Sitemap: https://a.test/s.xml\nSITEMAP:\nsitemap:https://a.test/s.xml\nSitemaps: https://a.test/no.xml\n"
      "# see INDEXNOW key file\n");
  // Sitemap keys match without regard to case, with or without a space after the colon. An empty
  // value is kept as an empty string, duplicates stay in file order, and the longer key Sitemaps
  // is not read.
  EXPECT_EQ(access.sitemaps, (std::vector<std::string>{"https://a.test/s.xml", "", "https://a.test/s.xml"}));
  // INDEXNOW appears only inside a comment line here and still sets the hint; text without it
  // leaves the hint false.
  EXPECT_TRUE(access.indexnowHint);
  EXPECT_FALSE(evaluate_indexer_access("u", 200, "User-agent: *").indexnowHint);
}

// robots.txt comes from the start URL's own origin, port included: another
// server on the scheme's default port of the same host is never asked.
TEST(IndexerAccess, ReadsRobotsTxtFromTheSitesOwnPortWhateverTheStatus) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  // The default-port server on the same host serves a disallow-all file. The first check must
  // never reach it.
  FixtureServer other("127.0.7.6", 80);
  other.page("/robots.txt", "User-agent: *\nDisallow: /\n", "text/plain");
  FixtureServer own("127.0.7.6");
  // The robots path redirects. robotsUrl still reports /robots.txt while the rules and sitemap
  // come from the redirect target.
  own.redirect("/robots.txt", "/real-robots.txt", 301)
      .page("/real-robots.txt", "User-agent: GPTBot\nDisallow: /\nSitemap: " + own.url("/s.xml"), "text/plain");
  FetchLimits limits;
  // The path and query of the start URL are dropped; only scheme, host and port choose the robots
  // URL.
  auto access = check_indexer_access(own.url("/some/page?x=1"), limits);
  ASSERT_TRUE(access.ok()) << access.error();
  EXPECT_EQ(access->robotsUrl, own.url("/robots.txt"));
  EXPECT_EQ(access->robotsStatus, 200);
  EXPECT_EQ(barred(*access), std::set<std::string>{"GPTBot"});
  EXPECT_EQ(access->sitemaps, std::vector<std::string>{own.url("/s.xml")});
  EXPECT_EQ(own.requests("/robots.txt")[0].header_count("User-Agent"), 0u);
  EXPECT_TRUE(other.requests().empty());
  // The scheme's default port, written or not, is the default origin.
  access = check_indexer_access("http://127.0.7.6:80/page", limits);
  ASSERT_TRUE(access.ok()) << access.error();
  // The written :80 is dropped from robotsUrl, and the port-80 server's disallow-all file bars
  // every crawler.
  EXPECT_EQ(access->robotsUrl, "http://127.0.7.6/robots.txt");
  EXPECT_EQ(barred(*access).size(), INDEXER_CRAWLERS.size());
  FixtureServer& site = other;

  // An error page is read like a robots file.
  site.page("/robots.txt", "User-agent: *\nDisallow: /", "text/html", 404);
  access = check_indexer_access("http://127.0.7.6/", limits);
  ASSERT_TRUE(access.ok()) << access.error();
  EXPECT_EQ(access->robotsStatus, 404);
  EXPECT_EQ(barred(*access).size(), INDEXER_CRAWLERS.size());

  // A redirect back to itself repeats until the redirect limit turns the check into an error.
  site.redirect("/robots.txt", "/robots.txt");
  EXPECT_EQ(check_indexer_access("http://127.0.7.6/", limits).error(), "Too many redirects");

  // A server that never answers ends with the client's time-out text.
  site.hang("/robots.txt");
  // Short timeout so the hang ends quickly; only the "timed out" part of the client's text is
  // checked.
  limits.request_timeout = 300ms;
  const auto silent = check_indexer_access("http://127.0.7.6/", limits);
  EXPECT_NE(silent.error().find("timed out"), std::string::npos) << silent.error();
}

TEST(IndexerAccess, RefusesUnusableStartUrls) {
  FetchLimits limits;
  // A URL without a scheme fails to parse, while a mailto URL parses but has no host.
  EXPECT_EQ(check_indexer_access("example.com", limits).error(), "Invalid project URL");
  EXPECT_EQ(check_indexer_access("mailto:a@example.com", limits).error(), "URL has no host");
  ScopedEnv deny("ALLOW_PRIVATE_OUTBOUND", nullptr);
  // With the variable unset, the loopback start URL is refused with REFUSED_DESTINATION_TEXT.
  EXPECT_EQ(check_indexer_access("http://127.0.7.6/", limits).error(), REFUSED_DESTINATION_TEXT);
}

}  // namespace
}  // namespace pellark
