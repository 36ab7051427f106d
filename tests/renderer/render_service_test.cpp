// The core against the real renderer service and Chromium: rendering in a
// crawl with every extraction mode, a scripted login whose cookie opens a
// protected page in a later crawl, and PAC evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../support/connection_counter.hpp"
#include "../support/http_fixture.hpp"
#include "../support/renderer_service.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/crawl_loop.hpp"
#include "crawl/inspection.hpp"
#include "crawl/pac.hpp"
#include "lib/json.hpp"
#include "tools/browser_session.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

// All tests except the strict one reach the default renderer through this one call, so they share
// the same fixed loopback address.
test::RendererService& renderer() { return test::shared_renderer_service("127.0.4.10"); }

// Linear search, used because the tests only assert that a message is present, not where it sits
// in the list.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Builds the failure message for a missed expectation, so a miss prints every collected message,
// one per line.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += s + "\n";
  return out;
}

// The served title and the empty #app div differ from what the script builds, so "Rendered
// catalogue" and two .product paragraphs appear only if the script ran. console.error and the
// deferred call of an undefined function give two JavaScript errors. The img without alt gives the
// accessibility findings, and the link lets the crawl reach /second.
constexpr const char* SCRIPTED_PAGE = R"(<!doctype html><html><head><title>Loading</title></head>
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
  // Lets this process's own client fetch the fixture pages on loopback while the scope lasts.
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.4.11");
  // /second has no script, so window.catalogueSize is missing there. /logo.png gives the image a
  // real response.
  site.page("/", SCRIPTED_PAGE)
      .page("/second", "<html lang='en'><title>Second</title><p class='product' data-price='1'>Plain</p></html>")
      .page("/logo.png", "png", "image/png");

  // Each mode reads the rendered page. The regex heading matches "Rendered catalogue" rather than
  // "Loading", which shows it runs on the rendered HTML, not the served source.
  auto options = crawl_options_from_json(R"({
    "renderJavascript": true, "timeout": 60, "rendererUrl": ")" +
                                         renderer().render_url() + R"(",
    "customExtractions": [
      {"name": "products", "mode": "css", "expression": ".product"},
      {"name": "prices", "mode": "xpath", "expression": "//p[@class='product']/@data-price"},
      {"name": "heading", "mode": "regex", "expression": "<title>([^<]*)</title>"},
      {"name": "size", "mode": "javascript", "expression": "return window.catalogueSize ?? 'none';"}
    ]})");
  ASSERT_TRUE(options.ok()) << options.error();
  auto rows = run_crawl(site.url("/"), 10, *options);
  ASSERT_TRUE(rows.ok()) << rows.error();

  // Finds a row by URL because crawl order is not asserted. On a miss it records a failure and
  // still returns a row, so the remaining expectations run.
  auto row_of = [&](const std::string& path) -> const CrawlRow& {
    for (const CrawlRow& row : *rows)
      if (row.url == site.url(path)) return row;
    ADD_FAILURE() << "no row for " << path;
    return rows->front();
  };
  const CrawlRow& home = row_of("/");
  EXPECT_EQ(home.title, "Rendered catalogue");
  // Several matches are joined with " | " in document order. For example, the two data-price
  // attributes give "3.50 | 4.20", and size is the script's global 2 as a string.
  EXPECT_EQ(
      home.customExtractions,
      (std::map<std::string, std::string>{
          {"heading", "Rendered catalogue"}, {"prices", "3.50 | 4.20"}, {"products", "Tea | Cake"}, {"size", "2"}}));
  EXPECT_TRUE(contains(home.javascriptErrors, "stock service unreachable")) << joined(home.javascriptErrors);
  // This error comes from the timer callback, so the page was captured only after the timeout had
  // fired.
  EXPECT_TRUE(contains(home.javascriptErrors, "undefinedFunction is not defined")) << joined(home.javascriptErrors);
  // The browser's findings come first, then the core's own checks.
  EXPECT_TRUE(contains(home.audit.accessibilityIssues, "Images must have alternative text (1 element)"))
      << joined(home.audit.accessibilityIssues);
  // The core's own check counts the single img without alt.
  EXPECT_TRUE(contains(home.audit.accessibilityIssues, "1 images missing alt text"));

  const CrawlRow& second = row_of("/second");
  EXPECT_EQ(second.title, "Second");
  EXPECT_EQ(second.customExtractions.at("size"), "none");
  // Errors from the first page are not carried over to this one.
  EXPECT_TRUE(second.javascriptErrors.empty()) << joined(second.javascriptErrors);
}

TEST(RendererService, ScriptedLoginCookieOpensAProtectedPageInALaterCrawl) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.4.12");
  // The /session handler compares the urlencoded body exactly, so the field names, their order and
  // the filled values must all match.
  site.page("/login", R"(<html lang="en"><title>Sign in</title>
      <form method="post" action="/session"><input id="user" name="user"><input id="pass" name="pass">
      <button id="go">Sign in</button></form></html>)")
      .on("/session",
          [](const httplib::Request& req, httplib::Response& res) {
            // Both branches redirect. Only the exact credentials set the cookie and lead to
            // /account, so ending on /account proves the login worked.
            res.status = 302;
            if (req.body == "user=ada&pass=s3cret") {
              res.set_header("Set-Cookie", "sid=granted; Path=/; HttpOnly");
              res.set_header("Location", "/account");
            } else {
              res.set_header("Location", "/login");
            }
          })
      .on("/account", [](const httplib::Request& req, httplib::Response& res) {
        // Access depends on the cookie alone: 200 with an h1 when sid=granted is sent, 401
        // otherwise.
        const bool in = req.get_header_value("Cookie").find("sid=granted") != std::string::npos;
        res.status = in ? 200 : 401;
        res.set_content(in ? "<title>Your account</title><h1>Welcome</h1>" : "<title>Denied</title>", "text/html");
      });

  // Waiting for h1, which only the account page has, keeps the capture going until after the
  // redirect.
  const auto actions = parse_json(R"([
      {"type": "fill", "selector": "#user", "value": "ada"},
      {"type": "fill", "selector": "#pass", "value": "s3cret"},
      {"type": "click", "selector": "#go"},
      {"type": "waitFor", "selector": "h1"}])");
  ASSERT_TRUE(actions.ok());
  auto session = capture_browser_session(site.url("/login"), *actions, renderer().render_url());
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(session->finalUrl, site.url("/account"));
  // Only name=value is kept; the Path and HttpOnly attributes do not appear in the header.
  EXPECT_EQ(session->cookieHeader, "sid=granted");
  EXPECT_EQ(session->cookieCount, 1u);
  EXPECT_TRUE(session->screenshotDataUrl.starts_with("data:image/png;base64,"));

  // Crawls only /account, with a limit of 1. If the crawl fails it returns a default row, so the
  // status checks fail instead of reading an empty result.
  auto crawl = [&](const std::optional<std::string>& cookies) {
    CrawlOptions options;
    options.cookies = cookies;
    auto rows = run_crawl(site.url("/account"), 1, options);
    EXPECT_TRUE(rows.ok() && rows->size() == 1) << (rows.ok() ? "" : rows.error());
    return rows.ok() && !rows->empty() ? rows->front() : CrawlRow{};
  };
  // Without the cookie the page is refused, so the 200 below comes from the captured cookie alone.
  EXPECT_EQ(crawl(std::nullopt).status, 401);
  const CrawlRow in = crawl(session->cookieHeader);
  EXPECT_EQ(in.status, 200);
  EXPECT_EQ(in.title, "Your account");
}

TEST(RendererService, EvaluatesPacScriptsAndAnswersHealth) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  // The URL meets both conditions, a host under .corp.test and an http scheme, so the script
  // returns the three-entry list.
  auto pac = request_pac_resolution(renderer().render_url(), "http://intra.corp.test/",
                                    R"(function FindProxyForURL(url, host) {
                                         if (dnsDomainIs(host, ".corp.test") && shExpMatch(url, "http://*"))
                                           return "PROXY gate.corp.test:3128; SOCKS5 s.corp.test:1080; DIRECT";
                                         return "DIRECT";
                                       })");
  ASSERT_TRUE(pac.ok()) << pac.error();
  EXPECT_EQ(pac->proxies, (std::vector<std::string>{"http://gate.corp.test:3128", "socks5://s.corp.test:1080"}));
  EXPECT_TRUE(pac->allowsDirect);

  // The endless loop must be stopped by the renderer. The core adds its own prefix to the
  // renderer's timeout message.
  auto endless = request_pac_resolution(renderer().render_url(), "http://a.test/",
                                        "function FindProxyForURL() { while (true) {} }");
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), "PAC resolution failed: PAC script did not finish within 5 seconds");

  auto client = HttpClient::create({});
  ASSERT_TRUE(client.ok());
  EXPECT_TRUE(check_renderer_health(renderer().render_url(), true, *client).ok());
}

// The core's own client may reach loopback here (ALLOW_PRIVATE_OUTBOUND in
// this process), as if the site's name had resolved to a public address when
// the core checked it; the renderer runs with the check in force and only
// 127.0.4.21 counted public. Screenshots, rendered inspection, rendered
// crawls and session captures of pages that redirect, navigate by script,
// load private sub-resources or whose name now resolves to 127.0.0.1 reach
// nothing private.
TEST(RendererService, ScreenshotsInspectionsCrawlsAndSessionsReachNoPrivateAddress) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  test::RendererService strict(
      "127.0.4.20",
      {"ALLOW_PRIVATE_OUTBOUND",
       R"(PELLARK_TEST_OUTBOUND={"publicAddresses":["127.0.4.21"],"hosts":{"rebind.test":["127.0.0.1"]}})"});
  // Counts connections to a loopback listener. The last assertion requires zero, so any request
  // that reaches it fails the test, even if the caller saw an error.
  test::ConnectionCounter secret("127.0.0.1");
  const std::string private_url = "http://" + secret.authority() + "/secret";
  FixtureServer site("127.0.4.21");
  // /go redirects to the private URL. /script tries three routes: an image through a name that
  // resolves to loopback, a fetch, and a scripted navigation.
  site.page("/", "<html><title>Public</title><p>public content</p></html>")
      .redirect("/go", private_url)
      .page("/script",
            "<html><title>Public</title><img alt='' src='http://rebind.test:" + std::to_string(secret.port()) +
                "/a.png'><script>fetch('" + private_url + "').catch(() => {}); setTimeout(() => { location.href = '" +
                private_url + "'; }, 0);</script></html>");

  // The map makes the site public: a screenshot of it works.
  auto shot = capture_screenshot(site.url("/"), strict.render_url());
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_TRUE(shot->starts_with("data:image/png;base64,"));
  // One case is a server redirect into private space; the other is a name that resolves to
  // loopback.
  for (const std::string& url : {site.url("/go"), "http://rebind.test:" + std::to_string(secret.port()) + "/"}) {
    auto refused = capture_screenshot(url, strict.render_url());
    ASSERT_FALSE(refused.ok()) << url;
    // The renderer says why: where the page led was refused.
    EXPECT_TRUE(refused.error().starts_with("Renderer returned HTTP 502: Navigation failed: the page leads to "))
        << refused.error();
    EXPECT_TRUE(refused.error().ends_with(", a private, local or special-use address, which is not allowed"))
        << refused.error();
  }

  // Rendered inspection goes through the strict renderer instead of the shared one.
  InspectionOptions options;
  options.render_javascript = true;
  options.renderer_url = strict.render_url();
  auto inspected = inspect_page(site.url("/script"), options);
  // The blocked requests do not fail the inspection as a whole.
  ASSERT_TRUE(inspected.ok()) << inspected.error();
  EXPECT_EQ(inspected->renderedHtml.find("private"), std::string::npos);

  auto crawl_options = crawl_options_from_json(R"({"renderJavascript": true, "timeout": 60, "rendererUrl": ")" +
                                               strict.render_url() + R"("})");
  ASSERT_TRUE(crawl_options.ok()) << crawl_options.error();
  // The same page crawled with rendering yields exactly its own row. The blocked requests add no
  // rows and do not fail the crawl.
  auto rows = run_crawl(site.url("/script"), 1, *crawl_options);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);

  // Session capture: the login page redirects, or an action leads away.
  auto redirected = capture_browser_session(site.url("/go"), JsonValue::array(), strict.render_url());
  EXPECT_FALSE(redirected.ok());
  // A navigate action whose target is the private URL also fails the capture.
  auto navigate = parse_json(R"([{"type": "navigate", "url": ")" + private_url + R"("}])");
  ASSERT_TRUE(navigate.ok());
  EXPECT_FALSE(capture_browser_session(site.url("/"), *navigate, strict.render_url()).ok());

  EXPECT_EQ(secret.count(), 0) << "a private address was reached";
}

}  // namespace
}  // namespace pellark
