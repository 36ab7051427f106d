/*
 * Checks backfill_crawl_facets, which rebuilds the derived data of crawls stored with only their
 * crawl record and rows. The fixture writes such crawls directly with SQL, runs the backfill, then
 * counts rows in the facet, row index, row facet and requirement cache tables or reads pages
 * through the store. Each helper calls release() after using conn(). The tests show that readable
 * stored facets are kept, an unreadable crawl is skipped without failing the run, a second run
 * writes nothing, and stale requirement results are recomputed only once.
 */
#include "store/backfill.hpp"

#include <gtest/gtest.h>

#include "store/crawl_store.hpp"
#include "store/requirements.hpp"
#include "store/row_index.hpp"
#include "store_fixture.hpp"

namespace pellark {
namespace {

using testing_support::page_row;

class BackfillTest : public testing_support::StoreTest {
 protected:
  // A crawl as an older version left it: the crawl and its rows only.
  std::int64_t old_crawl(const std::vector<CrawlRow>& rows, std::string results_json = "[]") {
    // The crawl belongs to project p1 and its url_count is the number of rows. A malformed
    // results_json makes the whole crawl unreadable.
    sql::Connection& c = conn();
    EXPECT_TRUE(c.execute("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('p1','s',?1,?2)",
                          static_cast<std::int64_t>(rows.size()), results_json)
                    .ok());
    const std::int64_t id = c.last_insert_rowid();
    // Each row is stored with its position i, which keeps crawl order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(c.execute("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)", id,
                            static_cast<std::int64_t>(i), crawl_row_to_json(rows[i]))
                      .ok());
    }
    release();
    return id;
  }
  Status backfill() {
    Status status = backfill_crawl_facets(conn());
    release();
    return status;
  }
  std::int64_t count(const char* table, std::int64_t id) {
    // The table name is spliced into the SQL text because identifiers cannot be bound. Callers
    // pass only literal names.
    return value<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + table + " WHERE crawl_id=?1", id);
  }
};

TEST_F(BackfillTest, RebuildsDerivedDataOfOlderCrawls) {
  // Clearing one title gives the Page Titles tab's Missing filter exactly one row to find.
  CrawlRow missing_title = page_row("https://site.test/a");
  missing_title.title.clear();
  const std::int64_t id = old_crawl({missing_title, page_row("https://site.test/b")});
  ASSERT_TRUE(backfill().ok());

  // One row per crawl in each of these tables, but one index row per crawl row.
  for (const char* table : {"crawl_facets", "crawl_view_facets", "crawl_requirement_cache"})
    EXPECT_EQ(count(table, id), 1) << table;
  EXPECT_EQ(count("crawl_row_index", id), 2);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_row_facets WHERE crawl_id=?1 AND tab='__segment__'", id),
            5);

  // Reads the Missing filter of the Page Titles tab from the rebuilt data.
  CrawlPageRequest request{id, "Page Titles", "Missing", "", "", "", "", 0, 10};
  auto page = read_crawl_page(conn(), request);
  release();
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->total, 1u);
}

TEST_F(BackfillTest, KeepsReadableStoredFacets) {
  const std::int64_t id = old_crawl({page_row("https://site.test/a")});
  // The stored facets name a tab the core would not compute. Row facets follow them, and the
  // computed Internal tab is absent, so stored facets were used instead of rebuilt.
  ASSERT_TRUE(conn()
                  .execute("INSERT INTO crawl_facets(crawl_id,facets_json) VALUES(?1,?2)", id,
                           std::string(R"({"tabCounts":{"Stored":1},"tabPositions":{"Stored":[0]}})"))
                  .ok());
  release();
  ASSERT_TRUE(backfill().ok());
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_row_facets WHERE crawl_id=?1 AND tab='Stored'", id), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_row_facets WHERE crawl_id=?1 AND tab='Internal'", id), 0);
}

TEST_F(BackfillTest, UnreadableCrawlIsLeftForLaterWhileOthersAreRepaired) {
  // "[{" is not valid JSON, so this crawl cannot be read.
  const std::int64_t broken = old_crawl({}, "[{");
  const std::int64_t good = old_crawl({page_row("https://site.test/a")});
  ASSERT_TRUE(backfill().ok());
  // The broken crawl gets no facets, yet the run reports success and the other crawl is repaired.
  EXPECT_EQ(count("crawl_facets", broken), 0);
  EXPECT_EQ(count("crawl_row_index", good), 1);

  // Once everything readable is complete, a second run writes nothing.
  const std::int64_t changes_before = value<std::int64_t>("SELECT total_changes()+?1", 0);
  ASSERT_TRUE(backfill().ok());
  EXPECT_EQ(value<std::int64_t>("SELECT total_changes()+?1", 0), changes_before);
}

TEST_F(BackfillTest, RequirementResultsOfEarlierChecksAreComputedAgainOnce) {
  // A redirected, non-indexable row without a title.
  CrawlRow moved = page_row("https://site.test/moved");
  moved.status = 301;
  moved.indexability = "Non-indexable: response";
  moved.title.clear();
  const std::int64_t id = old_crawl({moved});
  // Written when every HTML row was judged by the content checks.
  const std::string stale = R"([{"name":"Successful indexable response","urls":["https://site.test/moved"]},)"
                            R"({"name":"Descriptive title","urls":["https://site.test/moved"]}])";
  // Creates the view tables first so the stale cache row can be inserted before the backfill runs.
  ASSERT_TRUE(ensure_crawl_view_tables(conn()).ok());
  ASSERT_TRUE(
      conn().execute("INSERT INTO crawl_requirement_cache(crawl_id,results_json) VALUES(?1,?2)", id, stale).ok());
  release();
  ASSERT_TRUE(backfill().ok());

  auto summary = read_requirements_summary(conn(), "p1");
  release();
  ASSERT_TRUE(summary.ok()) << summary.error();
  // Every check is listed, but only the response check names the redirected URL. The title check
  // no longer judges this non-indexable row.
  ASSERT_EQ(summary->results.size(), 12u);
  for (const auto& result : summary->results) {
    const bool response_check = result.name == "Successful indexable response";
    EXPECT_EQ(result.urls.size(), response_check ? 1u : 0u) << result.name;
  }

  // Computed once: a cache row written later stays as it is.
  ASSERT_TRUE(conn().execute("UPDATE crawl_requirement_cache SET results_json=?1 WHERE crawl_id=?2", stale, id).ok());
  release();
  ASSERT_TRUE(backfill().ok());
  EXPECT_EQ(value<std::string>("SELECT results_json FROM crawl_requirement_cache WHERE crawl_id=?1", id), stale);
}

}  // namespace
}  // namespace pellark
