/*
 * Tests turning crawl options JSON into CrawlSettings through build_crawl_settings, and the full
 * set-up through prepare_crawl, which also checks regexes, selectors, headers and proxies and
 * contacts the renderer. The helpers parse the JSON first and pass a resolver that reports every
 * host as public, so URL checks run without real lookups. Fixture servers on separate loopback
 * addresses answer the renderer's health, PAC and render paths and record each request, so tests
 * can count which calls set-up made. Results carry either a value or an error message, and the
 * tests compare those messages exactly.
 */
#include "crawl/crawl_settings.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/public_resolver.hpp"
#include "../support/renderer_secret.hpp"
#include "crawl/client_pool.hpp"
#include "crawl/renderer.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

// Every host is public: nothing here resolves a real name or reaches a site.
using testing_support::public_resolver;

// A JSON parse failure marks the test failed but still returns no options, so the caller goes on
// with defaults instead of dereferencing a failed result.
std::optional<CrawlOptions> options_of(const std::string& json) {
  auto options = crawl_options_from_json(json);
  EXPECT_TRUE(options.ok()) << json << ": " << options.error();
  return options.ok() ? *options : std::nullopt;
}

// The start URL carries a query and a fragment so that cases can show both being dropped; the
// limit argument comes back unchanged as page_limit (5 in BoundsAndConversions).
Result<CrawlSettings> settings_of(const std::string& json, std::uint64_t limit = 0,
                                  std::string_view start = "https://shop.example/a?b=1#f") {
  return build_crawl_settings(start, limit, options_of(json), public_resolver);
}

// Expected regex messages are built from the compiler's own error text, so the tests never copy
// the regex engine's wording.
std::string regex_error(std::string_view pattern) { return compile_user_regex(pattern).error(); }

// With no options, the fragment "#f" is dropped from the start URL and every field takes its
// default; a limit of 0 gives the large page_limit checked at the end.
TEST(CrawlSettings, NullOptionsGiveEveryDefault) {
  auto s = build_crawl_settings("https://shop.example/a#f", 0, std::nullopt, public_resolver);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->start_url.href(), "https://shop.example/a");
  EXPECT_EQ(s->crawl_host, "shop.example");
  EXPECT_EQ(s->user_agent, "Pellark/0.1");
  EXPECT_EQ(s->timeout_secs, 20u);
  EXPECT_EQ(s->concurrency, 4u);
  EXPECT_TRUE(s->respect_robots);
  // UINT64_MAX marks no bound on depth, and likewise on links per page.
  EXPECT_EQ(s->max_depth, UINT64_MAX);
  EXPECT_EQ(s->max_redirects, 10u);
  EXPECT_EQ(s->max_page_bytes, std::nullopt);
  EXPECT_EQ(s->max_links_per_page, UINT64_MAX);
  EXPECT_FALSE(s->render_javascript);
  EXPECT_FALSE(s->language_tool);
  EXPECT_FALSE(s->extraction_script);
  EXPECT_EQ(s->renderer_url, "http://127.0.0.1:18081/render");
  EXPECT_TRUE(s->default_headers.empty());
  EXPECT_EQ(s->page_limit, 4611686018427387903u);
}

// Every case is built with limit 5, and page_limit must stay 5 whatever the options say.
TEST(CrawlSettings, BoundsAndConversions) {
  struct Case {
    std::string options;
    std::function<void(const CrawlSettings&)> check;
  };
  const std::vector<Case> cases = {
      {R"({"timeout":1,"concurrency":1,"maxRedirects":0})",
       [](auto& s) {
         EXPECT_EQ(s.timeout_secs, 1u);
         EXPECT_EQ(s.concurrency, 1u);
         EXPECT_EQ(s.max_redirects, 0u);
       }},
      {R"({"timeout":120,"concurrency":32,"maxRedirects":50,"maxDepth":0})",
       [](auto& s) {
         EXPECT_EQ(s.timeout_secs, 120u);
         EXPECT_EQ(s.concurrency, 32u);
         EXPECT_EQ(s.max_redirects, 50u);
         EXPECT_EQ(s.max_depth, 0u);
       }},
      {R"({"maxPageSizeKb":0,"maxLinksPerPage":0})",
       [](auto& s) {
         // Zero for page size or link count means no bound: no byte cap, and a link bound of
         // UINT64_MAX.
         EXPECT_EQ(s.max_page_bytes, std::nullopt);
         EXPECT_EQ(s.max_links_per_page, UINT64_MAX);
       }},
      {R"({"maxPageSizeKb":1,"maxLinksPerPage":7})",
       [](auto& s) {
         // Page size is given in kilobytes and stored in bytes: 1 becomes 1 × 1024 = 1024.
         EXPECT_EQ(s.max_page_bytes, 1024u);
         EXPECT_EQ(s.max_links_per_page, 7u);
       }},
      {R"({"maxPageSizeKb":18014398509481983})",
       [](auto& s) { EXPECT_EQ(s.max_page_bytes, 18014398509481983u * 1024); }},
      {R"({"maxPageSizeKb":18014398509481984})", [](auto& s) { EXPECT_EQ(s.max_page_bytes, UINT64_MAX); }},
      {R"({"userAgent":"   "})", [](auto& s) { EXPECT_EQ(s.user_agent, "Pellark/0.1"); }},
      {R"({"userAgent":" Bot "})", [](auto& s) { EXPECT_EQ(s.user_agent, " Bot "); }},
      {R"({"includeRegex":"  ","excludeRegex":"","rewritePattern":" "})",
       [](auto& s) {
         // Blank or empty pattern strings count as absent, not as patterns that match everything.
         EXPECT_FALSE(s.include_regex);
         EXPECT_FALSE(s.exclude_regex);
         EXPECT_TRUE(s.rewrite_rules.empty());
       }},
      {R"({"rendererUrl":"","languageToolEnabled":false,"languageToolUrl":"ftp://x/"})",
       [](auto& s) {
         // An empty renderer URL is kept as empty, and the LanguageTool URL is not checked while
         // the tool is off, so even an ftp URL passes.
         EXPECT_EQ(s.renderer_url, "");
         EXPECT_FALSE(s.language_tool);
       }},
      {R"({"languageToolEnabled":true,"languageToolUrl":"http://lt.example/v2/check","languageToolLanguage":" "})",
       [](auto& s) {
         ASSERT_TRUE(s.language_tool);
         EXPECT_EQ(s.language_tool->endpoint, "http://lt.example/v2/check");
         // A blank language becomes "auto", and an unset character limit becomes 20000.
         EXPECT_EQ(s.language_tool->language, "auto");
         EXPECT_EQ(s.language_tool->max_chars, 20000u);
       }},
      {R"({"removeQuery":true,"rewriteRules":[" /a$ => /b => c "]})",
       [](auto& s) {
         ASSERT_EQ(s.rewrite_rules.size(), 1u);
         // The rule is trimmed and split at its first " => " only, so the replacement keeps the
         // later arrow. Worked through: /a?b=1#f loses its query to /a, "/a$" matches, and the
         // replacement "/b => c" is percent-encoded as /b%20=%3E%20c.
         EXPECT_EQ(s.rewrite_rules[0].regex->pattern(), "/a$");
         EXPECT_EQ(s.rewrite_rules[0].replacement, "/b => c");
         EXPECT_EQ(s.start_url.href(), "https://shop.example/b%20=%3E%20c");  // query removed, rule applied
       }},
      {R"({"customHeaders":{"X-One":"1","cookie":"given=1"},"cookies":" sid=2 "})",
       [](auto& s) {
         // Custom header names are lowercased and keep their order. A non-blank cookies option
         // replaces the value of the cookie header in that header's own slot and keeps its spaces.
         ASSERT_EQ(s.default_headers.size(), 2u);
         EXPECT_EQ(s.default_headers[0].name, "x-one");
         EXPECT_EQ(s.default_headers[1].name, "cookie");
         EXPECT_EQ(s.default_headers[1].value, " sid=2 ");
       }},
      {R"({"customHeaders":{"Cookie":"given=1","X-Utf8":"caf\u00e9\tok"},"cookies":"  "})",
       [](auto& s) {
         ASSERT_EQ(s.default_headers.size(), 2u);
         // Blank cookies leave the custom Cookie value alone. The JSON escape for é is stored as
         // its UTF-8 bytes, and a tab is allowed in a header value.
         EXPECT_EQ(s.default_headers[0].value, "given=1");
         EXPECT_EQ(s.default_headers[1].value, "caf\xc3\xa9\tok");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    auto s = settings_of(c.options, 5);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->page_limit, 5u);
    c.check(*s);
  }
  // The grammar limit's bounds are inclusive: 1000, 1001 and 50000 are all kept exactly.
  for (int given : {1000, 1001, 50000}) {
    auto s =
        settings_of(R"({"languageToolEnabled":true,"languageToolUrl":"https://lt.example/","languageToolMaxChars":)" +
                    std::to_string(given) + "}");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->language_tool->max_chars, static_cast<std::uint64_t>(given));
  }
}

// A number outside its setting's range ends the set-up naming the setting;
// nothing is changed silently.
TEST(CrawlSettings, NumbersOutOfRangeAreRefused) {
  // This prefix turns LanguageTool on so that its character limit is checked at all; the trailing
  // comma lets each case append one field and the closing brace.
  const std::string lt = R"("languageToolEnabled":true,"languageToolUrl":"https://lt.example/",)";
  struct Case {
    std::string options;
    const char* error;
  } cases[] = {
      {R"({"timeout":0})", "Request timeout must be a whole number from 1 to 120"},
      {R"({"timeout":500})", "Request timeout must be a whole number from 1 to 120"},
      {R"({"concurrency":0})", "Concurrency must be a whole number from 1 to 32"},
      {R"({"concurrency":33})", "Concurrency must be a whole number from 1 to 32"},
      {R"({"maxRedirects":80})", "Maximum redirects must be a whole number from 0 to 50"},
      {"{" + lt + R"("languageToolMaxChars":10})",
       "Grammar characters per page must be a whole number from 1000 to 50000"},
      {"{" + lt + R"("languageToolMaxChars":60000})",
       "Grammar characters per page must be a whole number from 1000 to 50000"},
  };
  // Each row must fail with exactly the message given; no value is clamped into range.
  for (const Case& c : cases) {
    auto s = settings_of(c.options);
    ASSERT_FALSE(s.ok()) << c.options;
    EXPECT_EQ(s.error(), c.error) << c.options;
  }
}

// One table for every set-up message and the order of the checks: the
// options of each row are bad in several places, and only the first fault in
// set-up order may be reported.
TEST(CrawlSetup, ReportsTheFirstFaultInSetUpOrder) {
  // Four servers whose answers differ: a healthy renderer with a DIRECT PAC result, a renderer
  // whose health check returns 503, and two whose PAC resolution fails with 500 or returns an
  // unsupported directive.
  FixtureServer renderer("127.0.0.201"), sick("127.0.0.202"), pac_fail("127.0.0.203"), pac_bad("127.0.0.204");
  for (FixtureServer* s : {&renderer, &sick, &pac_fail, &pac_bad}) test::answer_renderer_challenge(*s);
  renderer.page("/health", "ok", "text/plain");
  renderer.page("/resolve-pac", R"({"result":"DIRECT"})", "application/json");
  sick.page("/health", "down", "text/plain", 503);
  pac_fail.page("/resolve-pac", "boom", "text/plain", 500);
  pac_bad.page("/resolve-pac", R"({"result":"SOCKS4 a:1080; PROXY b:1"})", "application/json");
  const std::string sick_url = sick.url("/render");
  const std::string pac = R"("pacScript":"function FindProxyForURL(){return 'DIRECT';}")";
  // 100001 characters, one more than the PAC script may hold.
  const std::string big_pac = "\"pacScript\":\"" + std::string(100001, 'x') + "\"";

  struct Case {
    std::string start;
    std::string options;
    std::string message;
  };
  // In each row the expected message is the earlier fault. For example, the first row's start URL
  // has no scheme, so its broken include regex is never reported.
  const std::vector<Case> cases = {
      {"shop.example/", R"({"includeRegex":"("})", "Enter a valid absolute URL"},
      {"file:///etc/passwd", R"({"includeRegex":"("})", "Only HTTP(S) URLs are allowed"},
      {"https://u:p@shop.example/", "null", "URLs with embedded credentials are not allowed"},
      {"", R"({"stripParameterRegex":"(","rewritePattern":"("})", "Invalid parameter regex: " + regex_error("(")},
      {"", R"({"rewritePattern":"(","rewriteRules":["nope"]})", "Invalid rewrite regex: " + regex_error("(")},
      {"", R"({"rewriteRules":["nope","( => x"]})", "Invalid rewrite rule (expected regex => replacement): nope"},
      {"", R"({"rewriteRules":[""]})", "Invalid rewrite rule (expected regex => replacement): "},
      {"", R"({"rewriteRules":[" ( => x"]})", "Invalid rewrite regex: " + regex_error("(")},
      {"", R"({"rewritePattern":"^.*$","rewriteReplacement":"no url","includeRegex":"("})",
       "URL rewrite produced an invalid absolute URL"},
      {"", R"({"includeRegex":"(","excludeRegex":"["})", "Invalid include regex: " + regex_error("(")},
      {"", R"({"excludeRegex":"[","customExtractions":[{"name":"","mode":"css","expression":"h1"}]})",
       "Invalid exclude regex: " + regex_error("[")},
      {"", R"({"customExtractions":[{"name":" ","mode":"css","expression":"h1"}],"contentAreaSelector":"[["})",
       "Custom extraction names and expressions cannot be empty"},
      {"", R"({"contentAreaSelector":"[[","excludeContentSelectors":["p["]})", "Invalid content area selector: [["},
      {"", R"({"excludeContentSelectors":[" ","p[ "],"languageToolEnabled":true})",
       "Invalid content exclusion selector: p[ "},
      {"", R"({"languageToolEnabled":true,"languageToolUrl":" ","customHeaders":{"a b":"1"}})",
       "Enter a LanguageTool-compatible check endpoint"},
      {"", R"({"languageToolEnabled":true,"languageToolUrl":"not a url"})",
       "LanguageTool URL must be an absolute HTTP(S) URL"},
      {"", R"({"languageToolEnabled":true,"languageToolUrl":"ftp://lt.example/"})",
       "LanguageTool URL must use HTTP or HTTPS"},
      {"", R"({"customHeaders":{"a b":"1"},"cookies":"a\nb"})", "Invalid header name: invalid HTTP header name"},
      {"", R"({"customHeaders":{"x-a":"1\r\nx-b: 2"}})", "Invalid header value: failed to parse header value"},
      {"", R"({"customHeaders":{"x-a":"\u0001"}})", "Invalid header value: failed to parse header value"},
      {"", R"({"cookies":"a=1\nb=2","proxyUrl":"socks4://p:1"})",
       "Invalid cookie header: failed to parse header value"},
      {"", R"({"proxyUrl":"socks4://p:1"})", "Unsupported proxy scheme: socks4"},
      {"", R"({"proxyUrl":"not a proxy"})", "Invalid proxy URL: not a proxy"},
      {"", R"({"proxyUrl":"http://127.0.0.9:1",)" + pac + R"(,"rendererUrl":")" + renderer.url("/render") + "\"}",
       "Use either a PAC script or a manual proxy pool, not both"},
      {"", "{" + big_pac + R"(,"rendererUrl":")" + renderer.url("/render") + "\"}",
       "PAC script must contain 1–100,000 characters"},
      {"", "{" + pac + R"(,"rendererUrl":")" + pac_fail.url("/render") + "\"}", "PAC resolution failed: boom"},
      {"", "{" + pac + R"(,"rendererUrl":")" + pac_bad.url("/render") + "\"}", "Unsupported PAC directive: SOCKS4"},
      {"", R"({"userAgent":"Bot\r\nX-Evil: 1","loginUrl":"nope"})", "Invalid user agent"},
      {"", R"({"loginUrl":"nope","renderJavascript":true,"rendererUrl":")" + sick_url + "\"}",
       "Enter a valid absolute login URL"},
      {"", R"({"loginUrl":"https://www.shop.example/login","loginFields":{"u":"me"}})",
       "Form authentication URL must use the crawled hostname"},
      {"",
       R"({"loginUrl":"https://shop.example/login","cookies":"  ","renderJavascript":true,"rendererUrl":")" + sick_url +
           "\"}",
       "Add form login fields or capture a browser cookie session"},
      {"", R"({"renderJavascript":true,"rendererUrl":")" + sick_url + R"(","customRobotsRules":["Nope"]})",
       std::string(RENDERER_UNAVAILABLE_TEXT) + " Renderer returned HTTP 503: down"},
      {"", R"({"customRobotsRules":["Allow: /x","Nope"]})",
       "Invalid custom robots rule (expected Allow: or Disallow:): Nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // An empty start in a row means a valid default, so only that row's options can fail.
    const std::string start = c.start.empty() ? "https://shop.example/" : c.start;
    // Unlike settings_of, prepare_crawl runs the whole set-up, including the renderer health check
    // and PAC resolution.
    auto setup = prepare_crawl(start, 0, options_of(c.options), public_resolver);
    ASSERT_FALSE(setup.ok());
    EXPECT_EQ(setup.error(), c.message);
  }
  // The refused PAC script with a manual list never reached the renderer,
  // and an oversized one was refused before any request.
  EXPECT_TRUE(renderer.requests("/resolve-pac").empty());
  // A sick renderer was asked only by the rendering crawl whose earlier
  // steps all passed.
  EXPECT_EQ(sick.requests("/health").size(), 1u);
}

TEST(CrawlSetup, PacResultsBecomeTheClientPool) {
  FixtureServer renderer("127.0.0.205");
  test::answer_renderer_challenge(renderer);
  std::string answer;
  // The handler reads answer by reference, so each case can change the PAC result without starting
  // a new server.
  renderer.on("/resolve-pac",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "application/json"); });
  struct Case {
    std::string result;
    std::size_t clients;
  };
  // DIRECT after proxies is a fallback the crawl does not take: no direct
  // client joins them.
  for (const Case& c : std::vector<Case>{{"PROXY a:8080; SOCKS b:1080; DIRECT", 2},
                                         {"DIRECT", 1},
                                         {"PROXY a:8080; PROXY a:8080", 1},
                                         {"HTTPS a:443; SOCKS5H b:1080", 2}}) {
    SCOPED_TRACE(c.result);
    answer = R"({"result":")" + c.result + "\"}";
    // A proxy URL made only of white space counts as no manual proxy, so the PAC script is
    // allowed. Although the renderer URL ends in /render/render, the PAC request is still recorded
    // at /resolve-pac.
    const std::string options = R"({"proxyUrl":"\n  \r\n","pacScript":"function FindProxyForURL(){}","rendererUrl":")" +
                                renderer.url("/render/render") + "\"}";
    auto setup = prepare_crawl("https://shop.example/x?y=1", 0, options_of(options), public_resolver);
    ASSERT_TRUE(setup.ok()) << setup.error();
    // Proxies that repeat in the PAC result collapse into one client, and DIRECT alone gives one
    // client.
    EXPECT_EQ(setup->pool.size(), c.clients);
  }
  auto seen = renderer.requests("/resolve-pac");
  ASSERT_EQ(seen.size(), 4u);
  // The PAC request sends the script and the start URL with its query kept.
  EXPECT_EQ(seen[0].body, R"({"script":"function FindProxyForURL(){}","url":"https://shop.example/x?y=1"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

// The renderer is reached directly, never through the crawl's proxies; the
// render request names the fetching client's proxy and the crawl's cookies
// for the browser to use.
TEST(CrawlSetup, RendererCallsBypassTheCrawlProxies) {
  FixtureServer renderer("127.0.0.206");
  test::answer_renderer_challenge(renderer);
  // The forward proxy records every target it is asked for, so the final check can show that the
  // renderer traffic never went through it.
  test::ForwardProxy proxy("127.0.0.207", "P");
  renderer.page("/health", "ok", "text/plain");
  renderer.page("/render", R"({"html":"<p>hi</p>","finalUrl":"https://shop.example/","status":200})",
                "application/json");
  const std::string options = R"({"proxyUrl":")" + proxy.url() + R"(","renderJavascript":true,"rendererUrl":")" +
                              renderer.url("/render") +
                              R"(","userAgent":"  ","timeout":7,"customHeaders":{"X-A":"1"},"cookies":"sid=1"})";
  auto setup = prepare_crawl("https://shop.example/", 0, options_of(options), public_resolver);
  ASSERT_TRUE(setup.ok()) << setup.error();
  // Because renderJavascript is on, set-up checks the renderer's health exactly once.
  EXPECT_EQ(renderer.requests("/health").size(), 1u);

  auto page = Url::parse("https://shop.example/p");
  // The render goes through the pool's first client, which is why the body names the configured
  // proxy.
  auto output = render_page(setup->renderer, setup->settings, *page, &setup->pool.client(0));
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->html, "<p>hi</p>");
  auto seen = renderer.requests("/render");
  ASSERT_EQ(seen.size(), 1u);
  // The option as given (blank) goes to the renderer; the client's own
  // User-Agent is the default.
  EXPECT_EQ(seen[0].body,
            R"({"url":"https://shop.example/p","startUrl":"https://shop.example/","userAgent":"  ","timeout":7,)"
            R"("headers":{"X-A":"1"},"extractionScript":null,)"
            R"("cookies":[{"name":"sid","value":"1","path":"/","secure":true}],)"
            R"("proxy":{"scheme":"http","host":")" +
                proxy.host() + R"(","port":)" + std::to_string(proxy.port()) + R"(,"username":null,"password":null}})");
  EXPECT_EQ(seen[0].header("User-Agent"), "Pellark/0.1");
  // The site's headers are the site's: the renderer gets them in the body.
  EXPECT_EQ(seen[0].header_count("x-a"), 0u);
  EXPECT_EQ(seen[0].header_count("Cookie"), 0u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + test::renderer_test_secret());
  EXPECT_EQ(seen[0].header_count("X-Pellark-Priority"), 0u);  // a crawl's render waits its turn
  EXPECT_TRUE(proxy.targets().empty());

  // A failing renderer leaves the page as fetched, and says why.
  FixtureServer broken("127.0.0.208");
  test::answer_renderer_challenge(broken);
  broken.page("/render", "proxy refused the connection", "text/plain", 502);
  // The copied settings differ only in the renderer URL, and no client is passed. The error
  // carries the renderer's status and its response text.
  auto settings = setup->settings;
  settings.renderer_url = broken.url("/render");
  auto failed = render_page(setup->renderer, settings, *page);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Renderer returned HTTP 502: proxy refused the connection");
}

}  // namespace
}  // namespace pellark
