/*
 * Tests the LanguageTool client in three layers. fetch_language_tool_reply posts text and language
 * as a form and returns the raw body, parse_language_tool_response turns that JSON into one issue
 * string per match, and check_language_tool chains the two. FixtureServer instances on loopback
 * play the endpoint, serving replies, error statuses and oversized bodies, and record requests so
 * the posted form can be checked.
 */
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
  // The form is URL-encoded, text first and then language: spaces become + and & becomes %26.
  EXPECT_EQ(seen.body, "text=Ths+is+%26+wrong&language=en-GB");
}

TEST(LanguageTool, ReportsTransportStatusAndSizeFailures) {
  FixtureServer lt("127.0.0.121");
  // The error texts name this cap as 2 MiB.
  const std::size_t cap = LANGUAGE_TOOL_MAX_REPLY_BYTES;
  // A body of exactly cap bytes passes. One byte more is refused both when the length is declared
  // and when it arrives chunked, so the limit holds while reading too.
  lt.page("/missing", "nope", "text/plain", 404)
      .page("/unavailable", "", "text/plain", 503)
      .page("/too-early", "", "text/plain", 425)
      .page("/at-cap", std::string(cap, 'x'), "application/json")
      .page("/declared-over", std::string(cap + 1, 'x'), "application/json")
      .chunked("/streamed-over", cap + 1);
  struct Case {
    std::string path;
    std::string error;  // "" for success
  } cases[] = {
      {"/missing", "LanguageTool returned HTTP 404 Not Found"},
      {"/unavailable", "LanguageTool returned HTTP 503 Service Unavailable"},
      {"/too-early", "LanguageTool returned HTTP 425 Too Early"},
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
  // The scheme is compared without regard to case.
  auto upper =
      fetch_language_tool_reply("HTTP://" + lt.host() + ":" + std::to_string(lt.port()) + "/at-cap", "auto", "t");
  EXPECT_TRUE(upper.ok());
  auto refused = fetch_language_tool_reply("http://127.0.0.122:1/v2/check", "auto", "text");
  ASSERT_FALSE(refused.ok());
  // A failed connection gives this prefix followed by the client's own message.
  EXPECT_EQ(refused.error().rfind("LanguageTool request failed: ", 0), 0u) << refused.error();
}

TEST(LanguageTool, BuildsOneIssueTextPerMatch) {
  auto match = [](std::string fields) { return R"({"rule":{"id":"R"},"message":"M")" + fields + "}"; };
  struct Case {
    std::string body;
    std::vector<std::string> issues;
  } cases[] = {
      {"{}", {}},
      {R"({"matches":[]})", {}},
      {"{\"matches\":[" +
           match(R"(,"short_message":"","context":{"text":"  C  "},)"
                 R"("replacements":[{"value":"x"},{"value":"y"},{"value":"z"},{"value":"w"}])") +
           "]}",
       {"R: M \u2014 C (suggest: x, y, z)"}},
      {"{\"matches\":[" + match(R"(,"short_message":" \t","context":{"text":"   "},"replacements":[])") + "]}",
       {"R: M"}},
      {"{\"matches\":[" + match(R"(,"short_message":" S ","replacements":[{"value":""}],"extra":1)") + "]}",
       {"R:  S  (suggest: )"}},
  };
  for (const auto& c : cases) {
    auto issues = parse_language_tool_response(c.body);
    ASSERT_TRUE(issues.ok()) << c.body << ": " << issues.error();
    EXPECT_EQ(*issues, c.issues) << c.body;
  }

  std::string many = R"({"matches":[)";
  for (int i = 0; i < 150; ++i)
    many += (i ? "," : "") + std::string(R"({"rule":{"id":"R)") + std::to_string(i) + R"("},"message":"m"})";
  many += "]}";
  auto first_hundred = parse_language_tool_response(many);
  ASSERT_TRUE(first_hundred.ok());
  // 150 matches are cut to the first 100, so the last kept is R99.
  ASSERT_EQ(first_hundred->size(), 100u);
  EXPECT_EQ(first_hundred->back(), "R99: m");

  // Unparsable text, a match without a rule and a matches object are all errors with this prefix.
  for (std::string bad : {"not json", R"({"matches":[{"message":"no rule"}]})", R"({"matches":{}})"}) {
    auto r = parse_language_tool_response(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("Invalid LanguageTool response: ", 0), 0u) << r.error();
  }
}

TEST(LanguageTool, ChecksAPageEndToEnd) {
  FixtureServer lt("127.0.0.123");
  lt.page("/v2/check",
          R"({"matches":[{"rule":{"id":"TYPO"},"message":"Possible typo","replacements":[{"value":"This"}]}]})",
          "application/json");
  auto issues = check_language_tool(lt.url("/v2/check"), "auto", "Ths page");
  ASSERT_TRUE(issues.ok()) << issues.error();
  EXPECT_EQ(*issues, std::vector<std::string>{"TYPO: Possible typo (suggest: This)"});
  auto failed = check_language_tool(lt.url("/nowhere"), "auto", "text");
  ASSERT_FALSE(failed.ok());
  // The fetch's status error passes through check_language_tool unchanged.
  EXPECT_EQ(failed.error(), "LanguageTool returned HTTP 404 Not Found");
}

}  // namespace
}  // namespace pellark
