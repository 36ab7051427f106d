/*
 * Tests finalize_crawl_retest, which rebuilds a crawl's issue groups once its rows have been
 * retested. The fixture stores one-row crawls and files extra groups by direct INSERT. Each count
 * releases the fixture's connection and then reads through temp_db_. The test checks three things:
 * a crawl asked for under the wrong project is refused and left untouched; a hand-filed
 * Requirements group is kept while a hand-filed Content group is dropped; and lifecycles come from
 * comparing the crawl with another crawl of the same project.
 */
#include "jobs/retest_finalize.hpp"

#include <gtest/gtest.h>

#include "../store/store_fixture.hpp"
#include "store/crawl_store.hpp"

namespace pellark {
namespace {

using testing_support::classified;
using testing_support::page_row;

class FinalizeRetest : public testing_support::StoreTest {
 protected:
  // Stores a separate one-row crawl for `project` on every call and returns its id, which is how
  // the test gets an older and a newer crawl of p.
  std::int64_t store(const std::string& project) {
    CrawlRow row = page_row("http://127.0.0.1/a");
    row.title = "";
    std::vector<CrawlRow> rows = {classified(row)};
    return store_crawl(conn(), project, "http://127.0.0.1/", rows).value();
  }
  // Files a group straight into crawl_issue_groups with lifecycle 'Active', so the test can see
  // which classes finalising keeps and which it replaces.
  void add_group(std::int64_t crawl_id, const std::string& issue_class, const std::string& issue_type) {
    ASSERT_TRUE(conn()
                    .execute("INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,"
                             "confidence,effort,url_count,urls_json,priority,lifecycle,fixability) "
                             "VALUES(?1,?2,?3,'t','d','High','High','Low',1,'[]',100,'Active','Assisted')",
                             crawl_id, issue_class, issue_type)
                    .ok());
  }
  // `where` is pasted into the SQL as written, so callers pass a whole condition.
  std::int64_t count(std::int64_t crawl_id, const std::string& where) {
    release();
    return temp_db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1 AND " + where,
                                        crawl_id);
  }
};

TEST_F(FinalizeRetest, RebuildsCrawlGroupsAgainstTheNewestOtherCrawlAndKeepsPageGroups) {
  const std::int64_t older = store("p");
  const std::int64_t newer = store("p");
  const std::int64_t only = store("q");
  add_group(older, "Requirements", "Sitemap");
  add_group(older, "Content", "Stale finding");
  release();

  // `older` belongs to p, so asking for it under q finds no row; the error carries the query's own
  // message and the hand-filed group stays.
  auto refused = finalize_crawl_retest(*db_, "q", older);
  EXPECT_EQ(refused.error(), "The selected crawl is no longer available: Query returned no rows");
  EXPECT_EQ(count(older, "issue_type='Stale finding'"), 1);

  ASSERT_TRUE(finalize_crawl_retest(*db_, "p", older).ok());
  EXPECT_EQ(count(older, "issue_type='Stale finding'"), 0);
  EXPECT_EQ(count(older, "issue_class='Requirements' AND lifecycle='Active'"), 1);
  // The record that the crawl was checked for the analysis groups (filled
  // from the groups filed before it existed) follows the groups kept.
  const auto checked = [&](const std::string& issue_class) {
    release();
    return temp_db_.value<std::int64_t>(
        "SELECT COUNT(*) FROM crawl_analysis_checks WHERE crawl_id=?1 AND issue_class=?2", older, issue_class);
  };
  EXPECT_EQ(checked("Requirements"), 1);
  EXPECT_EQ(checked("Content"), 0);
  // The newer crawl's keys are the previous keys: the same issues persist.
  EXPECT_GT(count(older, "lifecycle='Persistent'"), 0);
  EXPECT_EQ(count(older, "lifecycle='New'"), 0);

  // `only` is the sole crawl of q, so there is nothing to match keys against and the rebuilt
  // groups count as New.
  ASSERT_TRUE(finalize_crawl_retest(*db_, "q", only).ok());
  EXPECT_EQ(count(only, "lifecycle='Persistent'"), 0);
  EXPECT_GT(count(only, "lifecycle='New'"), 0);
  (void)newer;
}

}  // namespace
}  // namespace pellark
