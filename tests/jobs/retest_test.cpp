#include "jobs/retest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../store/store_fixture.hpp"
#include "../support/http_fixture.hpp"
#include "store/crawl_store.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using test::FixtureServer;
using test::ScopedEnv;
using testing_support::page_row;

class Retest : public testing_support::StoreTest {
 protected:
  Retest() : site_("127.0.7.20") {}

  // A crawl of `project` with one row per path of the site (depth = index).
  std::int64_t store(const std::string& project, const std::vector<std::string>& paths) {
    std::vector<CrawlRow> rows;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      CrawlRow row = page_row(site_.url(paths[i]));
      row.depth = i;
      row.inlinks = 7;
      row.audit.grammarIssues = {"old grammar finding"};
      row.audit.hreflangIssues = {"old hreflang finding"};
      rows.push_back(testing_support::classified(row));
    }
    const std::int64_t id = store_crawl(conn(), project, site_.url("/"), rows).value();
    release();
    return id;
  }
  std::string stored_json(std::int64_t crawl_id, std::int64_t position) {
    release();
    auto c = db_->lock();
    return (*c)->query_value<std::string>("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 AND position=?2",
                                          crawl_id, position)
        .value();
  }
  Result<CrawlRow> retest(const std::string& project, std::int64_t crawl_id, const std::string& url,
                          std::chrono::milliseconds limit = kRetestLimit) {
    release();
    return retest_crawl_url_with(*db_, project, crawl_id, url, limit);
  }

  ScopedEnv allow_{"ALLOW_PRIVATE_OUTBOUND", "true"};
  FixtureServer site_;
};

TEST_F(Retest, RebuildsThePageFieldsAndWritesTheRowBack) {
  site_.page("/dir/",
             "<html><head><title>Fresh</title><meta name='description' content='About'>"
             "<meta name='robots' content='NOINDEX, Follow'>"
             "<script type='application/ld+json'>{broken</script></head>"
             "<body><h1>One</h1><h2>Two</h2><p>three words here</p></body></html>");
  const std::int64_t crawl = store("p", {"/", "/dir"});

  auto row = retest("p", crawl, site_.url("/dir/"));  // trailing slash aside
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->url, site_.url("/dir"));
  EXPECT_EQ(row->depth, 1u);
  EXPECT_EQ(row->inlinks, 7u);
  EXPECT_EQ(row->status, 200);
  EXPECT_EQ(row->contentType, "text/html");
  EXPECT_EQ(row->title, "Fresh");
  EXPECT_EQ(row->description, "About");
  EXPECT_EQ(row->h1, "One");
  EXPECT_EQ(row->h2, "Two");
  EXPECT_EQ(row->robots, "noindex, follow");
  EXPECT_EQ(row->indexability, "Non-indexable");
  EXPECT_EQ(row->canonical, site_.url("/dir/"));  // no canonical link: the final URL
  EXPECT_EQ(row->finalUrl, site_.url("/dir/"));
  EXPECT_EQ(row->wordCount, 5u);
  EXPECT_EQ(row->structuredDataCount, 1u);
  EXPECT_EQ(row->audit.structuredDataIssues, std::vector<std::string>{"Invalid JSON-LD syntax"});
  EXPECT_TRUE(row->audit.grammarIssues.empty());
  EXPECT_TRUE(row->audit.hreflangIssues.empty());
  EXPECT_EQ(stored_json(crawl, 1), to_json(*row));
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 0))->title, std::string(40, 't'));  // other rows untouched
}

TEST_F(Retest, KeepsTheTenthRedirectsStatusWithAnEmptyPage) {
  site_.redirect("/", "/loop").redirect("/loop", "/");
  const std::int64_t crawl = store("p", {"/"});
  auto row = retest("p", crawl, site_.url("/"));
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->status, 302);
  EXPECT_EQ(row->sizeBytes, 0u);
  EXPECT_EQ(row->wordCount, 0u);
  EXPECT_EQ(row->indexability, "Non-indexable");
}

TEST_F(Retest, ReportsWhatCannotBeRetestedAndChangesNothing) {
  site_.slow("/slow", 2s, "<title>late</title>").page("/", "<title>x</title>");
  const std::int64_t crawl = store("p", {"/", "/slow"});
  const std::string before = stored_json(crawl, 1);

  EXPECT_EQ(retest("q", crawl, site_.url("/")).error(),
            "The selected crawl is no longer available: Query returned no rows");
  EXPECT_EQ(retest("p", crawl + 99, site_.url("/")).error(),
            "The selected crawl is no longer available: Query returned no rows");
  EXPECT_EQ(retest("p", crawl, site_.url("/SLOW")).error(), "The URL is not present in the selected crawl");
  EXPECT_EQ(retest("p", crawl, site_.url("/slow"), 300ms).error(), RETEST_TIMEOUT_TEXT);
  EXPECT_EQ(stored_json(crawl, 1), before);
  EXPECT_TRUE(site_.requests("/").empty());
}

TEST_F(Retest, CopiesLegacyRowsIntoTheRowTableFirst) {
  site_.page("/b", "<title>New B</title>");
  std::vector<CrawlRow> rows = {page_row(site_.url("/a")), page_row(site_.url("/b")), page_row(site_.url("/c"))};
  std::string legacy = "[";
  for (const CrawlRow& r : rows) legacy += (legacy.size() > 1 ? "," : "") + to_json(r);
  legacy += "]";
  ASSERT_TRUE(conn()
                  .execute("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('p',?1,3,?2)",
                           site_.url("/"), legacy)
                  .ok());
  const std::int64_t crawl = conn().last_insert_rowid();

  ASSERT_TRUE(retest("p", crawl, site_.url("/b")).ok());
  release();
  EXPECT_EQ(temp_db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", crawl), 3);
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 0))->url, site_.url("/a"));
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 1))->title, "New B");
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 2))->url, site_.url("/c"));
  // A second retest finds the rows in place.
  ASSERT_TRUE(retest("p", crawl, site_.url("/b")).ok());
  release();
  EXPECT_EQ(temp_db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", crawl), 3);
}

}  // namespace
}  // namespace pellark
