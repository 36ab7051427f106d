/*
 * Exercises the crawl commands through a Dispatcher directly and through a CommandBridge served
 * over HTTP on its own thread. Fixture sites on loopback addresses supply pages to crawl, and
 * numeric crawl settings are checked for the two refusal forms: a decoding error prefixed with the
 * argument and command names, or a bare range error. RunningCrawlBridge builds dispatcher, event
 * hub and bridge in that order, binds a free port and only then starts the serving thread.
 * made_rows gives a list command whose answers, sent in chunks, are compared byte for byte with
 * the dispatcher's whole answer.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "../support/command_call.hpp"
#include "../support/http_fixture.hpp"
#include "../support/temp_db.hpp"
#include "app/bridge.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "jobs/crawl_jobs.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

// crawl_site answers the crawled rows in their JSON form, or the crawl's error.
TEST(CrawlCommand, AnswersRowsOrTheSetUpError) {
  // Lets the crawl reach the fixture site, which listens on a loopback address.
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  testing_support::TempDb t;
  CrawlJobs jobs;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr, &jobs}, 1);
  test::FixtureServer site("127.0.0.83");
  site.page("/", "<title>Home</title><a href='/next'>n</a>").page("/next", "<title>Next</title>");

  // The limit of 5 is above the site's two pages, so both are answered: the home page, then /next
  // with its one inlink from the home page.
  const std::string answer = test::call_command(
      d, "crawl_site", R"({"startUrl":")" + site.url("/") + R"(","limit":5,"options":null,"liveProjectId":null})");
  auto rows = parse_json(answer);
  ASSERT_TRUE(rows.ok() && rows->is_array()) << answer;
  ASSERT_EQ(rows->array_items().size(), 2u);
  EXPECT_EQ(rows->array_items()[1].find("title")->string(), "Next");
  EXPECT_EQ(rows->array_items()[1].find("inlinks")->to_u64(), 1u);

  // Both the start URL and the includeRegex pattern are unreadable here; the answer is the URL's
  // error.
  EXPECT_EQ(
      test::call_command(d, "crawl_site",
                         R"({"startUrl":"nowhere","limit":5,"options":{"includeRegex":"("},"liveProjectId":null})"),
      "error: Enter a valid absolute URL");
}

// A number out of its setting's range, or one no count can hold, is refused
// with a text naming the setting, before any request.
TEST(CrawlCommand, BadNumbersAreRefusedNamingTheSetting) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  testing_support::TempDb t;
  CrawlJobs jobs;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr, &jobs}, 1);
  // A 1 followed by 308 zeros is still a finite number in JSON but far beyond any count the
  // settings hold.
  const std::string huge = "1" + std::string(308, '0');
  // Numbers that cannot become the setting's count are refused while decoding `options`, so their
  // text carries this prefix; numbers that decode but fall outside the setting's range get the
  // bare error text.
  const std::string unreadable = "error: invalid args `options` for command `crawl_site`: ";
  // Decoding refusals: 2.5 is not whole, -5 is negative, and 1e308 and 18446744073709551616 are
  // above the largest count 18446744073709551615. In the array form of options the eleventh entry
  // is concurrency, so -1 there is refused with its text.
  struct Case {
    std::string options;
    std::string error;  // "" = accepted
  } cases[] = {
      {R"({"concurrency":)" + huge + "}", unreadable + "Concurrency must be a whole number from 1 to 32"},
      {R"({"maxDepth":1e308})", unreadable + "Maximum depth must be a whole number from 0 to 18446744073709551615"},
      {R"({"maxPageSizeKb":18446744073709551616})",
       unreadable + "Maximum page size (KB) must be a whole number from 0 to 18446744073709551615"},
      {R"({"maxLinksPerPage":2.5})",
       unreadable + "Maximum links per page must be a whole number from 0 to 18446744073709551615"},
      {R"({"timeout":-5})", unreadable + "Request timeout must be a whole number from 1 to 120"},
      {R"([null,null,null,null,null,null,null,null,null,null,-1,null,null,null,null,null,null,null,null,null,)"
       R"(null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       unreadable + "Concurrency must be a whole number from 1 to 32"},
      {R"({"concurrency":0})", "error: Concurrency must be a whole number from 1 to 32"},
      {R"({"concurrency":33})", "error: Concurrency must be a whole number from 1 to 32"},
      {R"({"timeout":0})", "error: Request timeout must be a whole number from 1 to 120"},
      {R"({"timeout":121})", "error: Request timeout must be a whole number from 1 to 120"},
      {R"({"maxRedirects":51})", "error: Maximum redirects must be a whole number from 0 to 50"},
      {R"({"languageToolEnabled":true,"languageToolUrl":"http://127.0.0.85/v2/check","languageToolMaxChars":999})",
       "error: Grammar characters per page must be a whole number from 1000 to 50000"},
      {R"({"languageToolEnabled":true,"languageToolUrl":"http://127.0.0.85/v2/check","languageToolMaxChars":50001})",
       "error: Grammar characters per page must be a whole number from 1000 to 50000"},
      // The bounds themselves are settings like any other; with the check
      // off its character count is not looked at.
      {R"({"concurrency":32,"timeout":120,"maxRedirects":50,"maxDepth":0,"maxPageSizeKb":18446744073709551615})", ""},
      {R"({"concurrency":1,"timeout":1,"maxRedirects":0,"languageToolEnabled":false,"languageToolMaxChars":7})", ""},
  };
  // Nothing listens here: an accepted crawl gets as far as the site, which it
  // cannot reach.
  const std::string start = "http://127.0.0.84:9/";
  // An accepted crawl fails only at the connection, so this answer shows that every setting passed
  // its checks.
  const std::string unreachable =
      "error: Could not reach " + start + ": the connection was refused (is the site running?)";
  for (const Case& c : cases) {
    const std::string answer = test::call_command(
        d, "crawl_site",
        R"({"startUrl":")" + start + R"(","limit":1,"options":)" + c.options + R"(,"liveProjectId":null})");
    if (c.error.empty()) {
      EXPECT_EQ(answer, unreachable) << c.options;
    } else {
      EXPECT_EQ(answer, c.error) << c.options;
    }
  }
  // start_crawl_job decodes options the same way, with its own name in the prefix.
  EXPECT_EQ(
      test::call_command(
          d, "start_crawl_job",
          R"({"projectId":"p","startUrl":")" + start + R"(","limit":1,"options":{"concurrency":)" + huge + "}}"),
      "error: invalid args `options` for command `start_crawl_job`: Concurrency must be a whole number from 1 to 32");
}

// A bridge on its own thread, serving `table` with `state`.
struct RunningCrawlBridge {
  RunningCrawlBridge(const std::vector<CommandEntry>& table, CommandState state) : dispatcher(table, state, 2) {}
  // stop comes before join so the thread running serve has a way to finish.
  ~RunningCrawlBridge() {
    bridge.stop();
    server.join();
  }
  // Members are built in declaration order: the dispatcher and hub before the bridge that refers
  // to them, and the port bound before the thread that serves requests starts.
  Dispatcher dispatcher;
  EventHub hub;
  CommandBridge bridge{dispatcher, hub, "secret-token"};
  // Binding port 0 lets the system choose a free port, read back here for the clients.
  int port = *bridge.bind(0);
  std::thread server{[this] { bridge.serve(); }};
};

// Rows of every shape a crawl answers: texts needing escapes, lists, maps.
Result<std::vector<CrawlRow>> made_rows(std::uint64_t count) {
  // Count 13 gives an error answer, so the test can check that errors keep the plain envelope
  // rather than a chunked one.
  if (count == 13) return Error{"Enter a valid absolute URL"};
  std::vector<CrawlRow> rows(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    CrawlRow& row = rows[i];
    // URLs carry a quote, a backslash and a non-ASCII letter, and titles a newline and a
    // three-byte euro sign, so string escaping is exercised; titles run from 700 to 999 characters
    // (700 + i % 300), so large counts make long answers.
    row.url = "https://example.test/p" + std::to_string(i) + "?q=\"\\\u00e9";
    row.status = 200;
    row.title = std::string(700 + i % 300, 't') + "\n\xe2\x82\xac";
    row.depth = i;
    row.responseTimeMs = i * 7;
    row.carbonEstimateGrams = 0.125 * static_cast<double>(i);
    row.outgoingUrls = {"https://example.test/a", "https://example.test/b" + std::to_string(i)};
    row.issues["missing-h1"] = {"a", "b"};
    row.customExtractions["price"] = std::to_string(i);
  }
  return rows;
}

// A list answer sent through the bridge in chunks is byte for byte the answer
// built whole, inside the same envelope; errors keep theirs.
TEST(CrawlCommand, TheBridgeSendsListAnswersInPiecesEqualToTheWholeAnswer) {
  // The table holds only this command: a task reading one argument, count, whose list answer the
  // bridge can send in pieces.
  const std::vector<CommandEntry> table{streamed<&made_rows>("made_rows", CommandMode::kTask, {"count"})};
  RunningCrawlBridge running(table, CommandState{});
  httplib::Client client("127.0.0.1", running.port);
  client.set_read_timeout(10, 0);
  const httplib::Headers auth{{"Authorization", "Bearer secret-token"}};
  // Counts cover an empty list, one row, the error case and large lists; 3000 rows of long titles
  // make the whole answer more than four pieces long, checked below.
  for (int count : {0, 1, 13, 400, 3000}) {
    const std::string args = R"({"count":)" + std::to_string(count) + "}";
    // The dispatcher's answer is the whole JSON value that the chunked body must reproduce inside
    // the envelope.
    const std::string whole = test::call_command(running.dispatcher, "made_rows", args);
    auto res = client.Post("/invoke/made_rows", auth, args, "application/json");
    ASSERT_TRUE(res) << count;
    EXPECT_EQ(res->status, 200);
    if (count == 13) {
      EXPECT_EQ(res->body, R"({"ok":false,"error":"Enter a valid absolute URL"})");
      continue;
    }
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(res->body, R"({"ok":true,"value":)" + whole + "}") << count;
    if (count == 3000) {
      EXPECT_GT(whole.size(), 4 * command_detail::ANSWER_PIECE_BYTES);
    }
  }
}

// crawl_site through the bridge: the page's envelope around the crawled rows.
TEST(CrawlCommand, CrawlSiteThroughTheBridgeAnswersItsRows) {
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  testing_support::TempDb t;
  CrawlJobs jobs;
  test::FixtureServer site("127.0.33.1");
  std::string links;
  // Sixty pages of about 2000 bytes each, all linked from the home page, make the crawl answer
  // long.
  for (int i = 0; i < 60; ++i) {
    site.page("/p" + std::to_string(i), "<title>Page " + std::to_string(i) + "</title>" + std::string(2000, 'w'));
    links += "<a href='/p" + std::to_string(i) + "'>p</a>";
  }
  site.page("/", "<title>Home</title>" + links);
  RunningCrawlBridge running(command_table(), CommandState{&t.db(), nullptr, &jobs});
  httplib::Client client("127.0.0.1", running.port);
  client.set_read_timeout(20, 0);
  // With a limit of 0 every page is answered here: 61 rows, the home page first and the last
  // linked page last.
  auto res = client.Post("/invoke/crawl_site", {{"Authorization", "Bearer secret-token"}},
                         R"({"startUrl":")" + site.url("/") + R"(","limit":0,"options":null,"liveProjectId":null})",
                         "application/json");
  ASSERT_TRUE(res);
  auto answer = parse_json(res->body);
  ASSERT_TRUE(answer.ok()) << res->body.substr(0, 300);
  ASSERT_TRUE(answer->find("ok")->boolean());
  const auto& rows = answer->find("value")->array_items();
  ASSERT_EQ(rows.size(), 61u);
  EXPECT_EQ(rows[0].find("title")->string(), "Home");
  EXPECT_EQ(rows[60].find("title")->string(), "Page 59");
}

}  // namespace
}  // namespace pellark
