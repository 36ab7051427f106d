/*
 * Tests the crawl store against a real database through the StoreTest fixture. save_crawl writes a
 * crawl and its derived tables. The tests read them back through load_crawl_rows,
 * load_crawl_page_rows, list_crawls, list_crawl_views and direct SQL. Most rows pass through
 * classified before saving, though saving also classifies rows that have no tabs. Tests that edit
 * tables directly go through conn() and call release() before using the store functions again.
 * They cover lifecycles across crawls, damaged JSON, legacy rows, out-of-range counts, ignoring,
 * coverage notes and deletion.
 */
#include "store/crawl_store.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "analysis/facets.hpp"
#include "store/json_columns.hpp"
#include "store/recommendations.hpp"
#include "store/row_index.hpp"
#include "store/schema.hpp"
#include "store_fixture.hpp"

namespace pellark {
namespace {

using testing_support::classified;
using testing_support::page_row;

class CrawlStoreTest : public testing_support::StoreTest {
 protected:
  // Records a failed expectation without aborting the test when saving fails. It then returns 0,
  // so later lookups on that id find nothing.
  std::int64_t save(const std::string& project, std::vector<CrawlRow> rows) {
    auto id = save_crawl(*db_, project, "https://site.test/", std::move(rows));
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : 0;
  }
  // On failure it records the error and returns an empty list, so the caller's size assertions
  // fail instead of reading an invalid result.
  std::vector<CrawlSummary> summaries(const std::string& project) {
    auto list = list_crawls(*db_, project);
    EXPECT_TRUE(list.ok()) << list.error();
    return list.ok() ? *list : std::vector<CrawlSummary>{};
  }
  // Searches by group id such as "H1::Missing H1" and returns nullptr when the group is absent.
  // The pointer refers into the summary's vector, so it is valid only while that summary lives.
  const StoredIssueGroup* group(const CrawlSummary& summary, std::string_view id) {
    for (const auto& g : summary.issueGroups) {
      if (g.id == id) return &g;
    }
    return nullptr;
  }
};

// Rows a and c lose their H1 and b keeps it. The H1 tab and the Missing H1 group should therefore
// hold exactly a and c, in row order.
std::vector<CrawlRow> three_rows_two_without_h1() {
  CrawlRow a = page_row("https://site.test/a");
  a.h1.clear();
  CrawlRow b = page_row("https://site.test/b");
  CrawlRow c = page_row("https://site.test/c");
  c.h1.clear();
  return {classified(a), classified(b), classified(c)};
}

TEST_F(CrawlStoreTest, StoresRowsWithEveryDerivedTableAndLoadsThemBack) {
  const auto rows = three_rows_two_without_h1();
  const std::int64_t id = save("p1", rows);

  // results_json stays "[]" because the rows go to crawl_rows instead. Each derived table gets one
  // row per crawl, except crawl_row_index, which gets one per row (3 here).
  EXPECT_EQ(value<std::int64_t>("SELECT url_count FROM crawls WHERE id=?1", id), 3);
  EXPECT_EQ(value<std::string>("SELECT results_json FROM crawls WHERE id=?1", id), "[]");
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", id), 3);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_facets WHERE crawl_id=?1", id), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_view_facets WHERE crawl_id=?1", id), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_row_index WHERE crawl_id=?1", id), 3);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_requirement_cache WHERE crawl_id=?1", id), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_recommendations WHERE crawl_id=?1", id), 1);

  auto loaded = load_crawl_rows(*db_, id);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->size(), 3u);
  EXPECT_EQ((*loaded)[2].url, "https://site.test/c");
  EXPECT_EQ((*loaded)[2].tabs, rows[2].tabs);

  const auto list = summaries("p1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].urlCount, 3);
  // Two of the three rows carry the H1 tab, matching the two rows that lost their heading.
  EXPECT_EQ(list[0].facets.tabCounts.at("H1"), 2u);
  const StoredIssueGroup* h1 = group(list[0], "H1::Missing H1");
  ASSERT_NE(h1, nullptr);
  EXPECT_EQ(h1->urls, (std::vector<std::string>{"https://site.test/a", "https://site.test/c"}));
  EXPECT_EQ(h1->count, 2u);
  // A priority of 200 goes with Medium impact and Low effort for this group.
  EXPECT_EQ(h1->priority, 200u);
  EXPECT_EQ(h1->impact, "Medium");
  EXPECT_EQ(h1->effort, "Low");
  EXPECT_EQ(h1->fixability, "Automatable");
  EXPECT_EQ(h1->confidence, "High");
  EXPECT_EQ(h1->title, "Missing H1");
  // The group is New because no earlier crawl of p1 exists. Its status stays active until its key
  // is ignored.
  EXPECT_EQ(h1->lifecycle, "New");
  EXPECT_EQ(h1->status, "active");
  EXPECT_EQ(list[0].issueGroups.size(), 1u);  // "Issue Pages" forms no group
}

TEST_F(CrawlStoreTest, GroupsPresentInThePreviousCrawlArePersistent) {
  CrawlRow first = page_row("https://site.test/");
  first.h1.clear();
  first.h2.clear();
  save("p1", {classified(first)});
  // A crawl of another project saved in between must not count as p1's previous crawl.
  save("other", {classified(page_row("https://other.test/"))});

  CrawlRow second = page_row("https://site.test/new");
  second.h1.clear();
  second.canonical.clear();
  // The newer crawl still lacks an H1, has its H2 again, and drops the canonical.
  save("p1", {classified(second)});

  const auto list = summaries("p1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_GT(list[0].id, list[1].id);  // same second: the higher id first
  // Missing H1 was also in p1's first crawl, so it becomes Persistent. The canonical group appears
  // for the first time and stays New.
  EXPECT_EQ(group(list[0], "H1::Missing H1")->lifecycle, "Persistent");
  EXPECT_EQ(group(list[0], "Canonicals::Missing canonical")->lifecycle, "New");
  // The older crawl's H2 group, absent from the newer crawl, still reads New.
  EXPECT_EQ(group(list[1], "H2::Missing H2")->lifecycle, "New");
}

TEST_F(CrawlStoreTest, EmptyCrawlIsStoredAndLoadsEmpty) {
  // An empty row list still creates a crawl record. Listing it yields no groups and no tab counts
  // rather than an error.
  const std::int64_t id = save("p1", {});
  auto loaded = load_crawl_rows(*db_, id);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->empty());
  const auto list = summaries("p1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].issueGroups.empty());
  EXPECT_TRUE(list[0].facets.tabCounts.empty());
}

TEST_F(CrawlStoreTest, CountBeyondTheDatabaseRangeFailsAndLeavesNothing) {
  CrawlRow huge = page_row("https://site.test/huge");
  // The largest unsigned 64-bit value does not fit SQLite's signed 64-bit integer, so storing this
  // row has to fail.
  huge.wordCount = std::numeric_limits<std::uint64_t>::max();
  auto id =
      save_crawl(*db_, "p1", "https://site.test/", {classified(page_row("https://site.test/")), classified(huge)});
  EXPECT_FALSE(id.ok());
  // ?1=?1 holds for any bound value, so these queries count every row in each table. All zeros
  // means the valid first row and the crawl record were rolled back together with the failing row.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawls WHERE ?1=?1", 0), 0);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE ?1=?1", 0), 0);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_issue_groups WHERE ?1=?1", 0), 0);
}

TEST_F(CrawlStoreTest, LoadingReclassifiesRowsWithoutTabsAndSkipsUnreadableOnes) {
  CrawlRow untabbed = page_row("https://site.test/raw");
  // With no title, this row should gain a Page Titles "Missing" issue once it is classified on
  // load.
  untabbed.title.clear();  // stored unclassified
  CrawlRow kept = classified(page_row("https://site.test/kept"));
  // Custom tabs and issues should survive loading, which shows that a row that already has tabs is
  // not reclassified.
  kept.tabs = {"Custom"};
  kept.issues = {{"Custom", {"label"}}};
  CrawlRow dup_a = classified(page_row("https://site.test/x"));
  CrawlRow dup_b = classified(page_row("https://site.test/y"));
  // Both copies share a content hash, so they form a duplicate pair when classified before saving.
  dup_a.contentHash = dup_b.contentHash = "same";
  const std::int64_t id = save("p1", {untabbed, kept, dup_a, dup_b});
  // Written without tabs by an older version (saving classifies them now).
  ASSERT_TRUE(conn()
                  .execute("UPDATE crawl_rows SET row_json=?2 WHERE crawl_id=?1 AND position=0", id,
                           crawl_row_to_json(untabbed))
                  .ok());
  // Position 2 (dup_a) becomes unreadable. Loading skips it and returns three rows, which moves
  // dup_b to index 2.
  ASSERT_TRUE(conn().execute("UPDATE crawl_rows SET row_json='not json' WHERE crawl_id=?1 AND position=2", id).ok());
  // Direct SQL is finished here, so the connection is released before the store functions use *db_
  // again.
  release();

  auto loaded = load_crawl_rows(*db_, id);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->size(), 3u);
  // The row rewritten without tabs was classified on load and gained the missing-title issue.
  EXPECT_EQ((*loaded)[0].issues.at("Page Titles"), std::vector<std::string>{"Missing"});
  EXPECT_EQ((*loaded)[1].tabs, std::vector<std::string>{"Custom"});
  // The remaining copy of the duplicate pair is alone now: no new mark, but
  // the stored mark stays.
  EXPECT_EQ((*loaded)[2].issues.at("Duplicates"), std::vector<std::string>{"Exact duplicate"});
}

// Rows saved without tabs are classified before anything is derived from
// them: the paged view, the facets and the issue groups agree with load_crawl.
TEST_F(CrawlStoreTest, SavingClassifiesRowsWithoutTabsAsLoadingDoes) {
  CrawlRow a = page_row("https://site.test/a");
  CrawlRow b = page_row("https://site.test/b");
  b.h1.clear();
  CrawlRow image = page_row("https://site.test/i.png");
  image.contentType = "image/png";
  const std::int64_t id = save("p1", {a, b, image});
  auto loaded = load_crawl_rows(*db_, id);
  ASSERT_TRUE(loaded.ok()) << loaded.error();

  // Tab counts rebuilt from the loaded rows are the expected values for every other view of the
  // same crawl.
  std::map<std::string, std::uint64_t> expected_tabs;
  for (const CrawlRow& row : *loaded) {
    ASSERT_FALSE(row.tabs.empty()) << row.url;
    for (const std::string& tab : row.tabs) ++expected_tabs[tab];
  }
  // All three rows, the image included, land in the Internal tab.
  EXPECT_EQ(expected_tabs.at("Internal"), 3u);
  for (const auto& [tab, count] : expected_tabs) {
    // For each tab, the paged query must report a total equal to that tab's count in the loaded
    // rows and return that many rows.
    auto page = load_crawl_page_rows(*db_, CrawlPageRequest{id, tab, "all", "", "", "asc", "", 0, 100});
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->total, count) << tab;
    EXPECT_EQ(page->rows.size(), count) << tab;
  }
  const std::vector<CrawlSummary> listed = summaries("p1");
  ASSERT_EQ(listed.size(), 1u);
  // Facets stored at save time must equal facets computed from the loaded rows.
  EXPECT_EQ(listed[0].facets.tabCounts, build_crawl_facets(*loaded).tabCounts);
  const StoredIssueGroup* missing_h1 = group(listed[0], "H1::Missing H1");
  ASSERT_NE(missing_h1, nullptr);
  // Only b lost its H1, so the group lists b alone.
  EXPECT_EQ(missing_h1->urls, std::vector<std::string>{"https://site.test/b"});
}

TEST_F(CrawlStoreTest, MissingCrawlsAndLegacyRows) {
  // An unknown id is an error carrying the database layer's no-rows text. An unknown project's
  // latest crawl is simply empty.
  auto missing = load_crawl_rows(*db_, 999);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
  auto latest = load_latest_crawl_rows(*db_, "nobody");
  ASSERT_TRUE(latest.ok());
  EXPECT_TRUE(latest->empty());

  CrawlRow legacy = page_row("https://site.test/legacy");
  legacy.h1.clear();
  // This crawl keeps its rows only in results_json, with no crawl_rows entries. Loading must read
  // that array and classify its unclassified row.
  const std::string legacy_json = "[" + crawl_row_to_json(legacy) + "]";
  ASSERT_TRUE(conn()
                  .execute("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('old','s',1,?1)",
                           legacy_json)
                  .ok());
  // '[' is unreadable JSON in results_json. Unlike a damaged crawl_rows entry, it fails the whole
  // load for project 'bad'.
  ASSERT_TRUE(
      conn().execute("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('bad','s',1,'[')").ok());
  release();
  auto old = load_latest_crawl_rows(*db_, "old");
  ASSERT_TRUE(old.ok()) << old.error();
  ASSERT_EQ(old->size(), 1u);
  EXPECT_EQ((*old)[0].issues.at("H1"), std::vector<std::string>{"Missing H1"});
  EXPECT_FALSE(load_latest_crawl_rows(*db_, "bad").ok());
}

TEST_F(CrawlStoreTest, ListingShowsIgnoredGroupsAndSurvivesDamagedUrlLists) {
  const std::int64_t id = save("p1", three_rows_two_without_h1());
  ASSERT_TRUE(set_issue_ignored(*db_, "p1", "H1::Missing H1", true).ok());
  // Corrupts the stored URL list and the facets. Listing still succeeds with empty URLs and tab
  // counts, and the group's stored count of 2 is kept.
  ASSERT_TRUE(conn().execute("UPDATE crawl_issue_groups SET urls_json='{' WHERE crawl_id=?1", id).ok());
  ASSERT_TRUE(conn().execute("UPDATE crawl_facets SET facets_json='[' WHERE crawl_id=?1", id).ok());
  release();
  const auto list = summaries("p1");
  const StoredIssueGroup* h1 = group(list.at(0), "H1::Missing H1");
  ASSERT_NE(h1, nullptr);
  // The ignored group is still listed, with its status changed rather than being hidden.
  EXPECT_EQ(h1->status, "ignored");
  EXPECT_TRUE(h1->urls.empty());
  EXPECT_EQ(h1->count, 2u);
  EXPECT_TRUE(list[0].facets.tabCounts.empty());
  // The same key in another project stays active.
  save("p2", three_rows_two_without_h1());
  // Ignoring is keyed by project, so the same group key in p2 stays active.
  EXPECT_EQ(group(summaries("p2").at(0), "H1::Missing H1")->status, "active");
}

// A crawl that did not reach every URL it found says so in both listings;
// a complete one (and one stored before the column existed) reads null.
TEST_F(CrawlStoreTest, ACrawlsCoverageNoteIsListedWithIt) {
  const std::string note = "Crawl stopped at the page limit of 3 URLs; 9 more URLs were queued.";
  // The first crawl goes through save_crawl with no note. The second goes through store_crawl on
  // the fixture connection with a note, so it is newer and listed first.
  save("p1", three_rows_two_without_h1());
  auto partial = store_crawl(conn(), "p1", "https://site.test/", three_rows_two_without_h1(), note);
  ASSERT_TRUE(partial.ok()) << partial.error();
  release();
  const std::vector<CrawlSummary> list = summaries("p1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].coverageNote, note);
  // The crawl saved without a note reads as nullopt, not an empty string.
  EXPECT_EQ(list[1].coverageNote, std::nullopt);
  auto views = list_crawl_views(*db_, "p1");
  ASSERT_TRUE(views.ok()) << views.error();
  EXPECT_EQ((*views)[0].coverageNote, note);
  EXPECT_EQ((*views)[1].coverageNote, std::nullopt);
}

TEST_F(CrawlStoreTest, DeleteRemovesTheCrawlButKeepsRequirementsAndRecommendations) {
  const std::int64_t id = save("p1", three_rows_two_without_h1());
  // Inserts a bare crawl record with no derived tables. It gets the higher id, so it lists first
  // in the views.
  ASSERT_TRUE(
      conn().execute("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('p1','s',0,'[]')").ok());
  release();
  auto views = list_crawl_views(*db_, "p1");
  ASSERT_TRUE(views.ok()) << views.error();
  ASSERT_EQ(views->size(), 2u);
  EXPECT_TRUE((*views)[0].facets.tabCounts.empty());  // no view facets stored
  EXPECT_EQ((*views)[1].facets.tabCounts.at("Internal"), 3u);

  ASSERT_TRUE(delete_crawl(*db_, id).ok());
  // Deleting an id that does not exist still succeeds.
  ASSERT_TRUE(delete_crawl(*db_, 12345).ok());
  EXPECT_EQ(summaries("p1").size(), 1u);
  EXPECT_EQ(list_crawl_views(*db_, "p1")->size(), 1u);
  // Every table holding rows derived from the crawl must be empty for the deleted id.
  for (const char* table : {"crawl_rows", "crawl_row_index", "crawl_row_facets", "crawl_view_facets", "crawl_facets",
                            "crawl_issue_groups"}) {
    EXPECT_EQ(value<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + table + " WHERE crawl_id=?1", id), 0) << table;
  }
  // Requirement-cache and recommendation rows outlive the crawl they came from.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_requirement_cache WHERE crawl_id=?1", id), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_recommendations WHERE crawl_id=?1", id), 1);
}

}  // namespace
}  // namespace pellark
