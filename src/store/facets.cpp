/*
 * Builds the facet counts of a crawl's rows in one pass: how many rows answered 2xx and 3xx,
 * per-tab counts and row positions, per-category issue counts and per-label row positions, then
 * one label summary per category sorted by count. crawl_view_facets_of copies out all of it except
 * the position lists.
 */
#include "store/facets.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace pellark {

CrawlFacets build_crawl_facets(const std::vector<CrawlRow>& rows) {
  CrawlFacets facets;
  std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> label_counts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CrawlRow& row = rows[i];
    // A position is the row's index in `rows`, so every position list is ascending and points back
    // into that same row order.
    const std::uint64_t position = i;
    // A status outside 200–399, such as 404 or 0, adds to neither count.
    if (row.status >= 200 && row.status <= 299) ++facets.success_count;
    else if (row.status >= 300 && row.status <= 399) ++facets.redirect_count;

    for (const auto& tab : row.tabs) {
      ++facets.tab_counts[tab];
      facets.tab_positions[tab].push_back(position);
    }
    bool has_issue = false;
    for (const auto& [category, labels] : row.issues) {
      // A category whose label list is empty neither counts for the category nor marks the row as
      // having an issue.
      if (labels.empty()) continue;
      has_issue = true;
      // Counts rows, not labels: a row with two labels under one category adds 1 here but 1 to
      // each label's count. A label listed twice in one row counts twice and gets its position
      // twice.
      ++facets.tab_issue_counts[category];
      auto& counts = label_counts[category];
      auto& positions = facets.issue_positions[category];
      for (const auto& label : labels) {
        ++counts[label];
        positions[label].push_back(position);
      }
    }
    if (has_issue) ++facets.issue_count;
  }

  for (auto& [category, counts] : label_counts) {
    auto& summary = facets.issue_summaries[category];
    summary.reserve(counts.size());
    for (auto& [label, count] : counts) summary.push_back(CrawlFacetIssue{label, count});
    // Highest count first, ties by label ascending: counts {b:3, a:3, c:5} give c, a, b. The sort
    // is needed because the unordered_map gives the labels in no fixed order.
    std::sort(summary.begin(), summary.end(), [](const auto& a, const auto& b) {
      if (a.count != b.count) return a.count > b.count;
      return a.label < b.label;
    });
  }
  return facets;
}

CrawlViewFacets crawl_view_facets_of(const CrawlFacets& facets) {
  CrawlViewFacets view;
  view.tab_counts = facets.tab_counts;
  view.tab_issue_counts = facets.tab_issue_counts;
  view.issue_summaries = facets.issue_summaries;
  view.success_count = facets.success_count;
  view.redirect_count = facets.redirect_count;
  view.issue_count = facets.issue_count;
  return view;
}

}  // namespace pellark
