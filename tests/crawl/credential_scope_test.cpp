// The shared table of where a crawl's credentials may go
// (tests/data/credential_scope_cases.json), run against the core's one rule:
// which requests carry them, the cookies of a render request, the outbound
// rule for proxied destinations and the reading of proxy entries. The
// renderer's tests run the same cases.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/http_fixture.hpp"
#include "crawl/crawl_settings.hpp"
#include "crawl/credential_scope.hpp"
#include "crawl/outbound.hpp"
#include "crawl/proxy_entry.hpp"
#include "crawl/renderer.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

const JsonValue& cases() {
  static const JsonValue table = [] {
    std::ifstream in(std::string(PELLARK_TEST_DATA_DIR) + "/credential_scope_cases.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto json = parse_json(text.str());
    if (!json) throw std::runtime_error("credential_scope_cases.json: " + json.error());
    return std::move(json).value();
  }();
  return table;
}

const JsonValue::Array& section(std::string_view name) {
  const JsonValue* list = cases().find(name);
  if (!list || !list->is_array() || list->array_items().empty())
    throw std::runtime_error("no cases in " + std::string(name));
  return list->array_items();
}

std::string text(const JsonValue& c, std::string_view key) {
  const JsonValue* value = c.find(key);
  return value && value->is_string() ? value->string() : std::string();
}

std::optional<std::string> optional_text(const JsonValue& c, std::string_view key) {
  const JsonValue* value = c.find(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->string();
}

TEST(CredentialScope, SendsOnlyWhereTheCrawlsRuleLetsEachCredentialGo) {
  for (const JsonValue& c : section("sends")) {
    SCOPED_TRACE(text(c, "crawl") + " → " + text(c, "url") + " (" + text(c, "what") + "): " + text(c, "why"));
    const auto scope = CredentialScope::of(*Url::parse(text(c, "crawl")));
    ASSERT_TRUE(scope);
    const std::string what = text(c, "what");
    const CrawlCredential kind = what == "cookie"   ? CrawlCredential::kCookie
                                 : what == "header" ? CrawlCredential::kHeader
                                                    : CrawlCredential::kLogin;
    ASSERT_TRUE(what == "cookie" || what == "header" || what == "login");
    EXPECT_EQ(scope->sends(kind, text(c, "url")), c.find("send")->boolean());
  }
}

// The core's half of the cookie cases: what it puts into the render request
// for the page (the renderer then leaves out what the browser refuses).
TEST(CredentialScope, RenderRequestsCarryEachCookieWithTheAttributesItsNameAndSiteRequire) {
  for (const JsonValue& c : section("cookies")) {
    SCOPED_TRACE(text(c, "crawl") + " page " + text(c, "page") + ": " + text(c, "why"));
    const JsonValue& cookie = *c.find("cookie");
    CrawlOptions options;
    options.cookies = text(cookie, "name") + "=" + text(cookie, "value");
    auto settings = build_crawl_settings(text(c, "crawl"), 10, options, [](const std::string&, std::uint16_t) {
      return Result<std::vector<IpAddress>>(std::vector<IpAddress>{IpAddress::v4(93, 184, 216, 34)});
    });
    ASSERT_TRUE(settings.ok()) << settings.error();
    const auto scope = CredentialScope::of(settings->given_start_url);
    ASSERT_TRUE(scope);
    // The stored form of the case's cookie, as the session gave it.
    const StoredCookie given{text(cookie, "name"), text(cookie, "value"), text(cookie, "path"),
                             cookie.find("secure")->boolean()};
    const JsonValue& set = *c.find("set");
    const std::string refused_by = text(c, "refusedBy");
    const Url page = *Url::parse(text(c, "page"));
    if (refused_by == "core") {
      EXPECT_FALSE(scope->sends(CrawlCredential::kCookie, page));
      EXPECT_FALSE(crawl_render_request(*settings, page).cookies.has_value());
      continue;
    }
    ASSERT_TRUE(scope->sends(CrawlCredential::kCookie, page));
    const StoredCookie sent = scope->browser_cookie(given);
    if (refused_by == "browser") {
      // Left for the browser to refuse and the renderer to name: the core
      // still hands it over with the attributes the name requires.
      EXPECT_TRUE(set.is_null());
      continue;
    }
    ASSERT_TRUE(set.is_object());
    EXPECT_EQ(sent.path, text(set, "path"));
    EXPECT_EQ(sent.secure, set.find("secure")->boolean());
    EXPECT_EQ(sent.name, given.name);
    EXPECT_EQ(sent.value, given.value);
    // The request built for a crawl with this cookie text carries the same.
    if (given.path == "/" && !given.secure && given.value.find(';') == std::string::npos) {
      const auto request = crawl_render_request(*settings, page);
      ASSERT_TRUE(request.cookies.has_value());
      ASSERT_EQ(request.cookies->size(), 1u);
      EXPECT_EQ(request.cookies->front().secure, sent.secure);
      EXPECT_EQ(request.cookies->front().path, sent.path);
    }
  }
}

TEST(CredentialScope, ProxiedDestinationsFollowTheCoresOutboundRule) {
  for (const JsonValue& c : section("proxied")) {
    SCOPED_TRACE(text(c, "destination") + ": " + text(c, "why"));
    test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", c.find("allowPrivate")->boolean() ? "true" : nullptr);
    const JsonValue* addresses = c.find("addresses");
    const HostResolver resolver = [addresses](const std::string&, std::uint16_t) -> Result<std::vector<IpAddress>> {
      if (!addresses || addresses->is_null()) return Error{"Name or service not known"};
      std::vector<IpAddress> out;
      for (const JsonValue& a : addresses->array_items()) {
        IpAddress ip;
        if (!IpAddress::parse(a.string(), ip)) return Error{"bad address in the table: " + a.string()};
        out.push_back(ip);
      }
      return out;
    };
    const Status verdict = validate_public_url(*Url::parse(text(c, "destination")), resolver);
    EXPECT_EQ(verdict.ok(), c.find("allowed")->boolean());
    if (!verdict.ok()) {
      EXPECT_EQ(verdict.error(), text(c, "error"));
    }
  }
}

TEST(CredentialScope, ProxyEntriesReadIntoOneFormWithTheCoresDefaultPorts) {
  for (const JsonValue& c : section("proxies")) {
    SCOPED_TRACE(text(c, "entry") + ": " + text(c, "why"));
    auto entry = parse_proxy_entry(text(c, "entry"));
    ASSERT_TRUE(entry.ok()) << entry.error();
    const JsonValue& want = *c.find("proxy");
    EXPECT_EQ(entry->scheme, text(want, "scheme"));
    EXPECT_EQ(entry->host, text(want, "host"));
    EXPECT_EQ(entry->port, want.find("port")->to_u64().value_or(0));
    EXPECT_EQ(entry->username, optional_text(want, "username"));
    EXPECT_EQ(entry->password, optional_text(want, "password"));
  }
}

}  // namespace
}  // namespace pellark
