/*
 * Drives the Help Center cache both through the dispatcher's save_help_center_cache and
 * load_help_center_cache commands and through load_help_center_cache directly. It checks the
 * stored payload text, the timestamps and the freshness flag. Each test gets its own TempDb, and
 * the dispatcher is built over that same database. Command calls, direct loads and raw SQL reads
 * therefore all see the same rows.
 */
#include "app/help_center.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "../support/command_call.hpp"
#include "../support/temp_db.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"

namespace pellark {
namespace {

using testing_support::TempDb;

class HelpCenterCache : public ::testing::Test {
 protected:
  std::string call(const std::string& name, const std::string& args) {
    return test::call_command(dispatcher_, name, args);
  }
  TempDb db_;
  // Declared after db_, so db_ is constructed first and db_.db() is valid when the dispatcher
  // receives it.
  Dispatcher dispatcher_{command_table(), CommandState{&db_.db(), nullptr}, 1};
};

TEST_F(HelpCenterCache, SaveThenLoadIsFreshForSevenDays) {
  // The save stamps its own time, so the test brackets it between readings taken before and after
  // the call.
  const std::int64_t before = *unix_timestamp_seconds();
  EXPECT_EQ(call("save_help_center_cache",
                 R"({"cacheKey":"help-center:v1","content":{"b":{"d":3,"c":[2,{"y":1,"x":0}]},"a":"é"}})"),
            "null");
  const std::int64_t after = *unix_timestamp_seconds();
  // Stored compactly, keys in ascending order at every level.
  EXPECT_EQ(db_.value<std::string>("SELECT payload_json FROM help_center_cache WHERE cache_key='help-center:v1'"),
            R"({"a":"é","b":{"c":[2,{"x":0,"y":1}],"d":3}})");

  auto entry = load_help_center_cache(db_.db(), "help-center:v1");
  ASSERT_TRUE(entry.ok() && entry->has_value());
  const auto& e = **entry;
  EXPECT_GE(e.fetchedAt, before);
  EXPECT_LE(e.fetchedAt, after);
  // 604800 is 7 × 24 × 3600 seconds, the seven days a saved entry stays fresh.
  EXPECT_EQ(e.expiresAt, e.fetchedAt + 604800);
  EXPECT_TRUE(e.isFresh);
  EXPECT_EQ(call("load_help_center_cache", R"({"cacheKey":"help-center:v1"})"),
            R"({"content":{"a":"é","b":{"c":[2,{"x":0,"y":1}],"d":3}},"fetchedAt":)" + std::to_string(e.fetchedAt) +
                R"(,"expiresAt":)" + std::to_string(e.expiresAt) + R"(,"isFresh":true})");

  // Saved again under the same key: replaced in place.
  EXPECT_EQ(call("save_help_center_cache", R"({"cacheKey":"help-center:v1","content":{}})"), "null");
  // group_concat over every row gives "{}" only if a single row is left, which shows the second
  // save replaced the first row rather than adding one.
  EXPECT_EQ(db_.value<std::string>("SELECT group_concat(payload_json) FROM help_center_cache"), "{}");
}

TEST_F(HelpCenterCache, FreshnessByStoredTime) {
  const std::int64_t now = *unix_timestamp_seconds();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Rows are written straight into the table, so freshness is judged from the stored fetched_at
  // alone. For example, now − 604860 gives expiresAt now − 60, which is already past: the entry is
  // not fresh but is still returned. The case max − 10 must give expiresAt max, because adding
  // 604800 would overflow int64.
  struct Case {
    std::int64_t fetched_at;
    std::int64_t expires_at;
    bool fresh;
  } cases[] = {
      {now - 60, now - 60 + 604800, true},
      {now - 604800 - 60, now - 60, false},  // stale, still answered
      {0, 604800, false},
      {-5, 604795, false},
      {max - 10, max, true},  // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    // INSERT OR REPLACE reuses key 'k', so each case overwrites the last and the load sees only
    // that case's fetched_at.
    db_.exec("INSERT OR REPLACE INTO help_center_cache(cache_key,payload_json,fetched_at) VALUES('k','{\"a\":1}',?1)",
             c.fetched_at);
    auto entry = load_help_center_cache(db_.db(), "k");
    ASSERT_TRUE(entry.ok() && entry->has_value()) << c.fetched_at;
    EXPECT_EQ((*entry)->fetchedAt, c.fetched_at);
    EXPECT_EQ((*entry)->expiresAt, c.expires_at) << c.fetched_at;
    EXPECT_EQ((*entry)->isFresh, c.fresh) << c.fetched_at;
  }
}

TEST_F(HelpCenterCache, MissingUnreadableAndRefusedEntries) {
  EXPECT_EQ(call("load_help_center_cache", R"({"cacheKey":"never"})"), "null");
  db_.exec("INSERT INTO help_center_cache(cache_key,payload_json,fetched_at) VALUES('bad','{not json',1)");
  // A payload that does not parse loads as null, as a missing key does, and the row is left in
  // place untouched.
  EXPECT_EQ(call("load_help_center_cache", R"({"cacheKey":"bad"})"), "null");
  EXPECT_EQ(db_.value<std::string>("SELECT payload_json FROM help_center_cache WHERE cache_key='bad'"), "{not json");

  // Keys are taken exactly as sent.
  EXPECT_EQ(call("save_help_center_cache", R"({"cacheKey":" k ","content":{"a":1}})"), "null");
  EXPECT_EQ(call("load_help_center_cache", R"({"cacheKey":"k"})"), "null");
  EXPECT_NE(call("load_help_center_cache", R"({"cacheKey":" k "})"), "null");

  // Content that is not a JSON object, and a key that is empty or only whitespace, are all refused
  // with one message.
  for (const char* args : {R"({"cacheKey":"k","content":[]})", R"({"cacheKey":"k","content":"text"})",
                           R"({"cacheKey":"k","content":null})", R"({"cacheKey":"k","content":3})",
                           R"({"cacheKey":" \t","content":{}})", R"({"cacheKey":"","content":{}})"})
    EXPECT_EQ(call("save_help_center_cache", args), "error: Invalid Help Center cache entry") << args;
  // Only 'bad' and ' k ' remain, which shows none of the six refused saves wrote a row.
  EXPECT_EQ(db_.value<std::int64_t>("SELECT count(*) FROM help_center_cache"), 2);
}

}  // namespace
}  // namespace pellark
