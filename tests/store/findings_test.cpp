/*
 * Tests how issue group advice, finding severities and sync_analysis_findings shape the
 * crawl_issue_groups table and the recommendations listed from it. The fixture saves one p1 crawl
 * with a missing H1, so each test starts with the H1::Missing H1 group. Each sync replaces only
 * the groups of the sources it names. A failing sync leaves the earlier groups as they were.
 * Ignoring a group key removes it from the recommendations until it is un-ignored.
 */
#include "store/findings.hpp"

#include <gtest/gtest.h>

#include "store/crawl_store.hpp"
#include "store/issue_groups.hpp"
#include "store/recommendations.hpp"
#include "store_fixture.hpp"

namespace pellark {
namespace {

using testing_support::classified;
using testing_support::page_row;

TEST(IssueGroupAdvice, PriorityIsWeightDividedByEffort) {
  struct Case {
    const char* issue_class;
    std::int64_t priority;
    const char* fixability;
  };
  // Each class's impact and effort yield the listed priority, for example 300 for Canonicals and
  // 33 for Delivery. Lowercase "h1" still gets advice: 50 and Assisted.
  for (const Case& c : std::vector<Case>{{"Response Codes", 100, "Manual"},
                                         {"Canonicals", 300, "Automatable"},
                                         {"Directives", 150, "Assisted"},
                                         {"Delivery", 33, "Manual"},
                                         {"JavaScript", 33, "Manual"},
                                         {"Duplicates", 50, "Assisted"},
                                         {"h1", 50, "Assisted"}}) {
    SCOPED_TRACE(c.issue_class);
    const IssueGroupAdvice advice = issue_group_advice(c.issue_class);
    EXPECT_EQ(issue_group_priority(advice.impact, advice.effort), c.priority);
    EXPECT_EQ(advice.fixability, c.fixability);
  }
  // Medium impact with High effort gives 66.
  EXPECT_EQ(issue_group_priority("Medium", "High"), 66);
  // JavaScript and Limits share one detail text.
  EXPECT_EQ(issue_group_advice("JavaScript").detail, issue_group_advice("Limits").detail);
}

TEST(FindingSeverity, ExactSeverityWords) {
  EXPECT_EQ(finding_severity_values("Critical").priority, 150);
  EXPECT_EQ(finding_severity_values("Critical").impact, "High");
  EXPECT_EQ(finding_severity_values("Medium").priority, 67);
  // Matching is case-sensitive: "critical" is not recognised and gets Low impact with priority
  // 100.
  EXPECT_EQ(finding_severity_values("critical").impact, "Low");
  EXPECT_EQ(finding_severity_values("critical").priority, 100);
  EXPECT_EQ(finding_severity_values("Low").default_fixability, "Automatable");
}

class FindingsTest : public testing_support::StoreTest {
 protected:
  // Each test starts from one saved p1 crawl whose only row lacks an H1. crawl_id_ names that
  // crawl for group_keys.
  void SetUp() override {
    CrawlRow row = page_row("https://site.test/");
    row.h1.clear();
    auto id = save_crawl(*db_, "p1", "https://site.test/", {classified(row)});
    ASSERT_TRUE(id.ok()) << id.error();
    crawl_id_ = *id;
  }
  // Builds a Medium-severity finding with a fixed fix text. Effort and confidence keep their
  // defaults unless a test sets them.
  static RequirementFindingInput finding(std::string source, std::string name, std::vector<std::string> urls) {
    RequirementFindingInput f;
    f.source = std::move(source);
    f.name = std::move(name);
    f.severity = "Medium";
    f.fix = "Do it.";
    f.urls = std::move(urls);
    return f;
  }
  // Lists each group of the fixture crawl as class::type|lifecycle, sorted, so whole sets can be
  // compared. A query failure is discarded and shows up as a mismatching list.
  std::vector<std::string> group_keys() {
    std::vector<std::string> keys;
    (void)conn().for_each_row(
        "SELECT issue_class||'::'||issue_type||'|'||lifecycle FROM crawl_issue_groups WHERE crawl_id=?1 ORDER BY 1",
        [&](const sql::Row& row) -> Status {
          keys.push_back(*row.get<std::string>(0));
          return ok_status();
        },
        crawl_id_);
    release();
    return keys;
  }
  std::int64_t crawl_id_ = 0;
};

TEST_F(FindingsTest, ReplacesGroupsOfTheNamedSourcesOnly) {
  RequirementFindingInput perf = finding("Performance", "Slow LCP", {"https://site.test/"});
  perf.effort = "High";
  perf.confidence = "";
  ASSERT_TRUE(sync_analysis_findings(*db_, "p1", {finding("Requirements", "Title", {"https://site.test/"})}).ok());
  // Syncing the same Performance set twice leaves one group. The earlier Requirements group stays
  // because these calls name only Performance.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(sync_analysis_findings(*db_, "p1", {perf}).ok());
  // Groups from findings read Active, while the crawl-derived H1 group keeps New.
  EXPECT_EQ(group_keys(), (std::vector<std::string>{"H1::Missing H1|New", "Performance::Slow LCP|Active",
                                                    "Requirements::Title|Active"}));
  // Empty confidence is stored as empty text. Priority is 67, the Medium severity value, not the
  // 66 that Medium over High gives in issue_group_priority.
  EXPECT_EQ(value<std::string>("SELECT effort||'/'||confidence||'/'||priority FROM crawl_issue_groups WHERE "
                               "crawl_id=?1 AND issue_class='Performance'",
                               crawl_id_),
            "High//67");

  // A source named like a crawl-derived class replaces those groups; a
  // finding without URLs only clears its source.
  ASSERT_TRUE(sync_analysis_findings(
                  *db_, "p1", {finding("H1", "Custom", {"https://site.test/a"}), finding("Requirements", "Empty", {})})
                  .ok());
  // The crawl's Missing H1 group is replaced by H1::Custom, Requirements has no group left, and
  // Performance is untouched.
  EXPECT_EQ(group_keys(), (std::vector<std::string>{"H1::Custom|Active", "Performance::Slow LCP|Active"}));

  auto recs = list_recommendations(*db_, "p1");
  ASSERT_TRUE(recs.ok()) << recs.error();
  ASSERT_EQ(recs->size(), 2u);
  std::vector<std::string> titles{(*recs)[0].title, (*recs)[1].title};
  // Both findings are Medium, so the titles are sorted before comparing instead of relying on the
  // listing order.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Fix Custom", "Fix Slow LCP"}));
}

TEST_F(FindingsTest, RepeatedSourceAndNameFailsWithoutLosingEarlierGroups) {
  ASSERT_TRUE(sync_analysis_findings(*db_, "p1", {finding("Requirements", "Title", {"https://site.test/"})}).ok());
  const auto before = group_keys();
  // The same source and name twice in one call breaks a unique key. The earlier
  // Requirements::Title group must survive, so the replacement is undone as a whole.
  auto result = sync_analysis_findings(*db_, "p1",
                                       {finding("Requirements", "Other", {"https://site.test/"}),
                                        finding("Requirements", "Other", {"https://site.test/b"})});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("UNIQUE constraint failed"), std::string::npos) << result.error();
  EXPECT_EQ(group_keys(), before);
}

TEST_F(FindingsTest, ProjectWithoutCrawlsFails) {
  auto result = sync_analysis_findings(*db_, "nobody", {finding("Requirements", "Title", {"u"})});
  ASSERT_FALSE(result.ok());
  // A project with no stored crawl cannot take findings.
  EXPECT_EQ(result.error(), "Project not found: no crawl is stored for this project");
}

TEST_F(FindingsTest, RecommendationsFollowIgnoredGroupsAndCountUrls) {
  ASSERT_TRUE(sync_analysis_findings(*db_, "p1", {finding("Requirements", "Two", {"u1", "u2"})}).ok());
  auto recs = list_recommendations(*db_, "p1");
  ASSERT_TRUE(recs.ok()) << recs.error();
  ASSERT_EQ(recs->size(), 2u);
  // The H1 crawl group (priority 200) lists before the Medium finding (67). The rationale's noun
  // follows the URL count.
  EXPECT_EQ((*recs)[0].rationale, "Detected in 1 URL by the latest crawl analysis.");  // H1, priority 200
  EXPECT_EQ((*recs)[1].rationale, "Detected in 2 URLs by the latest crawl analysis.");
  EXPECT_EQ((*recs)[1].urls, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ((*recs)[1].status, "open");
  // A URL limit shortens the lists, never the counts; a negative one is refused.
  for (std::int64_t limit : {0, 1, 5}) {
    // Limits 0, 1 and 5 give 0, 1 and 2 URLs, while affectedCount stays 2.
    auto limited = list_recommendations(*db_, "p1", limit);
    ASSERT_TRUE(limited.ok()) << limited.error();
    EXPECT_EQ((*limited)[1].urls.size(), std::min<std::size_t>(2, limit)) << limit;
    EXPECT_EQ((*limited)[1].affectedCount, 2u);
  }
  EXPECT_EQ(list_recommendations(*db_, "p1", -1).error(), "urlLimit must not be negative");

  ASSERT_TRUE(set_issue_ignored(*db_, "p1", "H1::Missing H1", true).ok());
  // Keys match exactly, so the lowercase key stores an ignore that matches no group.
  ASSERT_TRUE(set_issue_ignored(*db_, "p1", "h1::Missing H1", true).ok());  // another key, hides nothing
  recs = list_recommendations(*db_, "p1");
  ASSERT_EQ(recs->size(), 1u);
  EXPECT_EQ((*recs)[0].sourceIssueId, "Requirements::Two");

  ASSERT_TRUE(set_issue_ignored(*db_, "p1", "H1::Missing H1", false).ok());
  EXPECT_EQ(list_recommendations(*db_, "p1")->size(), 2u);
  EXPECT_TRUE(list_recommendations(*db_, "nobody")->empty());
  // Ignoring a key in a project without crawls still succeeds.
  EXPECT_TRUE(set_issue_ignored(*db_, "nobody", "H1::Missing H1", true).ok());
}

}  // namespace
}  // namespace pellark
