#include <gtest/gtest.h>

#include <future>

#include "../support/temp_db.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "jobs/crawl_jobs.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;

CommandResult call(Dispatcher& d, const std::string& name, std::string_view args) {
  auto parsed = parse_json(args);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  std::promise<CommandResult> answer;
  auto answered = answer.get_future();
  d.dispatch(name, std::move(parsed).value(), [&](CommandResult r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answered.wait_for(10s), std::future_status::ready);
  return answered.get();
}

TEST(StoreCommands, SaveThenPageListAndFindings) {
  testing_support::TempDb t;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr}, 1);

  // One classified row in object form, one unclassified row in the
  // 14-element array form: saving classifies the second, so both are in
  // "Internal" as load_crawl returns them.
  auto saved = call(d, "save_crawl", R"({"projectId":"p1","startUrl":"https://s.test/","rows":[
      {"url":"https://s.test/b","status":200,"contentType":"text/html","title":"","description":"",
       "h1":"","canonical":"","wordCount":0,"depth":0,"internalLinks":0,"externalLinks":0,
       "indexability":"Indexable","tabs":["Internal"],"issues":{"H1":["Missing H1"]}},
      ["https://s.test/a",404,"text/html","","","","","",0,1,0,0,0,"Non-indexable: 404"]]})");
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string id = *saved;

  auto page = call(d, "load_crawl_page", R"({"crawlId":)" + id + R"(,"tab":"Internal","issueFilter":"all","query":"",
                       "sort":"address","direction":"desc","segment":"","offset":0,"limit":0})");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->rfind(R"({"rows":[{"url":"https://s.test/b",)", 0), 0u) << *page;
  EXPECT_NE(page->find(R"(],"total":2})"), std::string::npos) << *page;

  auto missing = call(d, "load_crawl_page", R"({"crawlId":1,"tab":"Internal"})");
  EXPECT_FALSE(missing.ok());

  auto findings = call(d, "sync_analysis_findings", R"({"projectId":"p1","findings":[
      ["Performance","Slow LCP","High","Cache it.",["https://s.test/a"],null,null,null]]})");
  ASSERT_TRUE(findings.ok()) << findings.error();
  auto list = call(d, "list_crawls", R"({"projectId":"p1"})");
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_NE(list->find(R"("id":"Performance::Slow LCP")"), std::string::npos);
  EXPECT_NE(list->find(R"("id":"H1::Missing H1")"), std::string::npos);

  auto requirements = call(d, "load_requirements_summary", R"({"projectId":"p1"})");
  ASSERT_TRUE(requirements.ok()) << requirements.error();
  EXPECT_EQ(requirements->rfind(
                R"({"urlCount":2,"results":[{"name":"Successful indexable response","urls":["https://s.test/a"]})", 0),
            0u)
      << *requirements;

  ASSERT_TRUE(call(d, "delete_crawl", R"({"crawlId":)" + id + "}").ok());
  auto latest = call(d, "load_latest_crawl", R"({"projectId":"p1"})");
  ASSERT_TRUE(latest.ok()) << latest.error();
  EXPECT_EQ(*latest, "[]");
}

// A whole-crawl read holds neither the one executor of quick commands nor
// the shared connection: with load_crawl's answer held back (its reply does
// not return until the others have answered), the crawl's progress, a store
// command and one URL's incoming links are all answered. Were load_crawl a
// quick command, or did it hold the shared lock, they would wait behind it and
// the wait below would run out.
TEST(StoreCommands, WholeCrawlReadsHoldUpNoOtherCommand) {
  testing_support::TempDb t;
  CrawlJobs jobs;
  Dispatcher d(command_table(), CommandState{&t.db(), nullptr, &jobs}, 1);
  auto saved = call(d, "save_crawl", R"({"projectId":"p1","startUrl":"https://s.test/","rows":[
      ["https://s.test/",200,"text/html","","","","","",0,0,1,0,0,"Indexable"],
      {"url":"https://s.test/a","status":200,"contentType":"text/html","title":"","description":"",
       "h1":"","canonical":"","wordCount":0,"depth":1,"internalLinks":1,"externalLinks":0,
       "indexability":"Indexable","outgoingUrls":["https://s.test/b/","https://s.test/"]},
      {"url":"https://s.test/b","status":301,"contentType":"text/html","title":"","description":"",
       "h1":"","canonical":"","wordCount":0,"depth":1,"internalLinks":1,"externalLinks":0,
       "indexability":"Non-indexable: 301","outgoingUrls":["https://s.test/b"]}]})");
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string id = *saved;

  // Lets the held answers go, at the latest when the test ends (before the
  // dispatcher joins their threads).
  struct Release {
    std::promise<void> promise;
    bool done = false;
    void now() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Release() { now(); }
  } others_answered;
  std::shared_future<void> release = others_answered.promise.get_future().share();
  std::promise<CommandResult> whole;
  auto whole_answer = whole.get_future();
  for (const char* name : {"load_crawl", "load_latest_crawl"}) {
    const std::string args = std::string(name) == "load_crawl" ? R"({"crawlId":)" + id + "}" : R"({"projectId":"p1"})";
    d.dispatch(name, std::move(parse_json(args)).value(), [&, release, name](CommandResult r) {
      release.wait();
      if (std::string(name) == "load_crawl") whole.set_value(std::move(r));
    });
  }

  auto progress = call(d, "get_crawl_progress", R"({"projectId":"p1"})");
  ASSERT_TRUE(progress.ok()) << progress.error();
  auto views = call(d, "list_crawl_views", R"({"projectId":"p1"})");
  ASSERT_TRUE(views.ok()) << views.error();
  EXPECT_NE(views->find(R"("urlCount":3)"), std::string::npos) << *views;
  auto incoming =
      call(d, "load_incoming_links", R"({"crawlId":)" + id + R"(,"url":"https://s.test/b","offset":0,"limit":10})");
  ASSERT_TRUE(incoming.ok()) << incoming.error();
  EXPECT_EQ(*incoming, R"({"rows":[{"url":"https://s.test/a","status":200,"indexability":"Indexable","position":1},)"
                       R"({"url":"https://s.test/b","status":301,"indexability":"Non-indexable: 301","position":2}],)"
                       R"("total":2})");
  EXPECT_NE(whole_answer.wait_for(0s), std::future_status::ready);

  others_answered.now();
  ASSERT_EQ(whole_answer.wait_for(60s), std::future_status::ready);
  auto rows = whole_answer.get();
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_NE(rows->find(R"("url":"https://s.test/b")"), std::string::npos);
}

}  // namespace
}  // namespace pellark
