#include "crawl/crawl_loop.hpp"
#include "crawl/page_row.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "../support/http_fixture.hpp"
#include "../support/renderer_secret.hpp"
#include "crawl/page_extraction.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;

class CrawlLoopTest : public ::testing::Test {
 protected:
  ScopedEnv allow_{"ALLOW_PRIVATE_OUTBOUND", "true"};

  static std::vector<CrawlRow> crawl(const std::string& start, std::uint64_t limit,
                                     std::optional<CrawlOptions> options = std::nullopt) {
    auto rows = run_crawl(start, limit, options);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? std::move(rows).value() : std::vector<CrawlRow>{};
  }

  static std::vector<std::string> urls(const std::vector<CrawlRow>& rows, std::string_view base) {
    std::vector<std::string> out;
    for (const CrawlRow& row : rows) {
      std::string u = row.url;
      if (u.starts_with(base)) u.erase(0, base.size());
      out.push_back(u);
    }
    return out;
  }

  static const CrawlRow& row_of(const std::vector<CrawlRow>& rows, const std::string& url) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const CrawlRow& r) { return r.url == url; });
    if (it == rows.end()) throw std::runtime_error("no row for " + url);
    return *it;
  }
};

// Concurrency 2: the batches are [/], [/a, /b], [/c, /d], [/e]. /a answers
// only once /c was asked for (or after 3 s): the batches after the second
// start while it is still in flight, and the rows keep the batch order.
// `a_headers` are sent with /a's answer.
struct OverlapSite {
  FixtureServer site;
  std::atomic<bool> c_asked_while_a_open = false;

  OverlapSite(const std::string& address, std::vector<std::pair<std::string, std::string>> a_headers) : site(address) {
    site.page("/", R"(<a href="/a">A</a><a href="/b">B</a><a href="/c">C</a><a href="/d">D</a><a href="/e">E</a>)")
        .page("/b", "<title>B</title>")
        .page("/c", "<title>C</title>")
        .page("/d", "<title>D</title>")
        .page("/e", "<title>E</title>")
        .on("/a", [this, a_headers](const httplib::Request&, httplib::Response& res) {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
          while (site.requests("/c").empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          c_asked_while_a_open = !site.requests("/c").empty();
          for (const auto& [name, value] : a_headers) res.set_header(name, value);
          res.set_content("<title>A</title>", "text/html");
        });
  }
};

TEST_F(CrawlLoopTest, TheNextBatchStartsWhileOneIsInFlightAndTheRowsKeepTheirOrder) {
  OverlapSite overlap("127.0.30.72", {});
  CrawlOptions options;
  options.concurrency = 2;
  auto rows = crawl(overlap.site.url("/"), 0, options);
  EXPECT_EQ(urls(rows, overlap.site.base()), (std::vector<std::string>{"/", "/a", "/b", "/c", "/d", "/e"}));
  EXPECT_TRUE(overlap.c_asked_while_a_open);
  EXPECT_EQ(overlap.site.requests("/c").size(), 1u);
}

// A cookie set by the batch in flight must go with every request of the
// batches after it: what went out early without it is asked again.
TEST_F(CrawlLoopTest, RequestsSentBeforeACookieWasSetAreMadeAgainWithIt) {
  OverlapSite overlap("127.0.30.73", {{"Set-Cookie", "session=s1; Path=/"}});
  CrawlOptions options;
  options.concurrency = 2;
  auto rows = crawl(overlap.site.url("/"), 0, options);
  EXPECT_EQ(urls(rows, overlap.site.base()), (std::vector<std::string>{"/", "/a", "/b", "/c", "/d", "/e"}));
  for (const char* path : {"/c", "/d", "/e"}) {
    const auto seen = overlap.site.requests(path);
    ASSERT_FALSE(seen.empty()) << path;
    EXPECT_EQ(seen.back().header("Cookie"), "session=s1") << path;
  }
}

TEST_F(CrawlLoopTest, VisitsASmallSiteBreadthFirst) {
  FixtureServer site("127.0.0.72");
  site.page("/", R"(<html lang="en"><head><title>Home  page</title></head><body>
      <h1>Welcome <em>home</em></h1>
      <a href="/a#one">A</a><a href="/a#two">A again</a><a href="/b">B</a><a href="/">self</a>
      <a href="https://elsewhere.test/">out</a><img src="/logo.png" alt="logo"></body></html>)")
      .page("/a",
            R"(<title>A</title><link rel=canonical href="/a-canonical"><a href="/a/deep">deep</a><a href="/b">B</a>)")
      .page("/b", "<title>B</title><p>same words</p>")
      .page("/a/deep", "<title>Deep</title><p>same words</p>")
      .page("/logo.png", "PNGDATA", "image/png");
  auto rows = crawl(site.url("/"), 50);
  EXPECT_EQ(urls(rows, site.base()), (std::vector<std::string>{"/", "/a", "/b", "/logo.png", "/a/deep"}));
  EXPECT_EQ(site.requests("/a").size(), 1u);  // fragments name one page

  const CrawlRow& home = rows[0];
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.title, "Home page");
  EXPECT_EQ(home.h1, "Welcome home");
  EXPECT_EQ(home.canonical, site.url("/"));
  EXPECT_EQ(home.depth, 0u);
  EXPECT_EQ(home.internalLinks, 4u);
  EXPECT_EQ(home.externalLinks, 1u);
  EXPECT_EQ(home.outgoingUrls,
            (std::vector<std::string>{site.url("/a"), site.url("/a"), site.url("/b"), site.url("/")}));
  EXPECT_EQ(home.inlinks, 1u);  // its own link
  EXPECT_EQ(home.indexability, "Indexable");
  EXPECT_EQ(home.finalUrl, site.url("/"));
  EXPECT_EQ(home.contentHash, content_hash("welcome home a a again b self out"));
  EXPECT_EQ(home.contentType, "text/html; charset=utf-8");
  EXPECT_GT(home.sizeBytes, 0u);
  EXPECT_DOUBLE_EQ(home.carbonEstimateGrams, static_cast<double>(home.sizeBytes) / 1e9 * 0.81 * 442);

  const CrawlRow& a = row_of(rows, site.url("/a"));
  EXPECT_EQ(a.canonical, site.url("/a-canonical"));
  EXPECT_EQ(a.inlinks, 2u);
  EXPECT_EQ(a.depth, 1u);
  EXPECT_EQ(row_of(rows, site.url("/b")).inlinks, 2u);
  // One buffer per distinct address, however many rows link to it.
  EXPECT_TRUE(a.outgoingUrls[1].same_buffer(home.outgoingUrls[2]));
  EXPECT_TRUE(home.outgoingUrls[0].same_buffer(home.outgoingUrls[1]));
  EXPECT_EQ(row_of(rows, site.url("/a/deep")).depth, 2u);
  EXPECT_EQ(row_of(rows, site.url("/b")).contentFingerprint, row_of(rows, site.url("/a/deep")).contentFingerprint);

  const CrawlRow& image = row_of(rows, site.url("/logo.png"));
  EXPECT_EQ(image.contentType, "image/png");
  EXPECT_EQ(image.internalLinks, 0u);
  EXPECT_EQ(image.inlinks, 0u);  // images are not links
  // An image is measured, not read as a page.
  EXPECT_TRUE(image.audit.accessibilityIssues.empty());
  EXPECT_TRUE(image.audit.htmlIssues.empty());
  EXPECT_EQ(image.wordCount, 0u);
  EXPECT_EQ(image.contentHash, "");
  EXPECT_EQ(image.sizeBytes, 7u);  // "PNGDATA" as sent
  EXPECT_EQ(image.indexability, "Indexable");
}

TEST_F(CrawlLoopTest, LimitDepthAndFilters) {
  FixtureServer site("127.0.0.73");
  site.page("/", "<a href='/keep/1'>1</a><a href='/skip/2'>2</a><a href='/keep/3'>3</a>")
      .page("/keep/1", "<a href='/keep/1/deeper'>d</a>")
      .page("/keep/3", "x")
      .page("/skip/2", "x");
  EXPECT_EQ(crawl(site.url("/"), 1).size(), 1u);
  EXPECT_EQ(crawl(site.url("/"), 3).size(), 3u);
  // A limit whose triple overflows 64 bits still bounds nothing.
  EXPECT_EQ(crawl(site.url("/"), 6148914691236517206ull).size(), 5u);

  CrawlOptions options;
  options.includeRegex = "/keep/";
  options.excludeRegex = "/3$";
  options.maxDepth = 1;
  auto rows = crawl(site.url("/"), 50, options);
  EXPECT_EQ(urls(rows, site.base()), (std::vector<std::string>{"/", "/keep/1"}));

  // A start URL that the filters refuse gives no rows and no error.
  options.excludeRegex = ".";
  EXPECT_TRUE(crawl(site.url("/"), 50, options).empty());
}

TEST_F(CrawlLoopTest, TheThreeFetchOutcomes) {
  FixtureServer site("127.0.0.74");
  site.page("/", "<a href='http://127.0.0.74:1/closed'>c</a><a href='/gone'>g</a><a href='/stall'>s</a>")
      .page("/gone", "<title>Missing</title>", "text/html", 404)
      .stall_after_headers("/stall")
      .page("/noindex", "<title>x</title>", "text/html", 200, {{"X-Robots-Tag", "NOINDEX"}});
  CrawlOptions options;
  options.timeout = 1;
  auto rows = crawl(site.url("/"), 50, options);
  ASSERT_EQ(rows.size(), 4u);

  const CrawlRow& closed = row_of(rows, "http://127.0.0.74:1/closed");
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(closed.indexability, "Connection error");
  EXPECT_EQ(closed.depth, 1u);
  EXPECT_EQ(closed.contentType, "");
  EXPECT_EQ(closed.title, "");
  EXPECT_TRUE(closed.securityIssues.empty());
  EXPECT_EQ(closed.sizeBytes, 0u);

  const CrawlRow& gone = row_of(rows, site.url("/gone"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.title, "Missing");
  EXPECT_EQ(gone.indexability, "Non-indexable: response");

  const CrawlRow& stalled = row_of(rows, site.url("/stall"));
  EXPECT_EQ(stalled.status, 200);
  EXPECT_EQ(stalled.sizeBytes, 0u);
  EXPECT_EQ(stalled.wordCount, 0u);
  EXPECT_GE(stalled.responseTimeMs, 900u);  // the batch waited for the stalled body

  auto noindex = crawl(site.url("/noindex"), 1);
  ASSERT_EQ(noindex.size(), 1u);
  EXPECT_EQ(noindex[0].xRobotsTag, "noindex");
  EXPECT_EQ(noindex[0].indexability, "Non-indexable: noindex");
}

TEST_F(CrawlLoopTest, RedirectRows) {
  FixtureServer site("127.0.0.75");
  site.page("/", "<a href='/r1'>1</a><a href='/away'>2</a><a href='/bare'>3</a><a href='/empty'>4</a>")
      .redirect("/r1", "/r2", 301)
      .redirect("/r2", "/r3#frag")
      .redirect("/r3", "/")
      .redirect("/away", "http://other.test/")
      .on("/bare", [](const httplib::Request&, httplib::Response& res) { res.status = 302; })
      .redirect("/empty", "");
  CrawlOptions options;
  options.maxRedirects = 1;
  auto rows = crawl(site.url("/"), 50, options);
  EXPECT_EQ(urls(rows, site.base()), (std::vector<std::string>{"/", "/r1", "/away", "/bare", "/empty", "/r2"}));
  EXPECT_TRUE(site.requests("/r3").empty());

  const CrawlRow& r1 = row_of(rows, site.url("/r1"));
  EXPECT_EQ(r1.status, 301);
  EXPECT_EQ(r1.indexability, "Non-indexable: redirect");
  EXPECT_EQ(r1.finalUrl, site.url("/r2"));
  EXPECT_EQ(r1.depth, 1u);
  EXPECT_EQ(r1.title, "");
  const CrawlRow& r2 = row_of(rows, site.url("/r2"));
  EXPECT_EQ(r2.depth, 1u);
  EXPECT_EQ(r2.indexability, "Non-indexable: redirect limit reached");
  EXPECT_EQ(r2.audit.crawlLimitIssues,
            std::vector<std::string>{"Redirect chain stopped at configured limit of 1 hops"});
  EXPECT_EQ(r2.finalUrl, site.url("/r3#frag"));  // resolved, not normalised
  EXPECT_EQ(row_of(rows, site.url("/away")).finalUrl, "http://other.test/");
  EXPECT_EQ(row_of(rows, site.url("/bare")).finalUrl, "");
  EXPECT_EQ(row_of(rows, site.url("/empty")).finalUrl, site.url("/empty"));
  EXPECT_EQ(site.requests("/empty").size(), 1u);

  options.maxRedirects = 0;
  auto none = crawl(site.url("/r1"), 50, options);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].audit.crawlLimitIssues,
            std::vector<std::string>{"Redirect chain stopped at configured limit of 0 hops"});
}

TEST_F(CrawlLoopTest, SetUpErrorsSendNothingToTheSite) {
  FixtureServer site("127.0.0.76");
  site.page("/", "x");
  struct Case {
    std::string start;
    CrawlOptions options;
    std::string error;
  };
  CrawlOptions bad_include;
  bad_include.includeRegex = "(";
  CrawlOptions bad_rule;
  bad_rule.customRobotsRules = std::vector<std::string>{"Allow: /", "Disallow /x"};
  CrawlOptions bad_directive;
  bad_directive.customRobotsRules = std::vector<std::string>{"Crawl-delay: 5"};
  CrawlOptions bad_path;
  bad_path.customRobotsRules = std::vector<std::string>{"Disallow: x"};
  CrawlOptions both_proxies;
  both_proxies.proxyUrl = "http://127.0.0.1:9";
  both_proxies.pacScript = "function FindProxyForURL(){return 'DIRECT';}";
  for (const Case& c : {
           Case{"not a url", {}, "Enter a valid absolute URL"},
           Case{site.url("/"), bad_rule, "Invalid custom robots rule (expected Allow: or Disallow:): Disallow /x"},
           Case{site.url("/"), bad_directive, "Unsupported custom robots directive: Crawl-delay"},
           Case{site.url("/"), bad_path, "Custom robots path must start with /: x"},
           Case{site.url("/"), both_proxies, "Use either a PAC script or a manual proxy pool, not both"},
       }) {
    auto result = run_crawl(c.start, 10, c.options);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  auto include = run_crawl(site.url("/"), 10, bad_include);
  ASSERT_FALSE(include.ok());
  EXPECT_TRUE(include.error().starts_with("Invalid include regex: ")) << include.error();
  EXPECT_TRUE(site.requests().empty());
}

// Sites on port 80, robots.txt and sitemaps among them: each test has an
// address of its own, since tests may run at the same time.
class RobotsSite : public CrawlLoopTest {
 protected:
  explicit RobotsSite(std::string host) : host_(host), site_(std::move(host), 80) {}
  std::string url(std::string_view path) const { return "http://" + host_ + std::string(path); }
  std::string host_;
  FixtureServer site_;
};

class CrawlRobotsRules : public RobotsSite {
 protected:
  CrawlRobotsRules() : RobotsSite("127.0.0.77") {}
};
class CrawlSitemaps : public RobotsSite {
 protected:
  CrawlSitemaps() : RobotsSite("127.0.0.81") {}
};
class CrawlSitemapLimit : public RobotsSite {
 protected:
  CrawlSitemapLimit() : RobotsSite("127.0.0.82") {}
};

TEST_F(CrawlRobotsRules, GroupRulesCustomRulesAndNofollow) {
  site_
      .page("/robots.txt",
            "User-agent: *\nUser-agent: Googlebot\nDisallow: /\n\n"
            "User-agent: OrvantisSEO-Bot\nDisallow: /private # ours\nAllow: /private/open\nDisallow:\n",
            "text/plain")
      .page("/", "<a href='/private/x'>x</a><a href='/private/open'>o</a><a href='/custom'>c</a><a href='/nf'>nf</a>")
      .page("/private/open", "open")
      .page("/custom", "custom")
      .page("/nf", "<meta name=robots content='NoFollow'><a href='/from-nf'>l</a><img src='/nf.png'>")
      .page("/nf.png", "img", "image/png");
  CrawlOptions options;
  options.customRobotsRules = std::vector<std::string>{"", "Allow: /private/x"};
  auto rows = crawl(url("/"), 50, options);
  EXPECT_EQ(urls(rows, url("")),
            (std::vector<std::string>{"/", "/private/x", "/private/open", "/custom", "/nf", "/nf.png"}));
  EXPECT_EQ(row_of(rows, url("/nf")).outgoingUrls, std::vector<std::string>{url("/from-nf")});
  EXPECT_TRUE(site_.requests("/from-nf").empty());

  // Without the custom rule the site's rules refuse the start URL; with
  // robots off they are read but not obeyed.
  EXPECT_TRUE(crawl(url("/private/x"), 1).empty());
  CrawlOptions ignore;
  ignore.respectRobots = false;
  EXPECT_EQ(crawl(url("/private/x"), 1, ignore).size(), 1u);
}

TEST_F(CrawlSitemaps, OnlyAboveOneHundredPages) {
  site_.page("/robots.txt", "Sitemap: http://127.0.0.81/extra.xml\nsitemap:\n", "text/plain")
      .page("/", "home")
      .page("/sitemap.xml", "<sitemapindex><sitemap><loc>http://127.0.0.81/pages.xml</loc></sitemap></sitemapindex>",
            "application/xml")
      .page("/pages.xml",
            "<urlset><url><loc>HTTP://127.0.0.81/from-map#top</loc></url>"
            "<url><loc>http://sub.127.0.0.81.test/no</loc></url><url><loc>http://127.0.0.81/child.XML?x=1</loc></url>"
            "</urlset>",
            "application/xml")
      .page("/extra.xml", "<urlset><url><loc>http://127.0.0.81/extra-page</loc></url></urlset>", "application/xml")
      .page("/from-map", "m")
      .page("/extra-page", "e");
  auto hundred = crawl(url("/"), 100);
  EXPECT_EQ(hundred.size(), 1u);
  EXPECT_EQ(site_.requests("/robots.txt").size(), 1u);
  EXPECT_TRUE(site_.requests("/sitemap.xml").empty());

  auto rows = crawl(url("/"), 101);
  EXPECT_EQ(urls(rows, url("")), (std::vector<std::string>{"/", "/extra-page", "/from-map"}));
  EXPECT_EQ(row_of(rows, url("/from-map")).depth, 0u);
  EXPECT_EQ(site_.requests("/child.XML").size(), 1u);  // a nested sitemap, fetched as one
}

// A site on a port of its own is crawled under its own robots.txt and
// sitemap, never those of the server on the scheme's default port.
TEST_F(CrawlLoopTest, RobotsAndSitemapsComeFromTheSitesOwnPort) {
  FixtureServer other("127.0.30.81", 80);
  other.page("/robots.txt", "User-agent: *\nDisallow: /open\n", "text/plain")
      .page("/sitemap.xml", "<urlset><url><loc>http://127.0.30.81/wrong</loc></url></urlset>", "application/xml");
  FixtureServer site("127.0.30.81");
  site.page("/robots.txt", "User-agent: *\nDisallow: /secret\n", "text/plain")
      .page("/sitemap.xml", "<urlset><url><loc>" + site.url("/mapped") + "</loc></url></urlset>", "application/xml")
      .page("/", "<a href='/secret'>s</a><a href='/open'>o</a>")
      .page("/secret", "s")
      .page("/open", "o")
      .page("/mapped", "m");
  EXPECT_EQ(urls(crawl(site.url("/"), 0), site.base()), (std::vector<std::string>{"/", "/mapped", "/open"}));
  EXPECT_TRUE(site.requests("/secret").empty());
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(CrawlSitemapLimit, AtMostOneHundredDocuments) {
  std::string index = "<sitemapindex>";
  for (int i = 0; i < 150; ++i)
    index += "<sitemap><loc>http://127.0.0.82/map" + std::to_string(i) + ".xml</loc></sitemap>";
  index += "</sitemapindex>";
  site_.page("/sitemap.xml", index, "application/xml").page("/", "home");
  crawl(url("/"), 0);
  std::size_t documents = 0;
  for (const auto& r : site_.requests())
    if (r.path.ends_with(".xml")) ++documents;
  EXPECT_EQ(documents, 100u);
}

}  // namespace
}  // namespace pellark

namespace pellark {
namespace {

TEST_F(CrawlLoopTest, RendersHtmlPagesThroughTheRenderer) {
  FixtureServer site("127.0.0.78");
  FixtureServer renderer("127.0.0.79");
  test::answer_renderer_challenge(renderer);
  site.page("/", "<title>Fetched</title><a href='/fetched-only'>f</a>").page("/pic.png", "PNG", "image/png");
  renderer.page("/health", "ok")
      .page(
          "/render",
          R"({"html":"<title>Rendered</title><a href='/from-js'>j</a><img src='/pic.png'>","finalUrl":"http://127.0.0.78/final","status":200,
                "accessibilityIssues":["Low contrast"],"javascriptErrors":["boom"],
                "extractionResult":{"price":3,"name":"Lamp"}})",
          "application/json");
  CrawlOptions options;
  options.renderJavascript = true;
  options.rendererUrl = renderer.url("/render");
  options.maxDepth = 1;
  auto rows = crawl(site.url("/"), 50, options);
  ASSERT_EQ(rows.size(), 3u);
  const CrawlRow& home = rows[0];
  EXPECT_EQ(home.title, "Rendered");
  EXPECT_EQ(home.finalUrl, "http://127.0.0.78/final");
  EXPECT_EQ(home.javascriptErrors, std::vector<std::string>{"boom"});
  ASSERT_FALSE(home.audit.accessibilityIssues.empty());
  EXPECT_EQ(home.audit.accessibilityIssues[0], "Low contrast");
  EXPECT_EQ(home.customExtractions, (std::map<std::string, std::string>{{"name", "Lamp"}, {"price", "3"}}));
  EXPECT_EQ(home.sizeBytes, std::string("<title>Rendered</title><a href='/from-js'>j</a><img src='/pic.png'>").size());
  // Links come from the rendered HTML; the image is not rendered.
  EXPECT_EQ(urls(rows, site.base()), (std::vector<std::string>{"/", "/from-js", "/pic.png"}));
  const auto renders = renderer.requests("/render");
  ASSERT_EQ(renders.size(), 1u);  // only the HTML page: /from-js is a plain-text 404, /pic.png an image
  auto body = parse_json(renders[0].body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(to_json_text(*body), R"({"extractionScript":null,"headers":{},"startUrl":")" + site.url("/") +
                                     R"(","timeout":20,"url":")" + site.url("/") + R"(","userAgent":"Pellark/0.1"})");

  // A renderer that fails leaves the fetched page in place.
  renderer.page("/render", "broken", "text/plain", 500);
  auto fallback = crawl(site.url("/"), 1, options);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].title, "Fetched");
  EXPECT_EQ(fallback[0].audit.crawlLimitIssues,
            std::vector<std::string>{render_failed_finding("Renderer returned HTTP 500: broken")});
  EXPECT_TRUE(fallback[0].javascriptErrors.empty());
  EXPECT_EQ(fallback[0].finalUrl, site.url("/"));
}

// The engine alone: resumed rows seed the crawl and the observer gates it and
// sees every row, classified already (a crawl without an observer leaves
// that to its final pass).
class RecordingObserver : public CrawlObserver {
 public:
  CrawlGate answer = CrawlGate::kRun;
  std::vector<std::size_t> rows_seen;
  std::vector<std::uint64_t> queued;
  std::size_t unclassified_seen = 0;
  CrawlGate gate() override { return answer; }
  void queue_size(std::uint64_t, std::uint64_t waiting) override { queued.push_back(waiting); }
  void row_done(const std::vector<CrawlRow>& rows, const std::vector<std::string>&) override {
    rows_seen.push_back(rows.size());
    if (rows.back().tabs.empty()) ++unclassified_seen;
  }
};

TEST_F(CrawlLoopTest, ResumedRowsSeedTheCrawlAndTheObserverGatesAndSeesIt) {
  FixtureServer site("127.0.1.10");
  site.page("/", "<a href='/a'>a</a><a href='/b'>b</a>").page("/a", "a").page("/b", "b");
  CrawlRow home;
  home.url = site.url("/");
  home.status = 200;
  home.outgoingUrls = {site.url("/a"), site.url("/b")};

  RecordingObserver stopped;
  stopped.answer = CrawlGate::kStop;
  auto kept = run_crawl(site.url("/"), 10, std::nullopt, {home}, &stopped);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->size(), 1u);
  EXPECT_EQ(site.requests().size(), site.requests("/robots.txt").size());  // no page
  EXPECT_TRUE(stopped.rows_seen.empty());

  RecordingObserver running;
  auto rows = run_crawl(site.url("/"), 10, std::nullopt, {home}, &running);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(urls(*rows, site.base()), (std::vector<std::string>{"/", "/a", "/b"}));
  EXPECT_TRUE(site.requests("/").empty());  // resumed, not fetched again
  EXPECT_EQ(running.rows_seen, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(running.unclassified_seen, 0u);
  EXPECT_EQ(running.queued, (std::vector<std::uint64_t>{2}));
  // Without an observer the rows are classified once, in the final pass, to
  // the same tabs and issues.
  const std::vector<CrawlRow> unobserved = run_crawl(site.url("/"), 10, std::nullopt, {home}).value();
  ASSERT_EQ(unobserved.size(), rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    EXPECT_FALSE(unobserved[i].tabs.empty());
    EXPECT_EQ(unobserved[i].tabs, (*rows)[i].tabs);
    EXPECT_EQ(unobserved[i].issues, (*rows)[i].issues);
  }
}

}  // namespace
}  // namespace pellark

namespace pellark {
namespace {

// robots.txt and sitemaps follow up to five redirects, each target through
// the outbound check; candidates the check refuses are never requested and
// do not count toward the hundred sitemap documents.
class SiteDocumentFetches : public RobotsSite {
 protected:
  SiteDocumentFetches() : RobotsSite("127.0.26.2") {}
};

TEST_F(SiteDocumentFetches, RedirectsAreFollowedAndRefusedCandidatesDropped) {
  FixtureServer moved("127.0.26.3", 80);
  site_.redirect("/robots.txt", "http://127.0.26.3/hop1", 301)
      .page("/", "<a href='/secret'>s</a><a href='/open'>o</a>")
      .page("/secret", "s")
      .page("/open", "o");
  moved.redirect("/hop1", "/hop2")
      .redirect("/hop2", "/hop3")
      .redirect("/hop3", "/hop4")
      .redirect("/hop4", "/robots.txt")
      .page("/robots.txt", "User-agent: *\nDisallow: /secret\n", "text/plain");
  // Five redirects: the site moved to another host and its rules still hold.
  EXPECT_EQ(urls(crawl(url("/"), 10), url("")), (std::vector<std::string>{"/", "/open"}));
  EXPECT_EQ(moved.requests("/robots.txt").size(), 1u);

  // A sixth is not followed: no rules.
  moved.redirect("/hop4", "/hop5").redirect("/hop5", "/robots.txt");
  EXPECT_EQ(crawl(url("/"), 10).size(), 3u);
  EXPECT_EQ(moved.requests("/robots.txt").size(), 1u);

  // A redirect to a URL with credentials is not followed either.
  moved.redirect("/hop1", "http://user:pass@127.0.26.3/robots.txt");
  EXPECT_EQ(crawl(url("/"), 10).size(), 3u);
  EXPECT_EQ(moved.requests("/robots.txt").size(), 1u);

  // Sitemaps: credentials in three robots.txt lines are never sent, and the
  // ninety-nine children of the index still fit in the hundred documents.
  std::string index = "<sitemapindex>";
  for (int i = 0; i < 99; ++i)
    index += "<sitemap><loc>http://127.0.26.2/map" + std::to_string(i) + ".xml</loc></sitemap>";
  index += "</sitemapindex>";
  site_
      .page("/robots.txt",
            "Sitemap: http://user:pass@127.0.26.2/creds.xml\nSitemap: http://u:@127.0.26.2/c2.xml\n"
            "Sitemap: http://:p@127.0.26.2/c3.xml\n",
            "text/plain")
      .redirect("/sitemap.xml", "/index.xml")
      .page("/index.xml", index, "application/xml")
      .page("/map98.xml", "<urlset><url><loc>http://127.0.26.2/from-last-map</loc></url></urlset>", "application/xml")
      .page("/from-last-map", "m");
  auto rows = crawl(url("/"), 0);
  EXPECT_EQ(row_of(rows, url("/from-last-map")).depth, 0u);
  std::size_t documents = 0;
  for (const auto& r : site_.requests()) {
    EXPECT_TRUE(r.header("Authorization").empty()) << r.path;
    EXPECT_FALSE(r.path == "/creds.xml" || r.path == "/c2.xml" || r.path == "/c3.xml");
    if (r.path.ends_with(".xml") && r.path != "/sitemap.xml") ++documents;
  }
  EXPECT_EQ(documents, 100u);  // the index and its 99 children
}

// A redirect to the same URL with a trailing slash shares its key with the
// redirecting URL: the target is still fetched, once, and a redirect back
// is not followed again.
TEST_F(CrawlLoopTest, ATrailingSlashRedirectTargetIsFetchedOnce) {
  FixtureServer site("127.0.26.4");
  site.page("/", "<a href='/howto'>h</a><a href='/loop'>l</a><a href='/howto/'>again</a>")
      .redirect("/howto", "/howto/", 301)
      .page("/howto/", "<title>How to</title>")
      .redirect("/loop", "/loop/", 301)
      .redirect("/loop/", "/loop", 301);
  auto rows = crawl(site.url("/"), 50);
  EXPECT_EQ(urls(rows, site.base()), (std::vector<std::string>{"/", "/howto", "/loop", "/howto/", "/loop/"}));
  EXPECT_EQ(row_of(rows, site.url("/howto/")).title, "How to");
  EXPECT_EQ(row_of(rows, site.url("/howto/")).depth, 1u);
  EXPECT_EQ(site.requests("/howto/").size(), 1u);
  EXPECT_EQ(site.requests("/loop").size(), 1u);
  EXPECT_EQ(site.requests("/loop/").size(), 1u);
}

// Rows and findings a reviewer can trust: decorative images and named links
// are correct markup, an error page's stock body is not judged as a page,
// slash twins are two resources, external links keep their spelling, a page
// nested past the depth bound is still read, and a compressed image counts
// the bytes sent.
TEST_F(CrawlLoopTest, RowsAndFindingsOfMarkupErrorsTwinsLinksDepthAndSize) {
  FixtureServer site("127.0.31.61");
  const std::string page_head =
      "<!DOCTYPE html><html lang=en><head><meta charset=utf-8><meta name=viewport content='width=device-width'>"
      "<title>t</title></head><body>";
  std::string deep = page_head;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  deep += "past the bound <a href='/after-deep'>after</a>";
  for (int i = 0; i < 3000; ++i) deep += "</div>";
  const std::string png(5008, '\0');
  site.page("/", page_head +
                     "<a href='/decorative'>d</a><a href='/missing'>m</a><a href='/en/howto'>h</a>"
                     "<a href='/en/howto/'>h/</a><a href='/logo.png'>l</a><a href='/deep'>deep</a>"
                     "<a href='http://ext.test/a?x=%20y;z&amp;utm_source=mail'>e</a>"
                     "<a href='http://ext.test/b?q=a%20b;c'>e</a>")
      .page("/decorative", page_head +
                               // alt="" (decorative) and an image with alt text are fine; one image has no alt.
                               "<img src='/logo.png' alt=''><img src='/logo.png' alt='Logo'><img src='/logo.png'>"
                               // Named by an image's alt, aria-labelledby, title, an empty aria-label; one unnamed.
                               "<a href='/'><img src='/logo.png' alt='Home'></a>"
                               "<a href='/' aria-labelledby='nope lbl'></a><span id=lbl>Label</span>"
                               "<a href='/' title='Zed'></a><a href='/' aria-label=''></a>"
                               "<a href='/'> <img src='/logo.png' alt=''> </a><a href='/' aria-labelledby='nope'></a>")
      .page("/missing", "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>", "text/html",
            404)
      .page("/en/howto", "<html><body>Not Found</body></html>", "text/html", 404)
      .page("/en/howto/", page_head + "How to")
      .page("/logo.png", test::compress_body(png, "gzip"), "image/png", 200, {{"Content-Encoding", "gzip"}})
      .page("/deep", deep)
      .page("/after-deep", page_head + "after");
  CrawlOptions options;
  options.stripParameters = std::vector<std::string>{"utm_source", "utm_medium", "utm_campaign", "gclid", "fbclid"};
  auto rows = crawl(site.url("/"), 50, options);
  // Before: /en/howto/ was never fetched (one key with /en/howto), and
  // /after-deep was never found (the page was cut at the bound).
  EXPECT_EQ(urls(rows, site.base()), (std::vector<std::string>{"/", "/decorative", "/missing", "/en/howto",
                                                               "/en/howto/", "/logo.png", "/deep", "/after-deep"}));
  auto texts = [](const std::vector<SharedText>& links) {
    std::vector<std::string> out;
    for (const SharedText& link : links) out.emplace_back(link.view());
    return out;
  };

  // Before: "3 images missing alt text", "5 links have no accessible name".
  const CrawlRow& decorative = row_of(rows, site.url("/decorative"));
  EXPECT_EQ(decorative.missingAltCount, 1u);
  EXPECT_EQ(decorative.audit.accessibilityIssues,
            (std::vector<std::string>{"1 images missing alt text", "2 links have no accessible name"}));

  // Before: "Missing html lang attribute", "Missing viewport meta tag",
  // "Missing HTML5 doctype" and "Missing character encoding declaration".
  for (const std::string path : {"/missing", "/en/howto"}) {
    const CrawlRow& error_page = row_of(rows, site.url(path));
    EXPECT_EQ(error_page.status, 404);
    EXPECT_TRUE(error_page.audit.accessibilityIssues.empty()) << path;
    EXPECT_TRUE(error_page.audit.htmlIssues.empty()) << path;
    EXPECT_EQ(error_page.securityIssues, (std::vector<std::string>{"Insecure HTTP", "Missing CSP"})) << path;
    EXPECT_FALSE(error_page.issues.contains("Accessibility")) << path;
    EXPECT_FALSE(error_page.issues.contains("HTML Validation")) << path;
  }
  const CrawlRow& twin = row_of(rows, site.url("/en/howto/"));
  EXPECT_EQ(twin.status, 200);
  EXPECT_EQ(twin.wordCount, 2u);
  EXPECT_EQ(twin.inlinks, 1u);
  EXPECT_EQ(row_of(rows, site.url("/en/howto")).inlinks, 1u);

  // Before: 5008 bytes (decompressed) and "Missing CSP".
  const CrawlRow& image = row_of(rows, site.url("/logo.png"));
  EXPECT_EQ(image.sizeBytes, test::compress_body(png, "gzip").size());
  EXPECT_LT(image.sizeBytes, 100u);
  EXPECT_EQ(image.securityIssues, std::vector<std::string>{"Insecure HTTP"});

  // Before: "http://ext.test/a?x=+y%3Bz" and "http://ext.test/b?q=a+b%3Bc".
  const CrawlRow& home = row_of(rows, site.url("/"));
  EXPECT_EQ(texts(home.externalOutgoingUrls),
            (std::vector<std::string>{"http://ext.test/a?x=%20y;z", "http://ext.test/b?q=a%20b;c"}));

  // Before: 0 words past the cut and no link to /after-deep.
  const CrawlRow& deep_row = row_of(rows, site.url("/deep"));
  EXPECT_EQ(deep_row.wordCount, 4u);  // "past the bound after"
  EXPECT_EQ(deep_row.internalLinks, 1u);
  EXPECT_EQ(texts(deep_row.outgoingUrls), std::vector<std::string>{site.url("/after-deep")});
}

// Markup the tree builder keeps shallow, and markup past the depth bound:
// every link of 3,000 unclosed <a> and of a list whose </a> are forgotten is
// found, each with its own address; past the bound, elements keep their
// words apart and a heading is still read.
TEST_F(CrawlLoopTest, UnclosedLinksAndMarkupPastTheDepthBoundAreReadWhole) {
  FixtureServer site("127.0.31.62");
  const std::string head = "<!DOCTYPE html><html lang=en><head><title>t</title></head><body>";
  std::string nested;
  for (int i = 0; i < 3000; ++i) nested += "<div>";
  std::string bare = head, index = head + "<ul>", listing = head;
  for (int i = 0; i < 3000; ++i) bare += "<a href=/u" + std::to_string(i) + ">link ";
  for (int i = 0; i < 2500; ++i) index += "<li><a href=/u" + std::to_string(i) + ">entry</li>\n";
  for (int i = 0; i < 3000; ++i) listing += "<div>one two three four five six";
  struct Case {
    std::string path, body;
    std::size_t links, words;
    std::string h1;
  } cases[] = {
      // Before: 2,052 links; the last 449 of the list all /u2050.
      {"/bare", bare, 3000, 3000, ""},
      {"/index", index, 2500, 2500, ""},
      // Before: 1 word, 17,047 of 18,000, and "Missing H1".
      {"/spans", head + nested + "<span>alpha</span><span>beta</span>", 0, 2, ""},
      {"/listing", listing, 0, 18000, ""},
      {"/heading", head + nested + "<h1>Deep title</h1><p>text", 0, 3, "Deep title"},
  };
  std::string home = head;
  for (const Case& c : cases) {
    site.page(c.path, c.body);
    home += "<a href='" + c.path + "'>x</a>";
  }
  site.page("/", home);
  auto rows = crawl(site.url("/"), 1 + std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CrawlRow& row = row_of(rows, site.url(c.path));
    // Distinct: the tree builder reopens a link left open across list
    // items, so the list's links each stand three times, as in a browser.
    std::set<std::string> links;
    for (const SharedText& link : row.outgoingUrls) links.insert(link.str());
    EXPECT_EQ(links.size(), c.links);
    if (c.links > 0) {
      EXPECT_TRUE(links.contains(site.url("/u" + std::to_string(c.links - 1))));
    }
    EXPECT_EQ(row.wordCount, c.words);
    EXPECT_EQ(row.h1, c.h1);
    if (!c.h1.empty()) {
      EXPECT_FALSE(row.issues.contains("H1"));
    }
  }
}

// Repeated links take no room in the queue: with limit 3 (room for 9) nine
// links to /a leave room for /b.
TEST_F(CrawlLoopTest, RepeatedLinksTakeNoRoomInTheQueue) {
  FixtureServer site("127.0.0.93");
  std::string home = "<title>Home</title>";
  for (int i = 0; i < 9; ++i) home += "<a href=\"/a\">A</a>";
  home += "<a href=\"/b\">B</a>";
  site.page("/", home).page("/a", "<title>A</title>").page("/b", "<title>B</title>");
  auto rows = crawl(site.url("/"), 3);
  EXPECT_EQ(urls(rows, site.base()), (std::vector<std::string>{"/", "/a", "/b"}));
  EXPECT_EQ(site.requests("/a").size(), 1u);
}

// A site whose every page repeats the same navigation: 2,600 pages, each
// linking the first 50 and three children of its own. Any limit above the
// site's size crawls all of it, the progress never counts a URL twice, and
// a smaller limit says how much it left.
class LimitObserver : public CrawlObserver {
 public:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;  // (crawled, waiting) before each batch
  std::vector<std::string> notes;
  CrawlGate gate() override { return CrawlGate::kRun; }
  void queue_size(std::uint64_t crawled, std::uint64_t waiting) override { progress.emplace_back(crawled, waiting); }
  void row_done(const std::vector<CrawlRow>&, const std::vector<std::string>&) override {}
  void limit_reached(const std::string& note) override { notes.push_back(note); }
};

TEST_F(CrawlLoopTest, RepeatedNavigationNeverCutsTheCrawlShort) {
  constexpr int PAGES = 2600;
  FixtureServer site("127.0.30.80");
  std::string nav;
  for (int i = 0; i < 50; ++i) nav += "<a href='/p/" + std::to_string(i) + "'>n</a>";
  for (int i = 0; i < PAGES; ++i) {
    std::string body = "<title>P" + std::to_string(i) + "</title>" + nav;
    for (int c = 3 * i + 1; c <= 3 * i + 3 && c < PAGES; ++c) body += "<a href='/p/" + std::to_string(c) + "'>c</a>";
    site.page("/p/" + std::to_string(i), body);
  }
  CrawlOptions options;
  options.concurrency = 8;
  for (const std::uint64_t limit : {3000u, 10000u}) {
    SCOPED_TRACE(limit);
    LimitObserver observer;
    auto rows = run_crawl(site.url("/p/0"), limit, options, {}, &observer);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->size(), static_cast<std::size_t>(PAGES));
    for (const auto& [crawled, waiting] : observer.progress) EXPECT_LE(crawled + waiting, PAGES) << crawled;
    EXPECT_TRUE(observer.notes.empty());
  }
  LimitObserver limited;
  auto rows = run_crawl(site.url("/p/0"), 1000, options, {}, &limited);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->size(), 1000u);
  EXPECT_EQ(limited.notes,
            std::vector<std::string>{"Crawl stopped at the page limit of 1000 URLs; 1600 more URLs were queued."});
}

TEST(CrawlLimitNote, SaysWhichLimitEndedTheCrawl) {
  EXPECT_EQ(crawl_limit_note(100, 40, 0, false), std::nullopt);
  EXPECT_EQ(crawl_limit_note(100, 100, 0, false), std::nullopt);  // the site had exactly 100 pages
  EXPECT_EQ(crawl_limit_note(100, 100, 1, false),
            "Crawl stopped at the page limit of 100 URLs; 1 more URL was queued.");
  EXPECT_EQ(crawl_limit_note(100, 100, 0, true),
            "Crawl stopped at the page limit of 100 URLs; further links were not queued (the queue holds at most "
            "three times the page limit).");
  EXPECT_EQ(crawl_limit_note(100, 60, 0, true),
            "Crawl ended with 60 of at most 100 URLs, but some links were not queued (the queue holds at most three "
            "times the page limit).");
}

// Limit 4, concurrency 2: /c is taken for the third batch while the second
// ([/a, /b]) is in flight, and still counts in the bound of 12 when /a's
// eight links are offered: seven are queued. The waiting URLs before each
// batch: [/], then [/a, /b] + /c../f, then [/c] + /d../f + seven.
TEST_F(CrawlLoopTest, EntriesTakenEarlyStillCountTowardTheQueueBound) {
  FixtureServer site("127.0.30.74");
  std::string a = "<title>A</title>";
  for (int i = 1; i <= 8; ++i) a += "<a href=\"/x" + std::to_string(i) + "\">x</a>";
  site.page(
          "/",
          R"(<a href="/a">A</a><a href="/b">B</a><a href="/c">C</a><a href="/d">D</a><a href="/e">E</a><a href="/f">F</a>)")
      .page("/a", a)
      .page("/b", "<title>B</title>")
      .page("/c", "<title>C</title>");
  RecordingObserver observer;
  CrawlOptions options;
  options.concurrency = 2;
  auto rows = run_crawl(site.url("/"), 4, options, {}, &observer);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(urls(*rows, site.base()), (std::vector<std::string>{"/", "/a", "/b", "/c"}));
  EXPECT_EQ(observer.queued, (std::vector<std::uint64_t>{1, 6, 11}));
}

}  // namespace
}  // namespace pellark
