// Where a crawl's credentials and traffic go: its cookies, custom headers
// and form login's cookie reach only the crawled host, whatever road a
// request takes to another one; a PAC answer's proxies carry every request
// even when the answer adds DIRECT.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/renderer_secret.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/crawl_loop.hpp"
#include "crawl/inspection.hpp"
#include "crawl/pac.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;

// The crawled site A and another host B; both record every request.
struct TwoHosts {
  FixtureServer a{"127.0.181.1"};
  FixtureServer b{"127.0.181.2"};
};

struct Road {
  const char* name;
  std::uint64_t limit;
  std::function<void(TwoHosts&)> set_up;
  // The requests that show the road was taken: on A they carry the setting,
  // on B they carry none of it.
  std::vector<std::string> a_paths;
  std::vector<std::string> b_paths;
};

const std::vector<Road>& roads() {
  static const std::vector<Road> list = {
      {"a same-host page",
       10,
       [](TwoHosts& w) { w.a.page("/", R"(<a href="/page">p</a>)").page("/page", "p"); },
       {"/", "/page"},
       {}},
      {"a same-host redirect",
       10,
       [](TwoHosts& w) {
         w.a.page("/", R"(<a href="/moved">m</a>)").redirect("/moved", "/target").page("/target", "t");
       },
       {"/moved", "/target"},
       {}},
      // The crawl keeps to its host: the target elsewhere is not fetched.
      {"a cross-host redirect",
       10,
       [](TwoHosts& w) { w.a.page("/", R"(<a href="/away">a</a>)").redirect("/away", w.b.url("/landing")); },
       {"/away"},
       {}},
      {"a robots.txt redirected cross-host",
       10,
       [](TwoHosts& w) {
         w.a.page("/", "home").redirect("/robots.txt", w.b.url("/robots.txt"));
         w.b.page("/robots.txt", "User-agent: *\nDisallow:\n", "text/plain");
       },
       {"/robots.txt"},
       {"/robots.txt"}},
      // Sitemaps are read above 100 pages.
      {"a cross-host sitemap",
       101,
       [](TwoHosts& w) {
         w.a.page("/", "home")
             .page("/listed", "l")
             .page("/robots.txt", "Sitemap: " + w.b.url("/sitemap.xml"), "text/plain");
         w.b.page("/sitemap.xml", "<urlset><url><loc>" + w.a.url("/listed") + "</loc></url></urlset>",
                  "application/xml");
       },
       {"/robots.txt", "/listed"},
       {"/sitemap.xml"}},
  };
  return list;
}

struct Setting {
  const char* name;
  std::function<void(CrawlOptions&, TwoHosts&)> set;
  const char* secret;  // a text only this setting puts into requests
};

const std::vector<Setting>& settings() {
  static const std::vector<Setting> list = {
      {"cookies", [](CrawlOptions& o, TwoHosts&) { o.cookies = "sid=c00kie-secret"; }, "c00kie-secret"},
      {"custom header",
       [](CrawlOptions& o, TwoHosts&) {
         o.customHeaders = std::map<std::string, std::string>{{"X-Api-Key", "h3ader-secret"}};
       },
       "h3ader-secret"},
      {"form login's cookie",
       [](CrawlOptions& o, TwoHosts& w) {
         w.a.on("/login", [](const httplib::Request&, httplib::Response& res) {
           res.status = 302;
           res.set_header("Location", "/");
           res.set_header("Set-Cookie", "sid=l0gin-secret; Path=/");
         });
         o.loginUrl = w.a.url("/login");
         o.loginFields = std::map<std::string, std::string>{{"user", "ann"}};
       },
       "l0gin-secret"},
  };
  return list;
}

bool carries(const test::SeenRequest& request, std::string_view secret) {
  for (const auto& [name, value] : request.headers)
    if (value.find(secret) != std::string::npos) return true;
  return false;
}

TEST(CrawlScope, CookiesHeadersAndLoginCookiesReachOnlyTheCrawledHost) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  for (const Road& road : roads()) {
    for (const Setting& setting : settings()) {
      SCOPED_TRACE(std::string(road.name) + " × " + setting.name);
      TwoHosts world;
      road.set_up(world);
      CrawlOptions options;
      setting.set(options, world);
      auto rows = run_crawl(world.a.url("/"), road.limit, options);
      ASSERT_TRUE(rows.ok()) << rows.error();

      for (const std::string& path : road.a_paths) EXPECT_FALSE(world.a.requests(path).empty()) << "A " << path;
      for (const std::string& path : road.b_paths) EXPECT_FALSE(world.b.requests(path).empty()) << "B " << path;
      for (const auto& seen : world.a.requests()) {
        if (seen.path == "/login") continue;  // the login itself is sent before its cookie exists
        EXPECT_TRUE(carries(seen, setting.secret)) << "A " << seen.target;
      }
      for (const auto& seen : world.b.requests()) EXPECT_FALSE(carries(seen, setting.secret)) << "B " << seen.target;
    }
  }
}

// Another port of the crawled host is in the crawl's scope and gets the
// session's cookies (a browser sends them there too), but the custom
// headers go to the crawled origin only, also on a redirect to that port.
TEST(CrawlScope, AnotherPortOfTheHostGetsTheCookiesButNeverTheCustomHeaders) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.181.20"), other_port("127.0.181.20");
  site.page("/", R"(<a href=")" + other_port.url("/linked") + R"(">l</a><a href="/moved">m</a>)")
      .redirect("/moved", other_port.url("/redirected"));
  other_port.page("/linked", "l").page("/redirected", "r");
  CrawlOptions options;
  options.cookies = "sid=c00kie";
  options.customHeaders = std::map<std::string, std::string>{{"X-Api-Key", "h3ader"}};
  auto rows = run_crawl(site.url("/"), 10, options);
  ASSERT_TRUE(rows.ok()) << rows.error();
  for (const char* path : {"/linked", "/redirected"}) {
    ASSERT_EQ(other_port.requests(path).size(), 1u) << path;
    EXPECT_EQ(other_port.requests(path)[0].header("Cookie"), "sid=c00kie") << path;
    EXPECT_EQ(other_port.requests(path)[0].header_count("X-Api-Key"), 0u) << path;
  }
  for (const auto& seen : site.requests()) EXPECT_EQ(seen.header("X-Api-Key"), "h3ader") << seen.target;
}

TEST(CrawlScope, HeadersKeptToOneHostAreNeverFollowedElsewhere) {
  HttpClientOptions options;
  options.default_headers = {{"X-Api-Key", "k"}};
  options.credentials = CredentialScope::of(*Url::parse("http://127.0.181.1/"));
  options.max_redirects = 3;
  auto client = HttpClient::create(options);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error(), "Headers kept to one host cannot follow redirects");
}

TEST(CrawlScope, ALoginFormOnAnotherPortOfTheHostIsRefusedBeforeAnyRequest) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.181.5"), other_port("127.0.181.5");
  site.page("/", "home");
  other_port.page("/login", "login");
  CrawlOptions options;
  options.loginUrl = other_port.url("/login");
  options.loginFields = std::map<std::string, std::string>{{"user", "ann"}, {"password", "pa55"}};
  auto rows = run_crawl(site.url("/"), 10, options);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), FORM_LOGIN_PORT_TEXT);
  EXPECT_TRUE(site.requests().empty());
  EXPECT_TRUE(other_port.requests().empty());
}

TEST(CrawlScope, ARendererAddressWithCredentialsIsNeverEchoed) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer stranger("127.0.181.13");  // answers no challenge
  const std::string render_url = "http://ann:r3nderer-pw@127.0.181.13:" + std::to_string(stranger.port()) + "/render";
  for (const std::string& error :
       {capture_screenshot("https://shop.example/", render_url).error(),
        request_pac_resolution(render_url, "https://shop.example/", "function FindProxyForURL(){}").error()}) {
    EXPECT_NE(error.find("did not prove"), std::string::npos) << error;
    EXPECT_EQ(error.find("r3nderer-pw"), std::string::npos) << error;
  }
}

// A renderer stand-in whose PAC evaluation answers `answer`.
void resolve_pac_to(FixtureServer& renderer, const std::string& answer) {
  test::answer_renderer_challenge(renderer);
  renderer.page("/resolve-pac", R"({"result":")" + answer + R"("})", "application/json");
}

TEST(CrawlScope, APacAnswerOfProxiesAndDirectSendsEveryRequestThroughTheProxies) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.181.10");
  std::string links;
  for (int i = 0; i < 8; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
  site.page("/", links);
  for (int i = 0; i < 8; ++i) site.page("/p" + std::to_string(i), "page");
  test::ForwardProxy proxy("127.0.181.11", "pac");
  FixtureServer renderer("127.0.181.12");

  CrawlOptions options;
  options.pacScript = "function FindProxyForURL(url, host) { return 'see the renderer'; }";
  options.rendererUrl = renderer.url("/render");
  options.cookies = "sid=members";
  for (const std::string& answer : {"PROXY 127.0.181.11:" + std::to_string(proxy.port()) + "; DIRECT",
                                    "DIRECT; PROXY 127.0.181.11:" + std::to_string(proxy.port())}) {
    SCOPED_TRACE(answer);
    resolve_pac_to(renderer, answer);
    const std::size_t site_before = site.requests().size(), proxy_before = proxy.targets().size();
    auto rows = run_crawl(site.url("/"), 20, options);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->size(), 9u);
    // Every request the site saw came through the proxy: as many as the
    // proxy forwarded, robots.txt included.
    const std::size_t site_seen = site.requests().size() - site_before;
    EXPECT_EQ(proxy.targets().size() - proxy_before, site_seen);
    EXPECT_EQ(site_seen, 10u);
  }

  // DIRECT alone still crawls, directly.
  resolve_pac_to(renderer, "DIRECT");
  const std::size_t proxy_before = proxy.targets().size();
  auto rows = run_crawl(site.url("/"), 20, options);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->size(), 9u);
  EXPECT_EQ(proxy.targets().size(), proxy_before);
}

}  // namespace
}  // namespace pellark
