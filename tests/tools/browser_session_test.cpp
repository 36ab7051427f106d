/*
 * Tests request_browser_session, which checks the login URL, then the outbound destination rules,
 * then the action list. It then posts the URL and actions as JSON to the renderer's
 * capture-session path and turns the reply into a final URL, a Cookie header for the login host, a
 * cookie count and a screenshot. cookie_header_for_host does the cookie filtering and is tested on
 * its own. A fixture server plays the renderer, and a resolver that answers every host with one
 * public IPv4 address lets the test hostnames pass the destination check.
 */
#include "tools/browser_session.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/renderer_secret.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

// Every host and port resolve to the same public IPv4 address, so destination checks pass without
// DNS.
Result<std::vector<IpAddress>> public_resolver(const std::string&, std::uint16_t) {
  return std::vector<IpAddress>{IpAddress::v4(93, 184, 216, 34)};
}

// Text that fails to parse is reported as a test failure, with the text shown.
JsonValue json(const std::string& text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed).value();
}

TEST(CookieHeaderForHost, KeepsTheHostAndItsParentDomainsOnly) {
  std::vector<BrowserSessionCookie> cookies = {
      {"a", "1", ".shop.test"},     // leading dot: the domain and below
      {"b", "2", "www.shop.test"},  // the host itself
      {"c", "3", "op.test"},        // only the end of the letters
      {"d", "4", "other.test"},     // another site
      {"e", "x=y", "..shop.test"},  // every leading dot goes; value as it is
      {"f", "5", "Shop.test"},      // no case folding
      {"g", "6", "deep.www.shop.test"},
  };
  // Matches are joined with "; " in input order and counted, so the 3 is a, b and e.
  auto [header, count] = cookie_header_for_host("www.shop.test", cookies);
  EXPECT_EQ(header, "a=1; b=2; e=x=y");
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(cookie_header_for_host("shop.test", cookies).first, "a=1; e=x=y");
  // No match gives an empty header and a count of zero, not an error.
  EXPECT_EQ(cookie_header_for_host("nowhere.test", cookies), (std::pair<std::string, std::size_t>{"", 0}));
}

TEST(BrowserSession, RefusesBadArgumentsBeforeCallingTheRenderer) {
  FixtureServer renderer("127.0.4.20");
  const std::string render = renderer.url("/render");
  std::string thirty_big = "[";
  for (int i = 0; i < 30; ++i) {
    if (i > 0) thirty_big += ',';
    // 30 texts of 3,331 bytes in quotes, with commas: 100,021 bytes.
    thirty_big += '"' + std::string(3331, 'x') + '"';
  }
  thirty_big += ']';
  // 31 empty objects are small in bytes, so only the count limit can refuse them.
  std::string thirty_one = "[";
  for (int i = 0; i < 31; ++i) thirty_one += i > 0 ? ",{}" : "{}";
  thirty_one += ']';

  // Each case fails before anything is sent; the renderer's empty request log is checked at the
  // end.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"not a url", "[]"}, "Enter a valid absolute login URL"},
      {{"/login", "[]"}, "Enter a valid absolute login URL"},
      {{"https://shop.test/login", "{}"}, "Session actions must be a JSON array"},
      {{"https://shop.test/login", "\"click\""}, "Session actions must be a JSON array"},
      {{"https://shop.test/login", "null"}, "Session actions must be a JSON array"},
      {{"https://shop.test/login", thirty_one}, "A session may contain at most 30 actions"},
      {{"https://shop.test/login", thirty_big}, "Session actions exceed 100,000 bytes"},
  };
  for (const auto& [args, message] : cases) {
    auto r = request_browser_session(render, args.first, json(args.second), public_resolver);
    ASSERT_FALSE(r.ok()) << args.second.substr(0, 40);
    EXPECT_EQ(r.error(), message);
  }
  // The outbound rules come after the URL and before the actions.
  test::ScopedEnv strict("ALLOW_PRIVATE_OUTBOUND", nullptr);
  // The actions here are an object, which the actions check would refuse; getting another error
  // shows the loopback destination was refused first, with the system resolver and private
  // outbound no longer allowed.
  auto blocked = request_browser_session(render, "http://127.0.0.1/", json("{}"), resolve_with_system);
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error(), "Session actions must be a JSON array");
  // None of the refused calls above reached the renderer.
  EXPECT_TRUE(renderer.requests().empty());
}

TEST(BrowserSession, PostsTheActionsAndKeepsTheLoginHostsCookies) {
  FixtureServer renderer("127.0.4.21");
  test::answer_renderer_challenge(renderer);
  // The reply has cookies for two hosts, an unknown extra member, and a final URL on a host other
  // than the login's.
  renderer.page("/capture-session",
                R"({"finalUrl":"https://account.other.test/","cookies":[)"
                R"({"name":"sid","value":"abc","domain":".shop.test","path":"/"},)"
                R"({"name":"tracker","value":"1","domain":"account.other.test"},)"
                R"({"name":"pref","value":"dark","domain":"www.shop.test"}],)"
                R"("screenshotDataUrl":"data:image/png;base64,AA==","extra":true})",
                "application/json");

  std::string thirty = "[";
  // Members in name order, as the JSON writer sends them.
  for (int i = 0; i < 30; ++i) thirty += i > 0 ? R"(,{"ms":1,"type":"wait"})" : R"({"ms":1,"type":"wait"})";
  thirty += ']';
  auto r = request_browser_session(renderer.url("/render/render"), "https://www.shop.test/login?next=/", json(thirty),
                                   public_resolver);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->finalUrl, "https://account.other.test/");
  // Cookies are chosen for the login URL's host, not the final URL's: tracker belongs to the final
  // host and is dropped, while sid (parent domain) and pref (the host) are kept in reply order.
  EXPECT_EQ(r->cookieHeader, "sid=abc; pref=dark");
  EXPECT_EQ(r->cookieCount, 2u);
  EXPECT_EQ(r->screenshotDataUrl, "data:image/png;base64,AA==");
  const auto seen = renderer.requests("/capture-session");
  ASSERT_EQ(seen.size(), 1u);
  // Exactly 30 actions pass the limit; in the body, actions comes before url.
  EXPECT_EQ(seen[0].body, R"({"actions":)" + thirty + R"(,"url":"https://www.shop.test/login?next=/"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");

  // An empty list is sent too.
  ASSERT_TRUE(request_browser_session(renderer.url("/render"), "https://shop.test/", json("[]"), public_resolver).ok());
  EXPECT_EQ(renderer.requests("/capture-session").back().body, R"({"actions":[],"url":"https://shop.test/"})");
}

TEST(BrowserSession, ReportsRendererFailures) {
  FixtureServer renderer("127.0.4.22");
  // Each path prefix gets its own challenge answer, so one fixture plays four renderers with
  // different capture replies.
  test::answer_renderer_challenge(renderer, {"/a/challenge", "/b/challenge", "/c/challenge", "/d/challenge"});
  renderer.page("/a/capture-session", "Action 2 (click #go) failed", "text/plain", 500)
      .page("/b/capture-session", "", "text/plain", 502)
      .page("/c/capture-session", R"({"finalUrl":"https://shop.test/","cookies":[]})", "application/json")
      .page("/d/capture-session", R"({"finalUrl":"https://shop.test/","cookies":[],"screenshotDataUrl":""})",
            "application/json");
  auto call = [&](const std::string& renderer_url) {
    return request_browser_session(renderer_url, "https://shop.test/login", json("[]"), public_resolver);
  };
  // A failing status puts the body text after the fixed prefix; an empty body leaves the prefix
  // alone.
  EXPECT_EQ(call(renderer.url("/a/render")).error(), "Browser session capture failed: Action 2 (click #go) failed");
  EXPECT_EQ(call(renderer.url("/b/render")).error(), "Browser session capture failed: ");
  // A reply without a screenshot is not a result.
  EXPECT_FALSE(call(renderer.url("/c/render")).ok());
  // An empty screenshot string counts as present, and an empty cookie list gives an empty header
  // and zero.
  auto none = call(renderer.url("/d/render"));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->cookieHeader, "");
  EXPECT_EQ(none->cookieCount, 0u);

  // Nothing listens on port 1, so the connection fails and is reported as unavailable; an empty
  // renderer URL gets the same prefix.
  const auto unavailable = call("http://127.0.4.22:1/render");
  ASSERT_FALSE(unavailable.ok());
  EXPECT_TRUE(unavailable.error().starts_with("Browser session renderer is unavailable: ")) << unavailable.error();
  EXPECT_TRUE(call("").error().starts_with("Browser session renderer is unavailable: "));
}

}  // namespace
}  // namespace pellark
