#include "crawl/language_tool.hpp"

#include <gtest/gtest.h>

#include "../support/http_fixture.hpp"

namespace pellark {
namespace {

using test::FixtureServer;

TEST(LanguageTool, PostsTheTextAndLanguageAsAForm) {
  FixtureServer lt("127.0.0.120");
  lt.page("/v2/check", R"({"matches":[]})", "application/json");
  auto body = fetch_language_tool_reply(lt.url("/v2/check"), "en-GB", "Ths is & wrong");
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, R"({"matches":[]})");
  auto seen = lt.requests("/v2/check").at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "text=Ths+is+%26+wrong&language=en-GB");
}

TEST(LanguageTool, ReportsTransportStatusAndSizeFailures) {
  FixtureServer lt("127.0.0.121");
  const std::size_t cap = LANGUAGE_TOOL_MAX_REPLY_BYTES;
  lt.page("/missing", "nope", "text/plain", 404)
      .page("/unavailable", "", "text/plain", 503)
      .page("/at-cap", std::string(cap, 'x'), "application/json")
      .page("/declared-over", std::string(cap + 1, 'x'), "application/json")
      .chunked("/streamed-over", cap + 1);
  struct Case {
    std::string path;
    std::string error;  // "" for success
  } cases[] = {
      {"/missing", "LanguageTool returned HTTP 404 Not Found"},
      {"/unavailable", "LanguageTool returned HTTP 503 Service Unavailable"},
      {"/at-cap", ""},
      {"/declared-over", "LanguageTool response exceeds 2 MiB"},
      {"/streamed-over", "LanguageTool response exceeds 2 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto body = fetch_language_tool_reply(lt.url(c.path), "auto", "text");
    if (c.error.empty()) {
      ASSERT_TRUE(body.ok()) << body.error();
      EXPECT_EQ(body->size(), cap);
    } else {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error(), c.error);
    }
  }
  struct Bad {
    const char* endpoint;
    const char* error;
  } bad[] = {
      {"/v2/check", "LanguageTool URL must be absolute"},
      {"localhost:8010/v2/check", "LanguageTool URL must use HTTP or HTTPS"},
      {"ftp://127.0.0.121/v2/check", "LanguageTool URL must use HTTP or HTTPS"},
  };
  for (const auto& b : bad) {
    auto r = fetch_language_tool_reply(b.endpoint, "auto", "text");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), b.error);
  }
  auto upper = fetch_language_tool_reply("HTTP://" + lt.host() + ":" + std::to_string(lt.port()) + "/at-cap", "auto", "t");
  EXPECT_TRUE(upper.ok());
  auto refused = fetch_language_tool_reply("http://127.0.0.122:1/v2/check", "auto", "text");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("LanguageTool request failed: ", 0), 0u) << refused.error();
}

}  // namespace
}  // namespace pellark
