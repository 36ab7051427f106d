// The core against the real renderer service and Chromium: rendering in a
// crawl with every extraction mode, a scripted login whose cookie opens a
// protected page in a later crawl, and PAC evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../support/http_fixture.hpp"
#include "../support/renderer_service.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/crawl_loop.hpp"
#include "lib/json.hpp"
#include "tools/browser_session.hpp"
#include "crawl/pac.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

test::RendererService& renderer() { return test::shared_renderer_service("127.0.4.10"); }

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += s + "\n";
  return out;
}

constexpr const char* kScriptedPage = R"(<!doctype html><html><head><title>Loading</title></head>
<body><div id="app"></div><img src="/logo.png"><a href="/second">next</a>
<script>
  document.title = 'Rendered catalogue';
  const list = document.getElementById('app');
  for (const [name, price] of [['Tea', '3.50'], ['Cake', '4.20']]) {
    const item = document.createElement('p');
    item.className = 'product';
    item.setAttribute('data-price', price);
    item.textContent = name;
    list.appendChild(item);
  }
  window.catalogueSize = 2;
  console.error('stock service unreachable');
  setTimeout(() => { undefinedFunction(); }, 0);
</script></body></html>)";

TEST(RendererService, CrawlShowsRenderedPagesWithExtractionsErrorsAndFindings) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.4.11");
  site.page("/", kScriptedPage)
      .page("/second", "<html lang='en'><title>Second</title><p class='product' data-price='1'>Plain</p></html>")
      .page("/logo.png", "png", "image/png");

  auto options = crawl_options_from_json(R"({
    "renderJavascript": true, "timeout": 60, "rendererUrl": ")" + renderer().render_url() + R"(",
    "customExtractions": [
      {"name": "products", "mode": "css", "expression": ".product"},
      {"name": "prices", "mode": "xpath", "expression": "//p[@class='product']/@data-price"},
      {"name": "heading", "mode": "regex", "expression": "<title>([^<]*)</title>"},
      {"name": "size", "mode": "javascript", "expression": "return window.catalogueSize ?? 'none';"}
    ]})");
  ASSERT_TRUE(options.ok()) << options.error();
  auto rows = run_crawl(site.url("/"), 10, *options);
  ASSERT_TRUE(rows.ok()) << rows.error();

  auto row_of = [&](const std::string& path) -> const CrawlRow& {
    for (const CrawlRow& row : *rows)
      if (row.url == site.url(path)) return row;
    ADD_FAILURE() << "no row for " << path;
    return rows->front();
  };
  const CrawlRow& home = row_of("/");
  EXPECT_EQ(home.title, "Rendered catalogue");
  EXPECT_EQ(home.customExtractions, (std::map<std::string, std::string>{{"heading", "Rendered catalogue"},
                                                                      {"prices", "3.50 | 4.20"},
                                                                      {"products", "Tea | Cake"},
                                                                      {"size", "2"}}));
  EXPECT_TRUE(contains(home.javascriptErrors, "stock service unreachable")) << joined(home.javascriptErrors);
  EXPECT_TRUE(contains(home.javascriptErrors, "undefinedFunction is not defined")) << joined(home.javascriptErrors);
  // The browser's findings come first, then the core's own checks.
  EXPECT_TRUE(contains(home.audit.accessibilityIssues, "Images must have alternative text (1 element)"))
      << joined(home.audit.accessibilityIssues);
  EXPECT_TRUE(contains(home.audit.accessibilityIssues, "1 images missing alt text"));

  const CrawlRow& second = row_of("/second");
  EXPECT_EQ(second.title, "Second");
  EXPECT_EQ(second.customExtractions.at("size"), "none");
  EXPECT_TRUE(second.javascriptErrors.empty()) << joined(second.javascriptErrors);
}

TEST(RendererService, ScriptedLoginCookieOpensAProtectedPageInALaterCrawl) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.4.12");
  site.page("/login", R"(<html lang="en"><title>Sign in</title>
      <form method="post" action="/session"><input id="user" name="user"><input id="pass" name="pass">
      <button id="go">Sign in</button></form></html>)")
      .on("/session",
          [](const httplib::Request& req, httplib::Response& res) {
            res.status = 302;
            if (req.body == "user=ada&pass=s3cret") {
              res.set_header("Set-Cookie", "sid=granted; Path=/; HttpOnly");
              res.set_header("Location", "/account");
            } else {
              res.set_header("Location", "/login");
            }
          })
      .on("/account", [](const httplib::Request& req, httplib::Response& res) {
        const bool in = req.get_header_value("Cookie").find("sid=granted") != std::string::npos;
        res.status = in ? 200 : 401;
        res.set_content(in ? "<title>Your account</title><h1>Welcome</h1>" : "<title>Denied</title>", "text/html");
      });

  const auto actions = parse_json(R"([
      {"type": "fill", "selector": "#user", "value": "ada"},
      {"type": "fill", "selector": "#pass", "value": "s3cret"},
      {"type": "click", "selector": "#go"},
      {"type": "waitFor", "selector": "h1"}])");
  ASSERT_TRUE(actions.ok());
  auto session = capture_browser_session(site.url("/login"), *actions, renderer().render_url());
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(session->finalUrl, site.url("/account"));
  EXPECT_EQ(session->cookieHeader, "sid=granted");
  EXPECT_EQ(session->cookieCount, 1u);
  EXPECT_TRUE(session->screenshotDataUrl.starts_with("data:image/png;base64,"));

  auto crawl = [&](const std::optional<std::string>& cookies) {
    CrawlOptions options;
    options.cookies = cookies;
    auto rows = run_crawl(site.url("/account"), 1, options);
    EXPECT_TRUE(rows.ok() && rows->size() == 1) << (rows.ok() ? "" : rows.error());
    return rows.ok() && !rows->empty() ? rows->front() : CrawlRow{};
  };
  EXPECT_EQ(crawl(std::nullopt).status, 401);
  const CrawlRow in = crawl(session->cookieHeader);
  EXPECT_EQ(in.status, 200);
  EXPECT_EQ(in.title, "Your account");
}

TEST(RendererService, EvaluatesPacScriptsAndAnswersHealth) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  auto pac = request_pac_resolution(renderer().render_url(), "http://intra.corp.test/",
                                    R"(function FindProxyForURL(url, host) {
                                         if (dnsDomainIs(host, ".corp.test") && shExpMatch(url, "http://*"))
                                           return "PROXY gate.corp.test:3128; SOCKS5 s.corp.test:1080; DIRECT";
                                         return "DIRECT";
                                       })");
  ASSERT_TRUE(pac.ok()) << pac.error();
  EXPECT_EQ(pac->proxies, (std::vector<std::string>{"http://gate.corp.test:3128", "socks5://s.corp.test:1080"}));
  EXPECT_TRUE(pac->allowsDirect);

  auto endless = request_pac_resolution(renderer().render_url(), "http://a.test/",
                                        "function FindProxyForURL() { while (true) {} }");
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), "PAC resolution failed: PAC script did not finish within 5 seconds");

  auto client = HttpClient::create({});
  ASSERT_TRUE(client.ok());
  EXPECT_TRUE(check_renderer_health(renderer().render_url(), true, *client).ok());
}

}  // namespace
}  // namespace pellark
