#include "app/crawl_fields.hpp"

#include <gtest/gtest.h>

#include "../support/temp_db.hpp"
#include "store/crawl_store.hpp"

namespace pellark {
namespace {

// Through a reading connection of its own on a real database file.
TEST(CrawlFieldsCommand, AnswersAStoredCrawlsFieldsAndRefusesAnUnknownCrawl) {
  testing_support::TempDb t;
  CrawlRow row;
  row.url = "https://s.test/";
  row.title = "Home";
  row.tabs = {"Internal"};
  auto id = save_crawl(t.db(), "p1", "https://s.test/", {row});
  ASSERT_TRUE(id.ok()) << id.error();

  auto answer = load_crawl_fields(t.db(), *id, {"title", "url"}, 0, 10);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(to_json(*answer), R"({"fields":["title","url"],"rows":[["Home","https://s.test/"]],"total":1})");

  EXPECT_EQ(load_crawl_fields(t.db(), *id + 1, {"url"}, 0, 10).error(),
            "Crawl " + std::to_string(*id + 1) + " does not exist");
}

}  // namespace
}  // namespace pellark
