/*
 * Checks the page-inspection commands through a Dispatcher over a temporary database, against a
 * local fixture site. inspect_url_html fetches robots.txt without rendering, and the screenshot
 * and indexer-access commands refuse URLs that are not valid. A retest of a page the fixture
 * delays by 1500 ms is then started with dispatch. While the retest waits, list_crawls must answer
 * from the same database before the retest finishes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "lib/json.hpp"
#include "store/crawl_store.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;

// The page commands answer through the command surface, and a retest waiting
// on a slow page does not hold the database from other commands.
TEST(InspectionCommands, AnswerAndLeaveTheDatabaseFreeDuringARetest) {
  // Set to true only for this test's scope; the fixture site listens on a loopback address.
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 2);
  test::FixtureServer site("127.0.7.30");
  site.slow("/slow", 1500ms, "<title>Slow</title>").page("/robots.txt", "User-agent: *\nDisallow: /");

  auto inspected = parse_json(test::call_command(
      d, "inspect_url_html", R"({"url":")" + site.url("/robots.txt") + R"(","renderJavascript":false})"));
  ASSERT_TRUE(inspected.ok());
  // With renderJavascript false, sourceHtml is the fetched body as served, and a fetch with no
  // redirect has a chain of one entry.
  EXPECT_EQ(inspected->find("sourceHtml")->string(), "User-agent: *\nDisallow: /");
  EXPECT_EQ(inspected->find("redirectChain")->array_items().size(), 1u);

  EXPECT_EQ(test::call_command(d, "capture_url_screenshot", R"({"url":"nowhere"})"), "error: Invalid URL");
  EXPECT_EQ(test::call_command(d, "inspect_indexer_access", R"({"startUrl":"nowhere"})"), "error: Invalid project URL");

  CrawlRow row;
  row.url = site.url("/slow");
  row.status = 200;
  std::int64_t crawl = 0;
  {
    // The connection lock is held only inside this block, so it is released before the retest and
    // list_crawls need the database.
    auto conn = t.db().lock();
    crawl = store_crawl(**conn, "p", site.url("/"), {row}).value();
  }
  std::promise<CommandResult> retest;
  auto retested = retest.get_future();
  auto args =
      parse_json(R"({"projectId":"p","crawlId":)" + std::to_string(crawl) + R"(,"url":")" + site.url("/slow") + "\"}");
  d.dispatch("retest_crawl_url", std::move(args).value(), [&](CommandResult r) { retest.set_value(std::move(r)); });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Polls until the fixture has seen the request for /slow. Each 5 ms wait on the future must time
  // out, because a finished retest would mean it never waited on the page. The 60 s deadline stops
  // the loop if the fetch never comes.
  while (site.requests("/slow").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the retest never fetched the page";
    ASSERT_EQ(retested.wait_for(5ms), std::future_status::timeout) << "the retest ended before it fetched the page";
  }

  const std::string listed = test::call_command(d, "list_crawls", R"({"projectId":"p"})");
  EXPECT_NE(listed.find("\"id\":" + std::to_string(crawl)), std::string::npos) << listed;
  // The retest is still pending after list_crawls answered, so the listing did not wait behind it.
  EXPECT_EQ(retested.wait_for(0s), std::future_status::timeout);

  // Ten seconds is enough to cover what is left of the 1500 ms delay at /slow.
  ASSERT_EQ(retested.wait_for(10s), std::future_status::ready);
  const CommandResult answer = retested.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(parse_json(*answer)->find("title")->string(), "Slow");
}

}  // namespace
}  // namespace pellark
