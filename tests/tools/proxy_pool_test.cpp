/*
 * Checks probe_proxy through an HTTP forward proxy and a SOCKS5 proxy against a local fixture
 * site. A probe that reaches the site gives an ok result with its final status, even 404. A
 * network failure or too many redirects still gives an ok result, with reachable false, status 0
 * and an error text. A proxy URL with an unsupported scheme fails the call itself.
 */
#include "tools/proxy_pool.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

TEST(ProxyProbe, ReportsResponsesOfAnyStatusAndFailuresWithTheirText) {
  FixtureServer site("127.0.0.130");
  site.page("/missing", "gone", "text/plain", 404)
      .redirect("/r1", "/r2")
      .redirect("/r2", "/r3")
      .redirect("/r3", "/r4")
      .redirect("/r4", "/missing")
      .stall_after_headers("/stall");
  test::ForwardProxy proxy("127.0.0.131", "P");
  test::Socks5Proxy socks("127.0.0.132");

  auto via_http = probe_proxy(proxy.url(), site.url("/missing"));
  ASSERT_TRUE(via_http.ok()) << via_http.error();
  EXPECT_TRUE(via_http->reachable);
  EXPECT_EQ(via_http->status, 404);
  EXPECT_EQ(via_http->error, "");

  auto via_socks = probe_proxy(socks.url("socks5"), site.url("/r2"));  // three redirects: still followed
  ASSERT_TRUE(via_socks.ok());
  EXPECT_EQ(via_socks->status, 404);

  // /r1 needs four redirects to reach /missing, one more than /r2's three, so the redirect limit
  // lies between the two.
  auto too_many = probe_proxy(proxy.url(), site.url("/r1"));
  ASSERT_TRUE(too_many.ok());
  EXPECT_FALSE(too_many->reachable);
  EXPECT_EQ(too_many->status, 0);
  EXPECT_NE(too_many->error, "");

  auto head_only = probe_proxy(proxy.url(), site.url("/stall"));  // the body is never waited for
  ASSERT_TRUE(head_only.ok());
  EXPECT_EQ(head_only->status, 200);
  EXPECT_LT(head_only->latency_ms, 5000u);

  auto dead = probe_proxy("http://127.0.0.133:1", site.url("/missing"));
  ASSERT_TRUE(dead.ok());
  EXPECT_FALSE(dead->reachable);
  EXPECT_EQ(dead->status, 0);
  EXPECT_NE(dead->error, "");

  auto refused = probe_proxy("gopher://127.0.0.131:70", site.url("/missing"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("Invalid proxy: ", 0), 0u);
}

}  // namespace
}  // namespace pellark
