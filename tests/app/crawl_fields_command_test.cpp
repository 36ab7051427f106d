#include "app/crawl_fields.hpp"

#include <gtest/gtest.h>

#include "../support/temp_db.hpp"
#include "analysis/site_health.hpp"
#include "store/crawl_store.hpp"
#include "store/findings.hpp"
#include "store/recommendations.hpp"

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

CrawlRow row_with_issues(std::string url, std::map<std::string, std::vector<std::string>> issues) {
  CrawlRow row;
  row.url = std::move(url);
  row.tabs = {"Internal"};
  row.issues = std::move(issues);
  return row;
}

// A URL limit shortens each group's list, never its count; a negative one is
// refused.
TEST(LoadCrawlIssueGroups, AnUrlLimitShortensTheListsNotTheCounts) {
  testing_support::TempDb t;
  auto id = save_crawl(t.db(), "p1", "https://s.test/",
                       {row_with_issues("https://s.test/a", {{"H1", {"Missing H1"}}}),
                        row_with_issues("https://s.test/b", {{"H1", {"Missing H1"}}})});
  ASSERT_TRUE(id.ok()) << id.error();
  const struct {
    std::optional<std::int64_t> limit;
    std::vector<std::string> urls;
  } cases[] = {
      {std::nullopt, {"https://s.test/a", "https://s.test/b"}},
      {0, {}},
      {1, {"https://s.test/a"}},
      {5, {"https://s.test/a", "https://s.test/b"}},
  };
  for (const auto& c : cases) {
    auto groups = load_crawl_issue_groups(t.db(), "p1", *id, c.limit);
    ASSERT_TRUE(groups.ok()) << groups.error();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].urls, c.urls) << c.limit.value_or(-1);
    EXPECT_EQ((*groups)[0].count, 2u);
  }
  EXPECT_EQ(load_crawl_issue_groups(t.db(), "p1", *id, -1).error(), "urlLimit must not be negative");
}

// The command answers what the rules give for the stored groups (the rules
// themselves are held to the page's table in tests/analysis), with the
// project's ignored groups marked, each group without its URL list, and the
// partial side read from the stored coverage note.
TEST(SummarizeCrawlFindings, AnswersTheStoredCrawlsFiguresWithoutTheirUrlLists) {
  testing_support::TempDb t;
  auto older = save_crawl(t.db(), "p1", "https://s.test/",
                          {row_with_issues("https://s.test/a", {{"H1", {"Missing H1"}}}),
                           row_with_issues("https://s.test/b", {{"H1", {"Missing H1"}}, {"H2", {"Missing H2"}}})});
  ASSERT_TRUE(older.ok()) << older.error();
  std::int64_t newer = 0;
  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    auto id = store_crawl(**conn, "p1", "https://s.test/",
                          {row_with_issues("https://s.test/b", {{"H1", {"Missing H1"}}}),
                           row_with_issues("https://s.test/c", {{"H1", {"Missing H1"}}, {"H2", {"Missing H2"}}}),
                           row_with_issues("https://s.test/d", {{"H1", {"Missing H1"}}}),
                           row_with_issues("https://s.test/e", {{"H1", {"Missing H1"}}})},
                          "Crawl stopped at the page limit of 4 URLs; 3 more URLs were queued.");
    ASSERT_TRUE(id.ok()) << id.error();
    newer = *id;
  }
  ASSERT_TRUE(set_issue_ignored(t.db(), "p1", "H2::Missing H2", true).ok());

  auto answer = summarize_crawl_findings(t.db(), "p1", newer, *older);
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto newer_groups = load_crawl_issue_groups(t.db(), "p1", newer);
  auto older_groups = load_crawl_issue_groups(t.db(), "p1", *older);
  ASSERT_TRUE(newer_groups.ok() && older_groups.ok());
  const CrawlFindings newer_findings{.url_count = 4, .partial = true, .groups = *newer_groups, .checked = {}};
  const CrawlFindings older_findings{.url_count = 2, .partial = false, .groups = *older_groups, .checked = {}};
  EXPECT_EQ(to_json(*answer), to_json(summarize_findings(newer_findings, &older_findings)));
  // H1 on b, c, d, e (25 each): 100 - 100/4; c, d, e are new, a no longer observed.
  EXPECT_EQ(answer->score, 75);
  ASSERT_TRUE(answer->change.has_value());
  EXPECT_EQ(to_json(*answer->change),
            R"({"added":3,"removed":0,"uncheckedNew":0,"uncheckedRemoved":1,"partial":"latest","notCompared":0,)"
            R"("notComparedClasses":[],"scoreChange":0})");
  ASSERT_EQ(answer->issueGroups.size(), 2u);
  EXPECT_EQ(answer->issueGroups[0].id, "H1::Missing H1");
  EXPECT_EQ(answer->issueGroups[0].count, 4u);
  EXPECT_EQ(answer->issueGroups[0].firstUrls,
            (std::vector<std::string>{"https://s.test/b", "https://s.test/c", "https://s.test/d"}));
  EXPECT_EQ(answer->issueGroups[1].status, "ignored");
  EXPECT_EQ(to_json(*answer).find("\"urls\""), std::string::npos);

  auto alone = summarize_crawl_findings(t.db(), "p1", *older, std::nullopt);
  ASSERT_TRUE(alone.ok()) << alone.error();
  EXPECT_FALSE(alone->change.has_value());
  EXPECT_EQ(alone->affectedUrls, 2u);

  // A crawl of another project, or none, is refused on either side.
  EXPECT_EQ(summarize_crawl_findings(t.db(), "p2", newer, std::nullopt).error(),
            "Crawl " + std::to_string(newer) + " does not exist");
  EXPECT_EQ(summarize_crawl_findings(t.db(), "p1", newer, newer + 1).error(),
            "Crawl " + std::to_string(newer + 1) + " does not exist");
}

RequirementFindingInput rule_finding(std::string name, std::vector<std::string> urls) {
  RequirementFindingInput f;
  f.source = "Audit Rules · API";
  f.name = std::move(name);
  f.severity = "Critical";
  f.fix = "Fix it.";
  f.urls = std::move(urls);
  return f;
}

// Three crawls of an unchanged site: the analysis run on the second only
// compares with the first as nothing new, its findings not compared; run
// again on the third with one page changed, the change counts. A database
// from before the record of checks gets it from the findings filed.
TEST(SummarizeCrawlFindings, ComparesAnalysisFindingsOnlyWhereBothCrawlsWereChecked) {
  testing_support::TempDb t;
  const std::vector<CrawlRow> rows{row_with_issues("https://s.test/a", {{"H1", {"Missing H1"}}}),
                                   row_with_issues("https://s.test/b", {})};
  std::vector<std::int64_t> crawls;
  const auto crawl_and_analyse = [&](std::vector<RequirementFindingInput> findings) {
    auto id = save_crawl(t.db(), "p1", "https://s.test/", rows);
    ASSERT_TRUE(id.ok()) << id.error();
    crawls.push_back(*id);
    if (!findings.empty()) {
      ASSERT_TRUE(sync_analysis_findings(t.db(), "p1", findings).ok());
    }
  };
  const auto change = [&](std::size_t newer) {
    auto answer = summarize_crawl_findings(t.db(), "p1", crawls[newer], crawls[newer - 1]);
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() && answer->change ? to_json(*answer->change) : std::string();
  };
  crawl_and_analyse({});
  crawl_and_analyse({rule_finding("Page title is missing", {"https://s.test/a", "https://s.test/b"}),
                     rule_finding("Thin content", {})});
  crawl_and_analyse({rule_finding("Page title is missing", {"https://s.test/a"}),
                     rule_finding("Thin content", {"https://s.test/b"})});

  EXPECT_EQ(change(1), R"({"added":0,"removed":0,"uncheckedNew":0,"uncheckedRemoved":0,"partial":"none",)"
                       R"("notCompared":2,"notComparedClasses":["Audit Rules · API"],"scoreChange":0})");
  EXPECT_EQ(change(2), R"({"added":1,"removed":1,"uncheckedNew":0,"uncheckedRemoved":0,"partial":"none",)"
                       R"("notCompared":0,"notComparedClasses":[],"scoreChange":0})");

  {
    auto conn = t.db().lock();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE((*conn)->execute_batch("DROP TABLE crawl_analysis_checks").ok());
  }
  // Rebuilt from the filed groups: the second crawl's clean "Thin content"
  // check left no group, so that one is no longer known to have been made.
  EXPECT_EQ(change(2), R"({"added":0,"removed":1,"uncheckedNew":0,"uncheckedRemoved":0,"partial":"none",)"
                       R"("notCompared":1,"notComparedClasses":["Audit Rules · API"],"scoreChange":30})");
}

}  // namespace
}  // namespace pellark
