/*
 * Tests build_crawl_facets, which folds classified rows into per-tab counts and row positions,
 * status-band counts, and issue summaries ordered by frequency. It also tests
 * crawl_view_facets_of, which carries those figures into the view form.
 */
#include "analysis/facets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellark {
namespace {

// Only status, tabs and issues are set, since these are all the facets read in these tests.
CrawlRow row_with(std::uint16_t status, std::vector<std::string> tabs,
                  std::map<std::string, std::vector<std::string>> issues) {
  CrawlRow row;
  row.status = status;
  row.tabs = std::move(tabs);
  row.issues = std::move(issues);
  return row;
}

// An empty crawl gives empty maps and zero counts.
TEST(BuildCrawlFacets, EmptyCrawlHasNothing) {
  const CrawlFacets facets = build_crawl_facets({});
  EXPECT_TRUE(facets.tabCounts.empty());
  EXPECT_TRUE(facets.issueSummaries.empty());
  EXPECT_TRUE(facets.issuePositions.empty());
  EXPECT_EQ(facets.successCount + facets.redirectCount + facets.issueCount, 0u);
}

// Of 0, 199, 200, 299, 300, 399 and 400, only 200 and 299 count as success and only 300 and 399 as
// redirects. 0, 199 and 400 fall in neither band.
TEST(BuildCrawlFacets, StatusBandsCountSuccessAndRedirectOnly) {
  std::vector<CrawlRow> rows;
  for (std::uint16_t status : {0, 199, 200, 299, 300, 399, 400}) rows.push_back(row_with(status, {}, {}));
  const CrawlFacets facets = build_crawl_facets(rows);
  EXPECT_EQ(facets.successCount, 2u);
  EXPECT_EQ(facets.redirectCount, 2u);
}

// issueCount is 3 because rows 0, 2 and 3 have a non-empty list, while row 1's only list is empty.
// In "Links", "B" and "Ba" each occur in rows 2 and 3 (count 2) and "A" only in row 2 (count 1).
TEST(BuildCrawlFacets, CountsPositionsAndOrderedSummaries) {
  const std::vector<CrawlRow> rows = {
      row_with(200, {"Internal", "Page Titles"}, {{"Page Titles", {"Missing"}}, {"H1", {}}}),
      row_with(200, {"Internal"}, {{"H1", {}}}),  // only an empty list: no issue
      row_with(200, {"Internal", "Page Titles"},
               {{"Page Titles", {"Too long", "Missing"}}, {"Links", {"B", "Ba", "A"}}}),
      row_with(200, {"Internal"}, {{"Links", {"Ba", "B"}}}),
  };
  const CrawlFacets facets = build_crawl_facets(rows);
  EXPECT_EQ(facets.tabCounts.at("Internal"), 4u);
  // Positions are zero-based indices into the input rows.
  EXPECT_EQ(facets.tabPositions.at("Page Titles"), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(facets.tabIssueCounts.at("Page Titles"), 2u);
  EXPECT_EQ(facets.tabIssueCounts.count("H1"), 0u);
  EXPECT_EQ(facets.issueSummaries.count("H1"), 0u);
  EXPECT_EQ(facets.issueCount, 3u);
  EXPECT_EQ(facets.issuePositions.at("Links").at("Ba"), (std::vector<std::uint64_t>{2, 3}));

  // Higher count first, then byte order with a prefix before the longer label.
  const auto& links = facets.issueSummaries.at("Links");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].label, "B");
  EXPECT_EQ(links[1].label, "Ba");
  EXPECT_EQ(links[2].label, "A");
  EXPECT_EQ(links[2].count, 1u);
  const auto& titles = facets.issueSummaries.at("Page Titles");
  EXPECT_EQ(titles[0].label, "Missing");
  EXPECT_EQ(titles[0].count, 2u);

  // The view keeps the same tab counts, issue count and summaries.
  const CrawlViewFacets view = crawl_view_facets_of(facets);
  EXPECT_EQ(view.tabCounts, facets.tabCounts);
  EXPECT_EQ(view.issueCount, 3u);
  EXPECT_EQ(view.issueSummaries.at("Links").size(), 3u);
}

}  // namespace
}  // namespace pellark
