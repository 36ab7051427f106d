// A rendered crawl carries the crawl's session and goes out through its
// proxy, through the crawl command and a background job alike, against the
// real renderer service and Chromium: a members-only site whose pages show
// their members' text only to a signed-in browser (the text comes from a
// script's request), a second host the pages load an image and a script
// from, and a forward proxy; each records what reached it. Runs against a
// real keyring (a job keeps these settings in the Secret Service).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/renderer_service.hpp"
#include "../support/temp_db.hpp"
#include "crawl/renderer.hpp"
#include "jobs/crawl_jobs.hpp"
#include "store/crawl_store.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDb;

test::RendererService& renderer() {
  static test::RendererService service("127.0.81.4");
  return service;
}

constexpr const char* MEMBERS_TEXT = "Members area";

// The site's pages (the same for everyone) ask "/api/me" from the browser
// and show its answer; they load an image and a script from `other`.
std::string page_html(const test::FixtureServer& other) {
  return R"(<!doctype html><html lang="en"><head><title>Loading</title></head><body><h1>Loading</h1>
<img src=")" +
         other.url("/pixel.png") + R"(" alt=""><script src=")" + other.url("/tracker.js") + R"("></script>
<a href="/second">Second</a>
<script>
  fetch('/api/me').then((r) => r.text()).then((text) => {
    document.title = text;
    document.querySelector('h1').textContent = text;
  });
</script></body></html>)";
}

struct MembersWorld {
  test::FixtureServer site{"127.0.81.1"};
  test::FixtureServer other{"127.0.81.2"};
  test::ForwardProxy proxy{"127.0.81.3", "crawl"};

  MembersWorld() {
    site.page("/", page_html(other)).page("/second", page_html(other));
    site.on("/api/me", [](const httplib::Request& req, httplib::Response& res) {
      const bool member = req.get_header_value("Cookie").find("session=members-ok") != std::string::npos ||
                          req.get_header_value("X-Api-Key") == "k-members";
      res.set_content(member ? MEMBERS_TEXT : "Please sign in", "text/plain");
    });
    site.on("/login", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/");
      if (req.body == "user=ann") res.set_header("Set-Cookie", "session=members-ok; Path=/; HttpOnly");
    });
    other.page("/pixel.png", "", "image/png").page("/tracker.js", "window.tracked = 1;", "text/javascript");
  }

  // How many requests for `path` of the site the proxy passed on.
  std::size_t proxied(const std::string& path) const {
    std::size_t n = 0;
    for (const std::string& target : proxy.targets()) n += target == "GET " + site.url(path);
    return n;
  }
};

struct SessionCase {
  const char* name;
  std::function<void(CrawlOptions&, const MembersWorld&)> set;
  bool proxied = false;
};

const std::vector<SessionCase>& session_cases() {
  static const std::vector<SessionCase> cases = {
      {"cookies", [](CrawlOptions& o, const MembersWorld&) { o.cookies = "session=members-ok"; }},
      {"form login",
       [](CrawlOptions& o, const MembersWorld& w) {
         o.loginUrl = w.site.url("/login");
         o.loginFields = std::map<std::string, std::string>{{"user", "ann"}};
       }},
      {"custom header",
       [](CrawlOptions& o, const MembersWorld&) {
         o.customHeaders = std::map<std::string, std::string>{{"X-Api-Key", "k-members"}};
       }},
      {"proxy list",
       [](CrawlOptions& o, const MembersWorld& w) {
         o.cookies = "session=members-ok";
         o.proxyUrl = w.proxy.url();
       },
       true},
      {"PAC",
       [](CrawlOptions& o, const MembersWorld& w) {
         o.cookies = "session=members-ok";
         o.pacScript =
             "function FindProxyForURL(url, host) { return 'PROXY 127.0.81.3:" + std::to_string(w.proxy.port()) +
             "'; }";
       },
       true},
  };
  return cases;
}

CrawlOptions rendered_options() {
  CrawlOptions options;
  options.renderJavascript = true;
  options.timeout = 30;
  options.rendererUrl = renderer().render_url();
  return options;
}

TEST(RenderedSession, EveryRenderedPageIsTheMembersPageThroughTheCrawlsProxyAndOtherHostsGetNoSecret) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  for (const SessionCase& c : session_cases()) {
    for (const bool as_job : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (as_job ? " × job" : " × crawl_site"));
      MembersWorld world;
      CrawlOptions options = rendered_options();
      c.set(options, world);
      TempDb db;
      CrawlJobs jobs(db.path());

      std::vector<CrawlRow> rows;
      if (as_job) {
        auto id = start_crawl_job(jobs, "p", world.site.url("/"), 5, options);
        ASSERT_TRUE(id.ok()) << id.error();
        ASSERT_TRUE(jobs.wait_idle(120s));
        const CrawlJobStatus status = get_crawl_job(jobs, "p").value().value();
        ASSERT_EQ(status.state, "completed") << status.error.value_or("");
        ASSERT_TRUE(status.crawlId.has_value());
        auto stored = load_crawl_rows(db.db(), *status.crawlId);
        ASSERT_TRUE(stored.ok()) << stored.error();
        rows = std::move(stored).value();
      } else {
        auto crawled = crawl_site(jobs, world.site.url("/"), 5, options, std::nullopt);
        ASSERT_TRUE(crawled.ok()) << crawled.error();
        rows = std::move(crawled).value();
      }

      ASSERT_EQ(rows.size(), 2u);
      for (const CrawlRow& row : rows) {
        EXPECT_EQ(row.title, MEMBERS_TEXT) << row.url;
        EXPECT_EQ(row.h1, MEMBERS_TEXT) << row.url;
      }
      // Only a browser asks for /api/me: both pages were rendered.
      EXPECT_EQ(world.site.requests("/api/me").size(), 2u);
      if (c.proxied) {
        // The core's fetches and the browser's loads of each page, and the
        // browser's requests of the pages' own, all went through the proxy.
        EXPECT_EQ(world.proxied("/api/me"), 2u);
        EXPECT_EQ(world.proxied("/"), world.site.requests("/").size());
        EXPECT_EQ(world.proxied("/second"), world.site.requests("/second").size());
        EXPECT_EQ(world.site.requests("/").size(), 2u);
      } else {
        EXPECT_TRUE(world.proxy.targets().empty());
      }
      // The other host served the image and the script, with no secret.
      EXPECT_FALSE(world.other.requests("/pixel.png").empty());
      EXPECT_FALSE(world.other.requests("/tracker.js").empty());
      for (const auto& seen : world.other.requests()) {
        EXPECT_EQ(seen.header_count("Cookie"), 0u) << seen.path << ": " << seen.header("Cookie");
        EXPECT_EQ(seen.header_count("X-Api-Key"), 0u) << seen.path;
      }
    }
  }
}

// The renderer cannot go through SOCKS proxies: a rendered crawl with one
// refuses to start, before any request, rather than render around it.
TEST(RenderedSession, ASocksProxyStopsARenderedCrawlBeforeAnyRequest) {
  test::ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  MembersWorld world;
  test::Socks5Proxy socks("127.0.81.5");
  CrawlOptions options = rendered_options();
  options.proxyUrl = socks.url("socks5h");
  const std::string refusal = RENDERING_SOCKS_TEXT;
  TempDb db;
  CrawlJobs jobs(db.path());
  auto crawled = crawl_site(jobs, world.site.url("/"), 5, options, std::nullopt);
  ASSERT_FALSE(crawled.ok());
  EXPECT_EQ(crawled.error(), refusal);

  auto id = start_crawl_job(jobs, "p", world.site.url("/"), 5, options);
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(jobs.wait_idle(30s));
  const CrawlJobStatus status = get_crawl_job(jobs, "p").value().value();
  EXPECT_EQ(status.state, "failed");
  EXPECT_EQ(status.error.value_or(""), refusal);
  EXPECT_TRUE(world.site.requests().empty());
  EXPECT_TRUE(socks.targets().empty());

  // A JavaScript extraction needs the renderer too; without either, the
  // same proxy crawls.
  options.renderJavascript = false;
  options.customExtractions = std::vector<CrawlExtractionRule>{{"size", "javascript", "return 1;"}};
  auto extracting = crawl_site(jobs, world.site.url("/"), 5, options, std::nullopt);
  ASSERT_FALSE(extracting.ok());
  EXPECT_EQ(extracting.error(), EXTRACTION_SOCKS_TEXT);
  EXPECT_TRUE(world.site.requests().empty());
  options.customExtractions.reset();
  auto plain = crawl_site(jobs, world.site.url("/"), 5, options, std::nullopt);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_FALSE(socks.targets().empty());
}

}  // namespace
}  // namespace pellark
