#include "crawl/client_pool.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"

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
    std::vector<std::string> proxies;
    bool direct_allowed;
    std::string expected;
  } cases[] = {
      {{}, false, "direct "},
      {{}, true, "direct "},
      {{pa.url(), pb.url()}, false, "A B "},
      {{pa.url(), pb.url()}, true, "A B direct "},
  };
  for (const auto& c : cases) {
    auto pool = build_client_pool(base, c.proxies, c.direct_allowed);
    ASSERT_TRUE(pool.ok()) << pool.error();
    EXPECT_EQ(tags(*pool), c.expected);
  }
  for (const auto& seen : site.requests()) EXPECT_EQ(seen.header("User-Agent"), "PoolTest/1");

  auto bad = build_client_pool(base, {pa.url(), "socks4://127.0.0.1:1080"}, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("Invalid proxy: ", 0), 0u) << bad.error();
}

TEST(ClientPool, RendererHealthNeedsA2xxAnswerOnlyWhenRendering) {
  ScopedEnv private_off("ALLOW_PRIVATE_OUTBOUND", nullptr);  // the renderer is a local service
  FixtureServer healthy("127.0.0.143"), sick("127.0.0.144");
  healthy.page("/health", "ok", "text/plain");
  sick.page("/health", "down", "text/plain", 503);
  auto pool = build_client_pool({}, {}, false);
  ASSERT_TRUE(pool.ok());

  EXPECT_EQ(renderer_base("http://localhost:18081/render"), "http://localhost:18081");
  EXPECT_EQ(renderer_base("http://h/x/render/render"), "http://h/x");
  EXPECT_EQ(renderer_base("http://h/renderer"), "http://h/renderer");

  EXPECT_TRUE(check_renderer_health(healthy.url("/render/render"), true, *pool).ok());
  EXPECT_EQ(healthy.requests("/health").size(), 1u);
  for (const std::string& url : {sick.url("/render"), std::string("http://127.0.0.145:1/render")}) {
    auto status = check_renderer_health(url, true, *pool);
    ASSERT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), RENDERER_UNAVAILABLE_TEXT);
  }
  EXPECT_TRUE(check_renderer_health(sick.url("/render"), false, *pool).ok());
  EXPECT_EQ(sick.requests().size(), 1u);
}

}  // namespace
}  // namespace pellark
