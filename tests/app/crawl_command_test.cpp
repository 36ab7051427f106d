#include <gtest/gtest.h>

#include <string>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "jobs/crawl_jobs.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

// crawl_site answers the crawled rows in their JSON form, or the crawl's error.
TEST(CrawlCommand, AnswersRowsOrTheSetUpError) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  testing_support::TempDb t;
  CrawlJobs jobs;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr, &jobs}, 1);
  test::FixtureServer site("127.0.0.83");
  site.page("/", "<title>Home</title><a href='/next'>n</a>").page("/next", "<title>Next</title>");

  const std::string answer = test::call_command(
      d, "crawl_site", R"({"startUrl":")" + site.url("/") + R"(","limit":5,"options":null,"liveProjectId":null})");
  auto rows = parse_json(answer);
  ASSERT_TRUE(rows.ok() && rows->is_array()) << answer;
  ASSERT_EQ(rows->array_items().size(), 2u);
  EXPECT_EQ(rows->array_items()[1].find("title")->string(), "Next");
  EXPECT_EQ(rows->array_items()[1].find("inlinks")->to_u64(), 1u);

  EXPECT_EQ(test::call_command(d, "crawl_site",
                               R"({"startUrl":"nowhere","limit":5,"options":{"includeRegex":"("},"liveProjectId":null})"),
            "error: Enter a valid absolute URL");
}

}  // namespace
}  // namespace pellark
