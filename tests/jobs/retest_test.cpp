/*
 * Tests retest_crawl_url_with, which fetches one stored URL of a crawl again, rebuilds its row and
 * writes it back in place. The Retest fixture serves pages from a local FixtureServer and sets
 * ALLOW_PRIVATE_OUTBOUND for its lifetime. It stores crawls through the StoreTest connection,
 * releasing that connection before every call that takes the database itself. The tests cover the
 * rebuilt fields, rows of every kind coming back unchanged, redirects kept as redirect rows,
 * refusals that change nothing, and crawls whose rows exist only as legacy results_json. Where
 * issue groups or the paging index are checked, finalize_crawl_retest runs first.
 */
#include "jobs/retest.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../store/store_fixture.hpp"
#include "../support/http_fixture.hpp"
#include "crawl/crawl_loop.hpp"
#include "jobs/retest_finalize.hpp"
#include "records/crawl_options.hpp"
#include "store/crawl_store.hpp"
#include "store/row_index.hpp"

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
      // Depth follows position and inlinks is fixed at 7, so a test can see that a retest keeps
      // both stored values rather than recomputing them.
      row.depth = i;
      row.inlinks = 7;
      // Planted findings that the first test expects a retest to clear rather than carry over.
      row.audit.grammarIssues = {"old grammar finding"};
      row.audit.hreflangIssues = {"old hreflang finding"};
      rows.push_back(testing_support::classified(row));
    }
    const std::int64_t id = store_crawl(conn(), project, site_.url("/"), rows).value();
    // Released so that a following retest or read can take the database.
    release();
    return id;
  }
  // The crawl's issue groups, one line each, in key order.
  std::string issue_groups(std::int64_t crawl_id) {
    release();
    // The lock is held for the whole read, and the statement is stepped until step() reports no
    // more rows.
    auto c = db_->lock();
    auto stmt = (*c)->prepare(
        "SELECT issue_class||'|'||issue_type||'|'||url_count||'|'||urls_json||'|'||priority||'|'||lifecycle "
        "FROM crawl_issue_groups WHERE crawl_id=?1 ORDER BY issue_class,issue_type");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind_all(crawl_id).ok());
    std::string out;
    while (*stmt->step()) out += sql::Row(*stmt).get<std::string>(0).value() + "\n";
    return out;
  }
  // The stored JSON of one row, looked up by its position in the crawl.
  std::string stored_json(std::int64_t crawl_id, std::int64_t position) {
    release();
    auto c = db_->lock();
    return (*c)
        ->query_value<std::string>("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 AND position=?2", crawl_id,
                                   position)
        .value();
  }
  // The fetch limit defaults to RETEST_LIMIT; the refusal test passes 300ms to reach the timeout.
  Result<CrawlRow> retest(const std::string& project, std::int64_t crawl_id, const std::string& url,
                          std::chrono::milliseconds limit = RETEST_LIMIT) {
    release();
    return retest_crawl_url_with(*db_, project, crawl_id, url, limit);
  }

  // Sets ALLOW_PRIVATE_OUTBOUND to true for as long as the fixture lives, covering every test
  // below.
  ScopedEnv allow_{"ALLOW_PRIVATE_OUTBOUND", "true"};
  FixtureServer site_;
};

TEST_F(Retest, RebuildsThePageFieldsAndWritesTheRowBack) {
  site_.page("/dir",
             "<html><head><title>Fresh</title><meta name='description' content='About'>"
             "<meta name='robots' content='NOINDEX, Follow'>"
             "<script type='application/ld+json'>{broken</script></head>"
             "<body><h1>One</h1><h2>Two</h2><p>three words here</p><a href='/next'>next</a></body></html>");
  const std::int64_t crawl = store("p", {"/", "/dir"});
  // A freshly stored crawl has one crawl_rows_as_loaded entry; the check after the retest finds
  // none.
  EXPECT_EQ(temp_db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows_as_loaded WHERE crawl_id=?1", crawl), 1);

  auto row = retest("p", crawl, site_.url("/dir/"));  // trailing slash aside
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->url, site_.url("/dir"));
  // Position 1 in store() gave depth 1, and the retest keeps it.
  EXPECT_EQ(row->depth, 1u);
  EXPECT_EQ(row->inlinks, 7u);
  EXPECT_EQ(row->status, 200);
  EXPECT_EQ(row->contentType, "text/html; charset=utf-8");  // as served
  EXPECT_EQ(row->title, "Fresh");
  EXPECT_EQ(row->description, "About");
  EXPECT_EQ(row->h1, "One");
  EXPECT_EQ(row->h2, "Two");
  EXPECT_EQ(row->robots, "noindex, follow");
  EXPECT_EQ(row->indexability, "Non-indexable: noindex");
  EXPECT_EQ(row->canonical, site_.url("/dir"));  // no canonical link: the page itself
  EXPECT_EQ(row->finalUrl, site_.url("/dir"));
  // One, Two, three words here and next make six words.
  EXPECT_EQ(row->wordCount, 6u);  // the link text too
  // The broken ld+json block still counts as one item of structured data and is reported as
  // invalid.
  EXPECT_EQ(row->structuredDataCount, 1u);
  EXPECT_EQ(row->outgoingUrls, std::vector<std::string>{site_.url("/next")});
  EXPECT_EQ(row->audit.structuredDataIssues, std::vector<std::string>{"Invalid JSON-LD syntax"});
  // The findings store() planted are gone: the audit is rebuilt, not merged.
  EXPECT_TRUE(row->audit.grammarIssues.empty());
  EXPECT_TRUE(row->audit.hreflangIssues.empty());
  // Position 1 now holds exactly the returned row.
  EXPECT_EQ(stored_json(crawl, 1), to_json(*row));
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 0))->title, std::string(40, 't'));  // other rows untouched
  EXPECT_EQ(site_.requests("/dir").size(), 1u);  // the stored URL, redirects not followed
  // The crawl's rows are no longer all answered as stored.
  EXPECT_EQ(temp_db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows_as_loaded WHERE crawl_id=?1", crawl), 0);

  // Once the retests are finalised, the paging index finds the row by its new
  // title and tab, and no longer by the old one.
  release();
  ASSERT_TRUE(finalize_crawl_retest(*db_, "p", crawl).ok());
  const auto found = [&](const std::string& tab, const std::string& query) {
    auto page = load_crawl_page_rows(*db_, CrawlPageRequest{crawl, tab, "all", query, "", "asc", "", 0, 50});
    EXPECT_TRUE(page.ok()) << page.error();
    // A failed load counts as zero matches, so the EXPECT_EQ that follows fails too.
    return page.ok() ? page->total : 0;
  };
  // The query 'fresh' finds the title Fresh, so matching ignores case; 'about' finds the
  // description the same way.
  EXPECT_EQ(found("Internal", "fresh"), 1u);
  EXPECT_EQ(found("Internal", std::string(40, 't')), 1u);  // the other row's title, as stored
  EXPECT_EQ(found("Internal", "about"), 1u);
}

// Every kind of row a crawl stores, retested while its page is unchanged,
// comes back as it was stored (a page still broken stays broken), and the
// issue groups rebuilt afterwards are those the crawl was stored with: with
// the crawl's own options when its job is the project's recorded one, and
// with the defaults otherwise.
TEST_F(Retest, AnUnchangedPageGivesBackItsRowAndTheGroupsStay) {
  const std::string page = "<!doctype html><html lang=en><head><title>A page of the site</title></head><body>";
  const std::string html = "text/html; charset=utf-8";
  std::string eleven_links;  // one more than the job's options follow
  for (int i = 0; i < 11; ++i) eleven_links += "<a href='/'>home</a>";
  site_
      .page("/", page +
                     "<h1>Home</h1><a href='/noindex'>a</a><a href='/header-noindex'>b</a><a href='/gone'>c</a>"
                     "<a href='/removed'>d</a><a href='/error'>e</a><a href='/moved'>f</a><a href='/doc.pdf'>g</a>"
                     "<a href='/copy-1'>h</a><a href='/copy-2'>i</a><img src='/big.png'></body></html>")
      .page("/noindex", page + "<meta name=robots content=noindex><p>hidden</p>" + eleven_links + "</body></html>")
      .page("/header-noindex", page + "<p>hidden by header</p></body></html>", html, 200, {{"X-Robots-Tag", "noindex"}})
      .page("/gone", page + "<h1>Not found</h1></body></html>", html, 404)
      .page("/removed", page + "<h1>Gone</h1></body></html>", html, 410)
      .page("/error", page + "<h1>Error</h1></body></html>", html, 500)
      .page("/big.png", std::string(3'000'000, '\x89'), "image/png")
      .page("/doc.pdf", "%PDF-1.4 words words", "application/pdf")
      .page("/copy-1", page + "<p>the same words</p></body></html>")
      .page("/copy-2", page + "<p>the same words</p></body></html>");
  // A 301 with a body; with maxRedirects 0 the crawl cannot follow it, so this row's indexability
  // differs between the two passes.
  site_.on("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/");
    res.set_content("<html><title>Moved</title></html>", "text/html");
  });

  // At most ten links per page and no redirects followed. Both change the stored rows, so the
  // retests must use these options on the second pass to reproduce them.
  CrawlOptions limited;
  limited.maxLinksPerPage = 10;
  limited.maxRedirects = 0;
  // The first pass uses the defaults and the second uses `limited`; each pass stores a new crawl
  // in project p.
  for (const std::optional<CrawlOptions>& options : {std::optional<CrawlOptions>(), std::optional(limited)}) {
    SCOPED_TRACE(options ? "with the job's options" : "defaults");
    auto crawled = run_crawl(site_.url("/"), 0, options);
    ASSERT_TRUE(crawled.ok()) << crawled.error();
    std::vector<CrawlRow> rows = std::move(crawled).value();
    // Cross-row findings such as duplicates need every row at once, so they are filled in before
    // storing.
    materialize_cross_row_issues(rows);
    const std::int64_t crawl = store_crawl(conn(), "p", site_.url("/"), rows).value();
    if (options) {
      // Records `limited` as the options of project p's job for this crawl; INSERT OR REPLACE
      // reuses the job id 'job'.
      ASSERT_TRUE(conn()
                      .execute("INSERT OR REPLACE INTO crawl_jobs(project_id,job_id,start_url,state,started_at,"
                               "crawl_id,options_json) VALUES('p','job',?1,'completed',0,?2,?3)",
                               site_.url("/"), crawl, crawl_options_to_json(options))
                      .ok());
    }
    // A snapshot of the groups as stored, compared again after finalising.
    const std::string groups = issue_groups(crawl);
    ASSERT_NE(groups.find("Duplicates|Exact duplicate"), std::string::npos);
    ASSERT_NE(groups.find("Delivery|Large response"), std::string::npos);

    std::set<std::string> kinds;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].url);
      // Status plus indexability, so the set below shows that every kind of row was retested.
      kinds.insert(std::to_string(rows[i].status) + " " + rows[i].indexability);
      const std::string before = stored_json(crawl, static_cast<std::int64_t>(i));
      auto row = retest("p", crawl, rows[i].url);
      ASSERT_TRUE(row.ok()) << row.error();
      // The JSON is equal byte for byte, and the stored copy is left unchanged too.
      EXPECT_EQ(to_json(*row), before);
      EXPECT_EQ(stored_json(crawl, static_cast<std::int64_t>(i)), before);
    }
    EXPECT_EQ(kinds, (std::set<std::string>{
                         "200 Indexable", "200 Non-indexable: noindex", "404 Non-indexable: response",
                         "410 Non-indexable: response", "500 Non-indexable: response",
                         options ? "301 Non-indexable: redirect limit reached" : "301 Non-indexable: redirect"}));
    release();
    // Rebuilding the groups after the retests must reproduce the snapshot, with the job's options
    // on the second pass and the defaults on the first.
    ASSERT_TRUE(finalize_crawl_retest(*db_, "p", crawl).ok());
    EXPECT_EQ(issue_groups(crawl), groups);
  }
}

TEST_F(Retest, ARedirectStaysARedirectRow) {
  // / and /loop redirect to each other, so following redirects would never end.
  site_.redirect("/", "/loop").redirect("/loop", "/");
  const std::int64_t crawl = store("p", {"/"});
  auto row = retest("p", crawl, site_.url("/"));
  ASSERT_TRUE(row.ok()) << row.error();
  // The retest records the 302 itself, with the Location target as finalUrl and without fetching
  // it, as the last check confirms.
  EXPECT_EQ(row->status, 302);
  EXPECT_EQ(row->finalUrl, site_.url("/loop"));
  // A redirect row carries no body size, words or title.
  EXPECT_EQ(row->sizeBytes, 0u);
  EXPECT_EQ(row->wordCount, 0u);
  EXPECT_EQ(row->title, "");
  EXPECT_EQ(row->indexability, "Non-indexable: redirect");
  EXPECT_EQ(row->issues.at("Response Codes"), std::vector<std::string>{"Redirect"});
  EXPECT_TRUE(site_.requests("/loop").empty());
}

TEST_F(Retest, ReportsWhatCannotBeRetestedAndChangesNothing) {
  // /slow answers after 2s, longer than the 300ms limit used below.
  site_.slow("/slow", 2s, "<title>late</title>").page("/", "<title>x</title>");
  const std::int64_t crawl = store("p", {"/", "/slow"});
  const std::string before = stored_json(crawl, 1);

  // A wrong project and a crawl id that does not exist give the same refusal.
  EXPECT_EQ(retest("q", crawl, site_.url("/")).error(),
            "The selected crawl is no longer available: Query returned no rows");
  EXPECT_EQ(retest("p", crawl + 99, site_.url("/")).error(),
            "The selected crawl is no longer available: Query returned no rows");
  // Paths are matched with case, so /SLOW is not the stored /slow, even though a trailing slash
  // was ignored earlier.
  EXPECT_EQ(retest("p", crawl, site_.url("/SLOW")).error(), "The URL is not present in the selected crawl");
  // A timeout surfaces as RETEST_TIMEOUT_TEXT, and the stored row stays as it was.
  EXPECT_EQ(retest("p", crawl, site_.url("/slow"), 300ms).error(), RETEST_TIMEOUT_TEXT);
  EXPECT_EQ(stored_json(crawl, 1), before);
  // The refusals for '/' failed before any fetch, so '/' was never requested.
  EXPECT_TRUE(site_.requests("/").empty());
}

TEST_F(Retest, CopiesLegacyRowsIntoTheRowTableFirst) {
  site_.page("/b", "<title>New B</title>");
  std::vector<CrawlRow> rows = {page_row(site_.url("/a")), page_row(site_.url("/b")), page_row(site_.url("/c"))};
  // Builds the legacy array by hand. A comma goes before every element except the first, because
  // the string is longer than "[" only once an element is in.
  std::string legacy = "[";
  for (const CrawlRow& r : rows) legacy += (legacy.size() > 1 ? "," : "") + to_json(r);
  legacy += "]";
  // A crawl whose rows live only in results_json, with none in crawl_rows.
  ASSERT_TRUE(conn()
                  .execute("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('p',?1,3,?2)",
                           site_.url("/"), legacy)
                  .ok());
  const std::int64_t crawl = conn().last_insert_rowid();

  // Retesting /b first copies all three legacy rows into crawl_rows in their order, then rewrites
  // position 1 with the new title.
  ASSERT_TRUE(retest("p", crawl, site_.url("/b")).ok());
  release();
  EXPECT_EQ(temp_db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", crawl), 3);
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 0))->url, site_.url("/a"));
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 1))->title, "New B");
  EXPECT_EQ(crawl_row_from_json(stored_json(crawl, 2))->url, site_.url("/c"));
  // A second retest finds the rows in place.
  ASSERT_TRUE(retest("p", crawl, site_.url("/b")).ok());
  release();
  // Still three rows: the copy is not repeated once the rows are in place.
  EXPECT_EQ(temp_db_.value<std::int64_t>("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", crawl), 3);
}

}  // namespace
}  // namespace pellark
