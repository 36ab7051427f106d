#include "tools/proxy_health.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"
#include "../support/proxies.hpp"
#include "../support/temp_db.hpp"
#include "crawl/proxy_pool.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;
using testing_support::TempDb;

ProxyDiagnostic diag(std::string proxy, bool reachable, std::uint16_t status, u128 ms, std::string error = "") {
  ProxyDiagnostic d;
  d.proxy = std::move(proxy);
  d.reachable = reachable;
  d.status = status;
  d.latencyMs = ms;
  d.error = std::move(error);
  return d;
}

TEST(ProxyHealth, CountersAccumulateAndListBestFirst) {
  TempDb t;
  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(record_proxy_health(
                    **conn, "p1",
                    {diag("http://slow:1", true, 200, 300), diag("http://fast:1", true, 404, 100),
                     diag("http://dead:1", false, 0, 50, "Couldn't connect"), diag("http://half:1", true, 200, 10)})
                    .ok());
    ASSERT_TRUE(
        record_proxy_health(**conn, "p1",
                            {diag("http://half:1", false, 0, 30, "Timeout"), diag("http://fast:1", true, 200, 300)})
            .ok());
    ASSERT_TRUE(record_proxy_health(**conn, "p2", {diag("http://other:1", true, 200, 1)}).ok());
  }
  t.exec("INSERT INTO proxy_health(project_id,proxy) VALUES('p1','http://never:1')");

  auto rows = list_proxy_health(t.db(), "p1");
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::vector<std::string> order;
  for (const auto& r : *rows) order.push_back(r.proxy);
  // Full success first (fast before slow by mean latency), then half, then
  // none; a row without attempts sorts last and reads as zeros.
  EXPECT_EQ(order, (std::vector<std::string>{"http://fast:1", "http://slow:1", "http://half:1", "http://dead:1",
                                             "http://never:1"}));
  const ProxyHealth& fast = (*rows)[0];
  EXPECT_EQ(fast.attempts, 2);
  EXPECT_EQ(fast.successes, 2);
  EXPECT_DOUBLE_EQ(fast.successRate, 100.0);
  EXPECT_DOUBLE_EQ(fast.averageLatencyMs, 200.0);
  EXPECT_EQ(fast.lastStatus, 200);
  const ProxyHealth& half = (*rows)[2];
  EXPECT_DOUBLE_EQ(half.successRate, 50.0);
  EXPECT_DOUBLE_EQ(half.averageLatencyMs, 20.0);
  EXPECT_EQ(half.lastStatus, 0);
  EXPECT_EQ(half.lastError, "Timeout");
  EXPECT_EQ(half.updatedAt.size(), 19u);
  EXPECT_DOUBLE_EQ((*rows)[4].successRate, 0.0);
  EXPECT_DOUBLE_EQ((*rows)[4].averageLatencyMs, 0.0);

  ASSERT_TRUE(clear_proxy_health(t.db(), "p1").ok());
  EXPECT_TRUE(list_proxy_health(t.db(), "p1")->empty());
  EXPECT_EQ(list_proxy_health(t.db(), "p2")->size(), 1u);
}

TEST(ProxyHealth, CredentialsAreNeverShownOrStored) {
  EXPECT_EQ(redact_proxy_credentials("Failed via http://bob:hunter22@proxy.example:8080/ and socks5h://x@y:1"),
            "Failed via http://proxy.example:8080/ and socks5h://y:1");
  EXPECT_EQ(redact_proxy_credentials("auth for b%C3%B6b failed: hunter22 / böb",
                                     test::proxy_entry("http://b%C3%B6b:hunter22@p:1")),
            "auth for *** failed: *** / ***");
  EXPECT_EQ(redact_proxy_credentials("a short name", test::proxy_entry("http://a:b@p:1")), "a short name");

  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer target("127.0.0.221");
  target.page("/", "missing", "text/plain", 404);
  test::ForwardProxy proxy("127.0.0.222", "P");
  TempDb t;
  const std::string list = "http://bob:hunter22@" + proxy.host() + ":" + std::to_string(proxy.port()) +
                           "\n\nhttp://bob:o/th#er@127.0.0.223:1\nHTTP://eve:pw@127.0.0.223:1";
  auto diagnostics = diagnose_proxy_pool(t.db(), "p1", list, target.url("/"));
  ASSERT_TRUE(diagnostics.ok()) << diagnostics.error();
  ASSERT_EQ(diagnostics->size(), 3u);
  EXPECT_TRUE((*diagnostics)[0].reachable);
  EXPECT_EQ((*diagnostics)[0].status, 404);
  EXPECT_FALSE((*diagnostics)[1].reachable);
  EXPECT_FALSE((*diagnostics)[1].error.empty());

  // The two dead proxies differ only in their credentials: one label, one row.
  auto rows = list_proxy_health(t.db(), "p1");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].proxy, "http://" + proxy.host() + ":" + std::to_string(proxy.port()));
  EXPECT_EQ((*rows)[1].proxy, "http://127.0.0.223:1");
  EXPECT_EQ((*rows)[1].attempts, 2);
  const std::string stored = t.value<std::string>("SELECT group_concat(proxy || last_error, ' ') FROM proxy_health");
  for (const char* secret : {"bob", "hunter22", "o/th#er", "eve", "pw@"})
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " in " << stored;

  // A blank project records nothing; the diagnostics still come back.
  auto blank = diagnose_proxy_pool(t.db(), " ", list, target.url("/"));
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->size(), 3u);
  EXPECT_EQ(t.value<std::int64_t>("SELECT count(*) FROM proxy_health"), 2);

  auto none = diagnose_proxy_pool(t.db(), "p1", " \n ", target.url("/"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL");
}

}  // namespace
}  // namespace pellark
