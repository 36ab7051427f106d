/*
 * Tests the SEO requirement checks and the stored summary of them. evaluate_requirement_checks
 * turns a list of rows into named results, each carrying the URLs that fail it. The table-driven
 * test takes a passing row, applies one change per case and compares the names of the failing
 * checks. Content checks only judge 200 pages. load_requirements_summary reads the newest saved
 * crawl's results through a cache table, so the tests cover three states: no crawl yet, a fresh
 * crawl, and an unreadable cache.
 */
#include "store/requirements.hpp"

#include <gtest/gtest.h>

#include <map>

#include "store/crawl_store.hpp"
#include "store_fixture.hpp"

namespace pellark {
namespace {

using testing_support::page_row;

// A row that passes every check: 64-byte title, 120-byte description.
CrawlRow passing_row(std::string url) {
  // Starts from the fixture's page row, then sets the title to 64 bytes and the description to 120
  // bytes. Both sit inside the ranges the cases below probe: 20–65 for the title and 50–170 for
  // the description.
  CrawlRow row = page_row(std::move(url));
  row.title = std::string(64, 't');
  row.description = std::string(120, 'd');
  return row;
}

// Runs the checks on a one-row crawl and counts a check as failed when its URL list is non-empty.
// Names come out in result order, so each case's expected list must follow the checks' own order.
std::vector<std::string> failed_checks(const CrawlRow& row) {
  std::vector<std::string> names;
  for (const auto& result : evaluate_requirement_checks({row})) {
    if (!result.urls.empty()) names.push_back(result.name);
  }
  return names;
}

TEST(RequirementChecks, ConditionsAndByteBoundaries) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(CrawlRow&)> change;
    Names failed;
  };
  // "é" takes two bytes in UTF-8. Fifteen of them make a 30-byte title, which passes, while 15
  // characters would fall below the 20 minimum. This shows the length is measured in bytes, not
  // characters.
  const std::string e_acute = "\xC3\xA9";
  const std::vector<Case> cases = {
      {"passing", [](CrawlRow&) {}, {}},
      {"title 20 bytes", [](CrawlRow& r) { r.title = std::string(20, 't'); }, {}},
      {"title 65 bytes", [](CrawlRow& r) { r.title = std::string(65, 't'); }, {}},
      {"title 19 bytes", [](CrawlRow& r) { r.title = std::string(19, 't'); }, {"Descriptive title"}},
      {"title 66 bytes", [](CrawlRow& r) { r.title = std::string(66, 't'); }, {"Descriptive title"}},
      {"title 15 two-byte chars",
       [&](CrawlRow& r) {
         // Clearing the title first makes it hold only the fifteen two-byte characters, with none
         // of the passing row's 't's left.
         r.title.clear();
         for (int i = 0; i < 15; ++i) r.title += e_acute;
       },
       {}},
      {"description 50", [](CrawlRow& r) { r.description = std::string(50, 'd'); }, {}},
      {"description 170", [](CrawlRow& r) { r.description = std::string(170, 'd'); }, {}},
      {"description 49", [](CrawlRow& r) { r.description = std::string(49, 'd'); }, {"Search snippet"}},
      {"description 171", [](CrawlRow& r) { r.description = std::string(171, 'd'); }, {"Search snippet"}},
      {"no canonical or h1",
       [](CrawlRow& r) {
         r.canonical.clear();
         r.h1.clear();
       },
       {"Canonical consistency", "Primary heading"}},
      {"PDF skips the HTML checks",
       [](CrawlRow& r) {
         r.contentType = "application/pdf";
         r.title.clear();
         r.canonical.clear();
       },
       {}},
      {"redirect", [](CrawlRow& r) { r.status = 301; }, {"Successful indexable response"}},
      {"failed fetch", [](CrawlRow& r) { r.status = 0; }, {"Successful indexable response"}},
      {"lower-case indexable", [](CrawlRow& r) { r.indexability = "indexable"; }, {"Successful indexable response"}},
      {"audit and security lists",
       [](CrawlRow& r) {
         r.securityIssues = {"Missing HSTS"};
         r.audit.structuredDataIssues = {"x"};
         r.audit.accessibilityIssues = {"x"};
         r.audit.htmlIssues = {"x"};
         r.audit.ampIssues = {"x"};
       },
       {"HTTPS and security", "Structured data validity", "Mobile-readable HTML", "Valid HTML document structure",
        "Valid AMP baseline"}},
      {"grammar service failed", [](CrawlRow& r) { r.audit.grammarError = "timeout"; }, {"Editorial language quality"}},
      {"depth 3", [](CrawlRow& r) { r.depth = 3; }, {}},
      {"depth 4", [](CrawlRow& r) { r.depth = 4; }, {"Reasonable crawl depth"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh passing row, so one case's change never carries into the next.
    CrawlRow row = passing_row("https://site.test/");
    c.change(row);
    EXPECT_EQ(failed_checks(row), c.failed);
  }
  // Even with no rows, all twelve checks are listed, in a fixed order from the response check to
  // the crawl-depth check.
  const auto results = evaluate_requirement_checks({});
  ASSERT_EQ(results.size(), 12u);
  EXPECT_EQ(results.front().name, "Successful indexable response");
  EXPECT_EQ(results.back().name, "Reasonable crawl depth");
}

// A redirect and an error response have no title, heading, canonical or
// snippet of their own: only the response check names them.
TEST(RequirementChecks, ContentChecksJudgePagesOnly) {
  // Builds a row with no content fields. Only the 200 row is "Indexable"; the others get a
  // non-indexable response label.
  auto bare = [](std::string url, std::int64_t status) {
    CrawlRow row = page_row(std::move(url));
    row.status = status;
    row.indexability = status == 200 ? "Indexable" : "Non-indexable: response";
    row.title.clear();
    row.h1.clear();
    row.canonical.clear();
    row.description.clear();
    return row;
  };
  const std::string page = "https://site.test/page";
  const std::string moved = "https://site.test/moved";
  const std::string missing = "https://site.test/missing";
  using Urls = std::vector<std::string>;
  const std::map<std::string, Urls> expected = {
      {"Successful indexable response", {moved, missing}},
      {"Canonical consistency", {page}},
      {"Descriptive title", {page}},
      {"Primary heading", {page}},
      {"Search snippet", {page}},
  };
  // Any check not in the map must list no URLs. The 301 and 404 rows appear only under the
  // response check, even though they also lack a title.
  for (const auto& result : evaluate_requirement_checks({bare(page, 200), bare(moved, 301), bare(missing, 404)})) {
    auto it = expected.find(result.name);
    EXPECT_EQ(result.urls, it == expected.end() ? Urls{} : it->second) << result.name;
  }
}

class RequirementsSummaryTest : public testing_support::StoreTest {};

TEST_F(RequirementsSummaryTest, NewestCrawlResultsOrEmptyAnswers) {
  // Before any crawl is saved for "p1", loading still succeeds, with zero URLs and no results.
  auto none = load_requirements_summary(*db_, "p1");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->urlCount, 0u);
  EXPECT_TRUE(none->results.empty());

  CrawlRow deep = passing_row("https://site.test/deep");
  deep.depth = 5;
  auto id = save_crawl(*db_, "p1", "https://site.test/", {passing_row("https://site.test/"), deep});
  ASSERT_TRUE(id.ok()) << id.error();
  auto summary = load_requirements_summary(*db_, "p1");
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->urlCount, 2u);
  ASSERT_EQ(summary->results.size(), 12u);
  // Index 11 is the last check, crawl depth. Only the depth-5 row fails it; the root row keeps the
  // fixture's depth.
  EXPECT_EQ(summary->results[11].urls, std::vector<std::string>{"https://site.test/deep"});

  // With the cached JSON unreadable, the load still succeeds and keeps urlCount at 2 but returns
  // no results, rather than an error.
  ASSERT_TRUE(conn().execute("UPDATE crawl_requirement_cache SET results_json='not json' WHERE crawl_id=?1", *id).ok());
  release();
  summary = load_requirements_summary(*db_, "p1");
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->urlCount, 2u);
  EXPECT_TRUE(summary->results.empty());
}

}  // namespace
}  // namespace pellark
