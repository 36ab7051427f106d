/*
 * Tests PAC handling at two levels. parse_pac_result turns a PAC result string into proxy URLs, a
 * direct flag and the trimmed raw text. request_pac_resolution posts a script and a test URL to a
 * renderer and parses its JSON answer. Each fixture server listens on its own loopback address and
 * answers the renderer challenge before any resolution. public_resolver is passed wherever the
 * renderer address must be looked up.
 */
#include "crawl/pac.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/public_resolver.hpp"
#include "../support/renderer_secret.hpp"
#include "records/service_replies.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

using testing_support::public_resolver;

TEST(PacResult, ReadsDirectivesInOrderWithoutDuplicates) {
  struct Case {
    std::string text;
    std::vector<std::string> proxies;
    bool direct;
    std::string raw;
  };
  const std::vector<Case> cases = {
      {"PROXY a:8080; DIRECT", {"http://a:8080"}, true, "PROXY a:8080; DIRECT"},
      {" proxy a:8080 ;;HTTP a:8080; ", {"http://a:8080"}, false, "proxy a:8080 ;;HTTP a:8080;"},
      {"PROXY A:8080; PROXY a:8080", {"http://A:8080", "http://a:8080"}, false, "PROXY A:8080; PROXY a:8080"},
      {"HTTPS h:443;SOCKS s:1080;SOCKS5 t:1;socks5h u:2",
       {"https://h:443", "socks5://s:1080", "socks5://t:1", "socks5h://u:2"},
       false,
       "HTTPS h:443;SOCKS s:1080;SOCKS5 t:1;socks5h u:2"},
      {"DIRECT", {}, true, "DIRECT"},
      {"direct whatever follows", {}, true, "direct whatever follows"},
      // The crawl reads each as a proxy entry: the password as it stands.
      {"PROXY ann:p/w#?@p:1", {"http://ann:p/w#?@p:1"}, false, "PROXY ann:p/w#?@p:1"},
  };
  for (const auto& c : cases) {
    auto r = parse_pac_result(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->proxies, c.proxies) << c.text;
    EXPECT_EQ(r->allowsDirect, c.direct) << c.text;
    EXPECT_EQ(r->raw, c.raw) << c.text;
  }
}

// The first bad directive decides the error, even when a later one is also bad. Directive names
// are echoed upper-cased, and anything before an "@" in an echoed endpoint is shown as "***".
TEST(PacResult, RefusesTheFirstBadDirective) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PROXY", "PAC directive requires an endpoint: PROXY"},
      {"PROXY a", "Invalid PAC proxy endpoint: a"},
      {"PROXY a:1 b:2", "Invalid PAC proxy endpoint: a:1"},
      {"SOCKS4 a:1080", "Unsupported PAC directive: SOCKS4"},
      {"bogus", "PAC directive requires an endpoint: bogus"},
      {"PROXY a:1; quic x:1; PROXY", "Unsupported PAC directive: QUIC"},
      {"PROXY a:b:c:[", "Invalid PAC proxy endpoint: a:b:c:["},
      // An echoed endpoint never shows the proxy's user name and password.
      {"PROXY ann:s3cret@p:1 b:2", "Invalid PAC proxy endpoint: ***@p:1"},
      {"PROXY ann:s3cret@[p:1", "Invalid PAC proxy endpoint: ***@[p:1"},
      // A password holding "/", "#" or "?" is user information all the same.
      {"PROXY ann:s3/cr#et?@[p:1", "Invalid PAC proxy endpoint: ***@[p:1"},
      {"PROXY ann:s3/cr#et?@p:99999", "Invalid PAC proxy endpoint: ***@p:99999"},
      {"http://ann:s3cret@p:1", "PAC directive requires an endpoint: http://***@p:1"},
      {"ann:s3cret@p:1 x:1", "Unsupported PAC directive: ***@P:1"},
      {"", "PAC returned no usable PROXY, SOCKS or DIRECT directive"},
      {" ; ;  ", "PAC returned no usable PROXY, SOCKS or DIRECT directive"},
  };
  for (const auto& [text, message] : cases) {
    auto r = parse_pac_result(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

TEST(PacResolution, PostsScriptAndUrlToTheResolverOfTheRendererBase) {
  FixtureServer renderer("127.0.0.211");
  test::answer_renderer_challenge(renderer);
  // The extra field in the answer is ignored. The second route catches requests built from a base
  // path of "/".
  renderer.page("/resolve-pac", R"({"result":"PROXY p:3128; DIRECT","extra":1})", "application/json");
  renderer.page("//resolve-pac", R"({"result":"DIRECT"})", "application/json");

  auto r = request_pac_resolution(renderer.url("/render/render"), "https://shop.example/?q=1", "x", public_resolver);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->proxies, std::vector<std::string>{"http://p:3128"});
  EXPECT_TRUE(r->allowsDirect);
  // A trailing "/" stays.
  ASSERT_TRUE(request_pac_resolution(renderer.url("/"), "https://shop.example/", "x", public_resolver).ok());

  // 100,000 bytes pass; one more byte, or fewer characters of three bytes
  // each, or white space alone do not.
  EXPECT_TRUE(request_pac_resolution(renderer.url("/render"), "https://shop.example/", std::string(100000, 'x'),
                                     public_resolver)
                  .ok());
  // 40,000 three-byte characters make 120,000 bytes. That is fewer than 100,000 characters yet
  // still refused, so the limit is counted in bytes.
  std::string three_byte;
  for (int i = 0; i < 40000; ++i) three_byte += "\xe2\x82\xac";
  for (const std::string& script : {std::string(100001, 'x'), three_byte, std::string(" \n\t ")}) {
    auto refused = request_pac_resolution(renderer.url("/render"), "https://shop.example/", script, public_resolver);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "PAC script must contain 1–100,000 characters");
  }
  // Refused scripts never reach the renderer. The two requests seen are the first resolution and
  // the 100,000-byte script; the call with base "/" went to "//resolve-pac". The body carries the
  // script, then the test URL exactly as given, query included.
  auto seen = renderer.requests("/resolve-pac");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"script":"x","url":"https://shop.example/?q=1"})");
}

TEST(PacResolution, ReportsEachWayTheResolverCanFail) {
  FixtureServer failing("127.0.0.212"), odd("127.0.0.213");
  test::answer_renderer_challenge(failing);
  test::answer_renderer_challenge(odd);
  failing.page("/resolve-pac", "script error", "text/plain", 502);
  odd.page("/resolve-pac", R"({"answer":"DIRECT"})", "application/json");
  auto error_of = [](std::string_view renderer, std::string_view url) {
    auto r = request_pac_resolution(renderer, url, "x", public_resolver);
    return r.ok() ? std::string("ok") : r.error();
  };
  // The URL is judged before the renderer's answer is used, so the failing server's reply does not
  // show up in these errors.
  EXPECT_EQ(error_of(failing.url("/render"), "shop.example/"), "Enter a valid absolute PAC test URL");
  EXPECT_EQ(error_of(failing.url("/render"), "ftp://shop.example/"), "Only HTTP(S) URLs are allowed");
  // A non-success status is reported with the renderer's body text appended.
  EXPECT_EQ(error_of(failing.url("/render"), "https://shop.example/"), "PAC resolution failed: script error");
  // An answer without "result" fails with the same error as decoding that JSON into PacOutput
  // directly.
  EXPECT_EQ(error_of(odd.url("/render"), "https://shop.example/"),
            from_json<PacOutput>(R"({"answer":"DIRECT"})").error());
  // A closed port and an empty renderer URL both report the renderer as unavailable. Only the
  // prefix is checked, because the rest of the message varies.
  EXPECT_TRUE(
      error_of("http://127.0.0.214:1/render", "https://shop.example/").starts_with("PAC resolver is unavailable: "));
  EXPECT_TRUE(error_of("", "https://shop.example/").starts_with("PAC resolver is unavailable: "));
}

}  // namespace
}  // namespace pellark
