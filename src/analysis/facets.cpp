/*
 * Gathers a crawl's facets in one pass over classified rows: counts and row positions per tab, per
 * issue category, and per category and label, collected first in hash maps keyed by string and
 * then moved into the record's own map types. Each category's label summary is ordered by count,
 * highest first, then by label. The view form is the same record with the position maps dropped.
 */
#include "analysis/facets.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace pellark {
namespace {

template <typename Value>
using HashMap = std::unordered_map<std::string, Value>;

// Moves a hash map's entries into the record's map type.
template <typename Target, typename Source>
Target take_entries(Source& source) {
  // Keys are copied, since map keys are const, and values are moved, so the source is spent after
  // one call.
  Target target;
  for (auto& [key, value] : source) target.emplace(key, std::move(value));
  return target;
}

}  // namespace

CrawlFacets build_crawl_facets(const std::vector<CrawlRow>& rows) {
  CrawlFacets facets;
  HashMap<std::uint64_t> tab_counts;
  HashMap<std::uint64_t> tab_issue_counts;
  HashMap<std::vector<std::uint64_t>> tab_positions;
  struct LabelFacts {
    std::uint64_t count = 0;
    std::vector<std::uint64_t> positions;
  };
  HashMap<HashMap<LabelFacts>> labels_by_category;

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CrawlRow& row = rows[i];
    const std::uint64_t position = i;
    // Only 2xx counts as success and only 3xx as a redirect; 0, 4xx and 5xx count as neither.
    if (row.status >= 200 && row.status <= 299)
      ++facets.successCount;
    else if (row.status >= 300 && row.status <= 399)
      ++facets.redirectCount;

    for (const auto& tab : row.tabs) {
      ++tab_counts[tab];
      tab_positions[tab].push_back(position);
    }
    bool has_issue = false;
    for (const auto& [category, labels] : row.issues) {
      // Categories with empty label lists count for nothing, neither toward the category nor
      // toward the row's issue count.
      if (labels.empty()) continue;
      has_issue = true;
      ++tab_issue_counts[category];
      auto& facts = labels_by_category[category];
      for (const auto& label : labels) {
        LabelFacts& fact = facts[label];
        ++fact.count;
        fact.positions.push_back(position);
      }
    }
    // Counts rows with at least one label, not the labels themselves.
    if (has_issue) ++facets.issueCount;
  }

  facets.tabCounts = take_entries<decltype(facets.tabCounts)>(tab_counts);
  facets.tabIssueCounts = take_entries<decltype(facets.tabIssueCounts)>(tab_issue_counts);
  facets.tabPositions = take_entries<decltype(facets.tabPositions)>(tab_positions);
  for (auto& [category, facts] : labels_by_category) {
    auto& summary = facets.issueSummaries[category];
    auto& positions = facets.issuePositions[category];
    summary.reserve(facts.size());
    for (auto& [label, fact] : facts) {
      summary.push_back(CrawlFacetIssue{label, fact.count});
      positions.emplace(label, std::move(fact.positions));
    }
    // Ties go to the label in ascending order so the order does not depend on hash-map iteration:
    // {C,5},{B,3},{A,3} gives C, A, B.
    std::sort(summary.begin(), summary.end(), [](const auto& a, const auto& b) {
      if (a.count != b.count) return a.count > b.count;
      return a.label < b.label;
    });
  }
  return facets;
}

CrawlViewFacets crawl_view_facets_of(const CrawlFacets& facets) {
  CrawlViewFacets view;
  // The values are copied; the source facets are left unchanged.
  view.tabCounts = facets.tabCounts;
  view.tabIssueCounts = facets.tabIssueCounts;
  view.issueSummaries = facets.issueSummaries;
  view.successCount = facets.successCount;
  view.redirectCount = facets.redirectCount;
  view.issueCount = facets.issueCount;
  return view;
}

}  // namespace pellark
