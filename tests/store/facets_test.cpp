/*
 * Checks build_crawl_facets and crawl_view_facets_of on hand-built rows that carry only a status,
 * tabs and issues. It covers status bands, per-tab counts and row positions, issue counts, and the
 * order of label summaries within a tab.
 */
#include "store/facets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellark {
namespace {

// Every other CrawlRow field keeps its default, so only the given status, tabs and issues feed the
// facets.
CrawlRow row_with(std::uint16_t status, std::vector<std::string> tabs,
                  std::unordered_map<std::string, std::vector<std::string>> issues) {
  CrawlRow row;
  row.status = status;
  row.tabs = std::move(tabs);
  row.issues = std::move(issues);
  return row;
}

TEST(BuildCrawlFacets, EmptyCrawlHasNothing) {
  const CrawlFacets facets = build_crawl_facets({});
  EXPECT_TRUE(facets.tab_counts.empty());
  EXPECT_TRUE(facets.issue_summaries.empty());
  EXPECT_TRUE(facets.issue_positions.empty());
  EXPECT_EQ(facets.success_count + facets.redirect_count + facets.issue_count, 0u);
}

TEST(BuildCrawlFacets, StatusBandsCountSuccessAndRedirectOnly) {
  std::vector<CrawlRow> rows;
  // Only 200 and 299 count as success, and only 300 and 399 as redirect. 0, 199 and 400 fall in
  // neither band.
  for (std::uint16_t status : {0, 199, 200, 299, 300, 399, 400}) rows.push_back(row_with(status, {}, {}));
  const CrawlFacets facets = build_crawl_facets(rows);
  EXPECT_EQ(facets.success_count, 2u);
  EXPECT_EQ(facets.redirect_count, 2u);
}

TEST(BuildCrawlFacets, CountsPositionsAndOrderedSummaries) {
  const std::vector<CrawlRow> rows = {
      row_with(200, {"Internal", "Page Titles"}, {{"Page Titles", {"Missing"}}, {"H1", {}}}),
      row_with(200, {"Internal"}, {{"H1", {}}}),  // only an empty list: no issue
      row_with(200, {"Internal", "Page Titles"},
               {{"Page Titles", {"Too long", "Missing"}}, {"Links", {"B", "Ba", "A"}}}),
      row_with(200, {"Internal"}, {{"Links", {"Ba", "B"}}}),
  };
  const CrawlFacets facets = build_crawl_facets(rows);
  EXPECT_EQ(facets.tab_counts.at("Internal"), 4u);
  // Positions are row indexes in input order, and rows 0 and 2 carry Page Titles.
  EXPECT_EQ(facets.tab_positions.at("Page Titles"), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(facets.tab_issue_counts.at("Page Titles"), 2u);
  EXPECT_EQ(facets.tab_issue_counts.count("H1"), 0u);
  EXPECT_EQ(facets.issue_summaries.count("H1"), 0u);
  // Rows 0, 2 and 3 have a non-empty issue list, giving 3. Row 1 has only an empty H1 list, so H1
  // gets no counts or summaries.
  EXPECT_EQ(facets.issue_count, 3u);
  EXPECT_EQ(facets.issue_positions.at("Links").at("Ba"), (std::vector<std::uint64_t>{2, 3}));

  // Higher count first, then byte order with a prefix before the longer label.
  const auto& links = facets.issue_summaries.at("Links");
  ASSERT_EQ(links.size(), 3u);
  // B and Ba each appear in rows 2 and 3 (count 2), while A appears only in row 2. B comes before
  // Ba as its prefix, and A comes last with the lower count.
  EXPECT_EQ(links[0].label, "B");
  EXPECT_EQ(links[1].label, "Ba");
  EXPECT_EQ(links[2].label, "A");
  EXPECT_EQ(links[2].count, 1u);
  const auto& titles = facets.issue_summaries.at("Page Titles");
  EXPECT_EQ(titles[0].label, "Missing");
  EXPECT_EQ(titles[0].count, 2u);

  // The view facets copy the tab counts, the issue count and the label summaries from the full
  // facets.
  const CrawlViewFacets view = crawl_view_facets_of(facets);
  EXPECT_EQ(view.tab_counts, facets.tab_counts);
  EXPECT_EQ(view.issue_count, 3u);
  EXPECT_EQ(view.issue_summaries.at("Links").size(), 3u);
}

}  // namespace
}  // namespace pellark
