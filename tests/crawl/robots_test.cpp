/*
 * Exercises the robots layer, from single patterns up to sitemap discovery. robots_pattern_matches
 * and robots_decision settle single rules, and robots_allows lets custom rules decide before site
 * rules. The parsers turn custom rule lines and robots.txt bodies into CrawlRobotsRule lists and
 * sitemap strings. FakeSite stands in for the network, so read_site_robots and
 * collect_sitemap_urls can be checked both for the URLs they find and for the exact order of
 * documents they request.
 */
#include "crawl/robots.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pellark {
namespace {

using Rules = std::vector<CrawlRobotsRule>;

TEST(Robots, PatternMatching) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  // "*" spans any run of characters and a trailing "$" anchors the end. A non-ASCII pattern byte
  // is compared with its percent-encoding in the path, so "/über" reaches "/%C3%BCber". The last
  // case is a backtracking trap: the path holds no "b", and the check must still return promptly.
  const Case cases[] = {
      {"/search", "/search-results", true},  // prefix match
      {"/search", "/Search", false},         // case-sensitive
      {"", "/", false},
      {"/", "/anything", true},
      {"/*.pdf$", "/files/a.pdf", true},
      {"/*.pdf$", "/files/a.pdf/x", false},
      {"/*.pdf", "/files/a.pdf/x", true},
      {"/a$b", "/a$b/c", true},  // inner "$" is literal
      {"/a$b", "/ab", false},
      {"/a$$", "/a", true},  // every trailing "$" goes
      {"/a$$", "/ab", false},
      {"/*?", "/page", false},  // the path carries no query
      {"/*/b*/c$", "/x/y/bz/c", true},
      {"/*/b*/c$", "/x/y/bz/cd", false},
      {"*", "", true},
      {"/%7Euser", "/~user", false},    // no percent-decoding
      {"/über", "/%C3%BCber/x", true},  // raw UTF-8 meets the encoded path
      {"/über$", "/%c3%bcber", true},   // escapes compare in any case
      {"/%c3%bc*r", "/%C3%BCber", true},
      {"/%C3%BC", "/%C3%BD", false},
      {"/%", "/%", true},  // a lone "%" stays literal
      {"/%zz", "/%ZZ", false},
      {"/a*a*a*a*a*b", "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  // Note the argument order: path first, pattern second.
  for (const auto& c : cases)
    EXPECT_EQ(robots_pattern_matches(c.path, c.pattern), c.matches) << c.pattern << " on " << c.path;
}

TEST(Robots, Decisions) {
  // The longest matching pattern wins. For "/private/open/page" both of the first two rules match,
  // and "/private/open" (13 characters) beats "/private" (8), so the page is allowed.
  const Rules site{{"/private", false}, {"/private/open", true}, {"/blog/x", false}};
  EXPECT_TRUE(robots_allows("/private/open/page", {}, site));
  EXPECT_FALSE(robots_allows("/private/x", {}, site));
  EXPECT_TRUE(robots_allows("/public", {}, site));
  EXPECT_EQ(robots_decision("/a", {{"/a", false}, {"/a", true}}), true);  // a tie goes to Allow
  EXPECT_EQ(robots_decision("/a", {{"/a", true}, {"/a", false}}), true);
  // With "$" dropped, both patterns measure 2, so this is a tie and falls under the Allow rule.
  EXPECT_EQ(robots_decision("/a", {{"/a$", false}, {"/a", true}}), true);  // "$" does not count for length
  // robots_decision reports no matching rule as std::nullopt, while robots_allows turns an empty
  // rule set into permission, as the last check shows.
  EXPECT_EQ(robots_decision("/a", {}), std::nullopt);
  // Lengths are compared in encoded form: both patterns name the same path.
  EXPECT_EQ(robots_decision("/%C3%BC", {{"/%c3%bc", false}, {"/ü", true}}), true);
  // A matching custom rule decides alone, even against a longer site rule.
  EXPECT_TRUE(robots_allows("/blog/x", {{"/blog", true}}, site));
  // A custom rule that does not match leaves the decision to the site.
  EXPECT_FALSE(robots_allows("/blog/x", {{"/other", true}}, site));
  EXPECT_TRUE(robots_allows("/anything", {}, {}));
}

TEST(Robots, CustomRules) {
  // Directive names match in any case, surrounding whitespace is trimmed, and blank or
  // whitespace-only entries are skipped without error.
  auto ok = parse_custom_robots_rules({" Disallow: /a ", "", "  \t", "ALLOW:/b*"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Rules{{"/a", false}, {"/b*", true}}));
  // The first bad entry decides the error, as the last row shows: "bad" is reported ahead of the
  // later Crawl-delay. Unsupported directives echo their name untrimmed (" Noindex "), bad paths
  // are echoed trimmed ("a/b"), and an empty path fails the leading-slash rule.
  const std::pair<std::vector<std::string>, const char*> failures[] = {
      {{"Disallow /a"}, "Invalid custom robots rule (expected Allow: or Disallow:): Disallow /a"},
      {{"Crawl-delay: 5"}, "Unsupported custom robots directive: Crawl-delay"},
      {{" Noindex : /x"}, "Unsupported custom robots directive:  Noindex "},
      {{"Allow:"}, "Custom robots path must start with /: "},
      {{"Allow: a/b "}, "Custom robots path must start with /: a/b"},
      {{"Allow: /ok", "bad", "Crawl-delay: 1"}, "Invalid custom robots rule (expected Allow: or Disallow:): bad"},
  };
  for (const auto& [entries, error] : failures) {
    auto r = parse_custom_robots_rules(entries);
    // The result converts to bool for success, so ASSERT_FALSE stops the loop before error() is
    // read on a success.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
}

TEST(Robots, RobotsTxtGroupsAndSitemaps) {
  const std::string body =
      "Disallow: /before-any-group\r\n"
      "sitemap: https://h.example/lower.xml\r\n"
      "User-agent: *\n"
      "Disallow: /star # comment\n"
      "Disallow:\n"
      "Allow: /star/ok\n"
      "\n"
      "User-agent: orvantisseo\n"
      "User-agent: Googlebot\n"
      "Disallow: /listed-first-then-other\n"
      "User-agent: Googlebot\n"
      "User-agent: *\n"
      "Disallow: /other-then-star\n"
      "User-agent: OrvantisSEO-Mobile\n"
      "Disallow: /mobile\n"
      "  Noindex: /ignored\n"
      "User-agent: *bot\n"
      "Disallow: /star-prefix\n"
      "Sitemap: https://h.example/s.xml\n"
      "SITEMAP: https://h.example/caps.xml\n"
      "SiteMap: https://h.example/mixed.xml\n"
      "Sitemap:   \n"
      "Sitemap:https://h.example/tight.xml";
  const RobotsTxt parsed = parse_robots_txt(body);
  // Lines before the first User-agent are dropped, as are the empty Disallow, the trailing comment
  // and the unknown Noindex line. The expected rules come from the two groups that list "*" and
  // from the OrvantisSEO-Mobile group. The orvantisseo/Googlebot group and the "*bot" group
  // contribute nothing.
  EXPECT_EQ(parsed.rules,
            (Rules{{"/star", false}, {"/star/ok", true}, {"/other-then-star", false}, {"/mobile", false}}));
  // Only the "sitemap" and "Sitemap" spellings are kept here, including the one before any group;
  // the SITEMAP and SiteMap lines are not, and a blank value stays as an empty string.
  // robots_sitemap_urls, by contrast, accepts a space before the colon and any case, but rejects
  // "Sitemaps:" and a match in the middle of a line.
  EXPECT_EQ(parsed.sitemaps, (std::vector<std::string>{"https://h.example/lower.xml", "https://h.example/s.xml", "",
                                                       "https://h.example/tight.xml"}));
  // The inspection's sitemap listing takes any capitalisation and any line.
  EXPECT_EQ(robots_sitemap_urls("Sitemap : a\nSITEMAP:b\r\nSitemaps: c\n  sitemap:\nx: sitemap: y"),
            (std::vector<std::string>{"a", "b", ""}));
}

TEST(Robots, XmlLocations) {
  // Each <loc> value is trimmed and has &amp; decoded, while &lt; stays as written. An empty
  // <loc></loc> is skipped and the upper-case LOC tag is not matched. An unterminated last <loc>
  // still yields its text up to the end of input.
  EXPECT_EQ(xml_locations("<urlset><url><loc> https://h/a?x=1&amp;y=2 </loc></url><loc></loc>"
                          "<loc>https://h/b&lt;</loc><LOC>https://h/c</LOC><loc>https://h/d"),
            (std::vector<std::string>{"https://h/a?x=1&y=2", "https://h/b&lt;", "https://h/d"}));
  EXPECT_TRUE(xml_locations("no locations").empty());
}

// A site's documents in memory; records every request.
struct FakeSite {
  std::map<std::string, std::string> documents;
  std::vector<std::string> requested;
  // The lambda captures this, so the FakeSite must outlive every fetcher it hands out. The URL is
  // recorded before the lookup, so misses also appear in requested.
  TextFetcher fetcher() {
    return [this](const std::string& url) -> std::optional<std::string> {
      requested.push_back(url);
      auto it = documents.find(url);
      if (it == documents.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Turns parsed Urls back into strings so whole lists compare with one EXPECT_EQ.
std::vector<std::string> hrefs(const std::vector<Url>& urls) {
  std::vector<std::string> out;
  for (const auto& u : urls) out.push_back(u.href());
  return out;
}

TEST(Sitemaps, ReadsRobotsThenIndexesAndUrlsets) {
  FakeSite site;
  site.documents["https://h.example/robots.txt"] =
      "User-agent: *\nDisallow: /x\nSitemap: https://h.example/extra.xml\nSitemap: \n";
  site.documents["https://h.example/sitemap.xml"] =
      "<sitemapindex><sitemap><loc>https://h.example/part1.xml.gz</loc></sitemap>"
      "<sitemap><loc>https://h.example/part2</loc></sitemap></sitemapindex>";
  site.documents["https://h.example/part1.xml.gz"] =
      "<urlset><url><loc>https://H.EXAMPLE/a#frag</loc></url>"
      "<url><loc>https://www.h.example/other-host</loc></url>"
      "<url><loc>https://h.example/file.xml.gz</loc></url>"
      "<url><loc>https://h.example/nested.XML?page=2</loc></url>"
      "<url><loc>not a url</loc></url>"
      "<url><loc>https://h.example/q?a=1&amp;b=2</loc></url></urlset>";
  site.documents["https://h.example/part2"] = "<urlset><loc>https://h.example/sitemap.xml</loc></urlset>";
  site.documents["https://h.example/nested.XML?page=2"] = "<urlset><loc>https://h.example/deep</loc></urlset>";
  site.documents["https://h.example/extra.xml"] = "<urlset><loc>https://h.example/a</loc></urlset>";

  // The conventional /sitemap.xml comes first among the candidates, then the robots.txt entries in
  // order, with the blank Sitemap line kept as "".
  const SiteRobots robots = read_site_robots(robots_base("https", "h.example", std::nullopt), site.fetcher());
  EXPECT_EQ(robots.rules, (Rules{{"/x", false}}));
  EXPECT_EQ(robots.sitemap_candidates,
            (std::vector<std::string>{"https://h.example/sitemap.xml", "https://h.example/extra.xml", ""}));

  const auto pages = collect_sitemap_urls(robots.sitemap_candidates, "h.example", site.fetcher());
  EXPECT_EQ(hrefs(pages),
            (std::vector<std::string>{"https://h.example/a", "https://h.example/a", "https://h.example/file.xml.gz",
                                      "https://h.example/q?a=1&b=2", "https://h.example/deep"}));
  // Each distinct document once; the empty candidate is requested and passed over.
  EXPECT_EQ(site.requested,
            (std::vector<std::string>{"https://h.example/robots.txt", "https://h.example/sitemap.xml",
                                      "https://h.example/extra.xml", "", "https://h.example/part1.xml.gz",
                                      "https://h.example/part2", "https://h.example/nested.XML?page=2"}));
}

TEST(Sitemaps, FailedRobotsLeavesTheConventionalCandidate) {
  FakeSite site;
  const SiteRobots robots = read_site_robots("http://h.example", site.fetcher());
  EXPECT_TRUE(robots.rules.empty());
  EXPECT_EQ(robots.sitemap_candidates, (std::vector<std::string>{"http://h.example/sitemap.xml"}));
}

TEST(Sitemaps, AtMostOneHundredDocuments) {
  FakeSite site;
  std::string index = "<sitemapindex>";
  for (int i = 0; i < 150; ++i) {
    const std::string child = "https://h.example/child" + std::to_string(i) + ".xml";
    index += "<loc>" + child + "</loc>";
    site.documents[child] = "<urlset><loc>https://h.example/p" + std::to_string(i) + "</loc></urlset>";
  }
  site.documents["https://h.example/sitemap.xml"] = index + "</sitemapindex>";
  // Of 150 children, the 100-document budget covers the root plus children 0 to 98, hence 99 pages
  // ending at p98.
  const auto pages = collect_sitemap_urls({"https://h.example/sitemap.xml"}, "h.example", site.fetcher());
  EXPECT_EQ(site.requested.size(), 100u);  // the root counts as the first
  ASSERT_EQ(pages.size(), 99u);
  EXPECT_EQ(pages.back().href(), "https://h.example/p98");
}

}  // namespace
}  // namespace pellark
