#include "crawl/client_pool.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/renderer_secret.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;

TEST(ClientPool, OneClientPerProxyThenDirectWhenAllowed) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.0.140");
  site.page("/", "page");
  test::ForwardProxy pa("127.0.0.141", "A"), pb("127.0.0.142", "B");
  HttpClientOptions base;
  base.user_agent = "PoolTest/1";

  auto tags = [&](HttpPool& pool) {
    std::vector<std::string> urls(pool.size(), site.url("/"));
    std::string out;
    for (const auto& r : pool.fetch_batch(urls, 0))
      out += r.ok() ? std::string(r->header("X-Proxy-Tag").value_or("direct")) + " " : "failed ";
    return out;
  };
  struct Case {
    std::vector<ProxyEntry> proxies;
    bool direct_allowed;
    std::string expected;
  } cases[] = {
      {{}, false, "direct "},
      {{}, true, "direct "},
      {{test::proxy_entry(pa.url()), test::proxy_entry(pb.url())}, false, "A B "},
      {{test::proxy_entry(pa.url()), test::proxy_entry(pb.url())}, true, "A B direct "},
  };
  for (const auto& c : cases) {
    auto pool = build_client_pool(base, c.proxies, c.direct_allowed);
    ASSERT_TRUE(pool.ok()) << pool.error();
    EXPECT_EQ(tags(*pool), c.expected);
  }
  for (const auto& seen : site.requests()) EXPECT_EQ(seen.header("User-Agent"), "PoolTest/1");
}

// The system proxy never carries a call to a local service: the renderer's
// secret and the render bodies (sessions, proxy credentials) stay on this
// machine even when no_proxy does not name loopback.
TEST(ClientPool, CallsToTheRendererNeverGoThroughTheSystemProxy) {
  ScopedEnv private_off("ALLOW_PRIVATE_OUTBOUND", nullptr);
  FixtureServer renderer("127.0.0.146");
  test::answer_renderer_challenge(renderer);
  renderer.page("/health", "ok", "text/plain");
  test::ForwardProxy system_proxy("127.0.0.147", "system");
  ScopedEnv http_proxy("http_proxy", system_proxy.url().c_str());
  ScopedEnv all_proxy("ALL_PROXY", system_proxy.url().c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  auto client = HttpClient::create({});
  ASSERT_TRUE(client.ok());
  EXPECT_TRUE(check_renderer_health(renderer.url("/render"), true, *client).ok());
  EXPECT_EQ(renderer.requests("/health").size(), 1u);
  EXPECT_TRUE(system_proxy.targets().empty());
}

TEST(ClientPool, RendererHealthNeedsA2xxAnswerOnlyWhenRendering) {
  ScopedEnv private_off("ALLOW_PRIVATE_OUTBOUND", nullptr);  // the renderer is a local service
  FixtureServer healthy("127.0.0.143"), sick("127.0.0.144");
  test::answer_renderer_challenge(healthy);
  test::answer_renderer_challenge(sick);
  healthy.page("/health", "ok", "text/plain");
  sick.page("/health", "down", "text/plain", 503);
  auto pool = build_client_pool({}, {}, false);
  ASSERT_TRUE(pool.ok());

  EXPECT_EQ(renderer_base("http://localhost:18081/render"), "http://localhost:18081");
  EXPECT_EQ(renderer_base("http://h/x/render/render"), "http://h/x");
  EXPECT_EQ(renderer_base("http://h/renderer"), "http://h/renderer");

  EXPECT_TRUE(check_renderer_health(healthy.url("/render/render"), true, pool->client(0)).ok());
  ASSERT_EQ(healthy.requests("/health").size(), 1u);
  EXPECT_EQ(healthy.requests("/health")[0].header("Authorization"), "Bearer " + test::renderer_test_secret());
  // The renderer's own reason follows the text when it answered.
  const std::pair<std::string, std::string> failing[] = {
      {sick.url("/render"), std::string(RENDERER_UNAVAILABLE_TEXT) + " Renderer returned HTTP 503: down"},
      {"http://127.0.0.145:1/render", RENDERER_UNAVAILABLE_TEXT},
  };
  for (const auto& [url, text] : failing) {
    auto status = check_renderer_health(url, true, pool->client(0));
    ASSERT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), text);
  }
  EXPECT_TRUE(check_renderer_health(sick.url("/render"), false, pool->client(0)).ok());
  EXPECT_EQ(sick.requests("/health").size(), 1u);
}

}  // namespace
}  // namespace pellark

namespace pellark {
namespace {

class FormLogin : public ::testing::Test {
 protected:
  FormLogin() : site("127.0.0.150"), pa("127.0.0.151", "A"), pb("127.0.0.152", "B") {
    site.on("/login", [](const httplib::Request& req, httplib::Response& res) {
      bool good = req.body == "user=ann&pass=p+w";
      res.status = good ? 302 : 401;
      if (good) {
        res.set_header("Set-Cookie", "sid=s1; Path=/");
        res.set_header("Location", "/dashboard");
      }
    });
    site.page("/echo", "echo").page("/dashboard", "in");
  }

  HttpPool pool(std::string cookie_header = "") {
    HttpClientOptions base;
    if (!cookie_header.empty()) base.default_headers = {{"Cookie", cookie_header}};
    return std::move(build_client_pool(base, {test::proxy_entry(pa.url()), test::proxy_entry(pb.url())}, false))
        .value();
  }
  std::string host() const { return site.host(); }
  Url start() const { return *Url::parse(site.url("/")); }

  ScopedEnv allow{"ALLOW_PRIVATE_OUTBOUND", "true"};
  FixtureServer site;
  test::ForwardProxy pa, pb;
  const FormPairs fields{{"user", "ann"}, {"pass", "p w"}};
};

TEST_F(FormLogin, LogsEveryClientInAndKeepsItsCookies) {
  auto p = pool();
  ASSERT_TRUE(perform_form_login(site.url("/login"), fields, "", start(), p).ok());
  EXPECT_EQ(site.requests("/login").size(), 2u);
  EXPECT_TRUE(site.requests("/dashboard").empty());  // the redirect is not followed
  EXPECT_EQ(pa.targets().size(), 1u);
  EXPECT_EQ(pb.targets().size(), 1u);
  p.fetch_batch({site.url("/echo"), site.url("/echo")}, 0);
  for (const auto& seen : site.requests("/echo")) EXPECT_EQ(seen.header("Cookie"), "sid=s1");
}

TEST_F(FormLogin, ACookieOptionGoesOutAloneAfterTheLogin) {
  auto p = pool("mine=1");
  ASSERT_TRUE(perform_form_login(site.url("/login"), fields, "mine=1", start(), p).ok());
  EXPECT_EQ(site.requests("/login").size(), 2u);
  p.fetch_batch({site.url("/echo"), site.url("/echo")}, 0);
  for (const auto& seen : site.requests("/echo")) {
    EXPECT_EQ(seen.header_count("Cookie"), 1u);
    EXPECT_EQ(seen.header("Cookie"), "mine=1");
  }
}

TEST_F(FormLogin, RefusesBadSetUpsAndFailedAnswers) {
  auto p = pool();
  struct Case {
    std::string url;
    FormPairs fields;
    std::string cookies;
    std::string error;  // "" for success
  } cases[] = {
      {"   ", {}, "", ""},
      {"/login", fields, "", "Enter a valid absolute login URL"},
      {"ftp://" + host() + "/login", fields, "", "Only HTTP(S) URLs are allowed"},
      {"http://www." + host() + ".test/login", fields, "", "Form authentication URL must use the crawled hostname"},
      {"http://" + host() + ":" + std::to_string(site.port() + 1) + "/login", fields, "", FORM_LOGIN_PORT_TEXT},
      {"https://" + host() + "/login", fields, "", FORM_LOGIN_PORT_TEXT},
      {site.url("/login"), {{"user", "ann"}, {"pass", "wrong"}}, "", "Form login returned HTTP 401"},
      {site.url("/login"), {}, " ", "Add form login fields or capture a browser cookie session"},
      {site.url("/login"), {}, "sid=browser", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto status = perform_form_login(c.url, c.fields, c.cookies, start(), p);
    EXPECT_EQ(status.ok() ? "" : status.error(), c.error);
  }
  EXPECT_EQ(site.requests("/login").size(), 1u);  // only the wrong password was sent, and stopped at client 0

  auto direct = std::move(build_client_pool({}, {}, false)).value();
  auto dead =
      perform_form_login("http://127.0.0.153:1/login", fields, "", *Url::parse("http://127.0.0.153:1/"), direct);
  ASSERT_FALSE(dead.ok());
  EXPECT_EQ(dead.error().rfind("Form login failed: ", 0), 0u) << dead.error();
}

// The password goes only to the crawled origin: the same scheme, host and
// port, an http site's https twin on the default ports included, never
// plain http for an https site.
TEST_F(FormLogin, TheLoginGoesOnlyToTheCrawledOrigin) {
  // Nothing listens on these ports: a login the rule lets through fails to
  // connect, one it refuses is never sent.
  auto direct = std::move(build_client_pool({}, {}, false)).value();
  struct Case {
    std::string start, login;
    const char* refusal;  // nullptr: allowed
  } cases[] = {
      {"http://127.0.0.154/", "https://127.0.0.154/login", nullptr},
      {"http://127.0.0.154/", "http://127.0.0.154:80/login", nullptr},
      {"https://127.0.0.154/", "http://127.0.0.154:80/login", FORM_LOGIN_CLEARTEXT_TEXT},
      {"http://127.0.0.154:8080/", "https://127.0.0.154:8080/login", FORM_LOGIN_SCHEME_TEXT},
      {"http://127.0.0.154:443/", "https://127.0.0.154/login", FORM_LOGIN_SCHEME_TEXT},
      {"http://127.0.0.154:80/", "http://127.0.0.154:81/login", FORM_LOGIN_PORT_TEXT},
      {"http://127.0.0.154:8080/", "http://127.0.0.154/login", FORM_LOGIN_PORT_TEXT},
      {"http://127.0.0.154/", "https://127.0.0.154:8443/login", FORM_LOGIN_PORT_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start + " " + c.login);
    auto status = perform_form_login(c.login, fields, "", *Url::parse(c.start), direct);
    ASSERT_FALSE(status.ok());
    if (!c.refusal) {
      EXPECT_TRUE(status.error().starts_with("Form login failed: ")) << status.error();
    } else {
      EXPECT_EQ(status.error(), c.refusal);
    }
  }
}

}  // namespace
}  // namespace pellark
