#include "analysis/site_health.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pellark {
namespace {

// How many of a group's URLs the summary keeps (the dashboard lists three).
constexpr std::size_t FIRST_URLS = 3;

using UrlSet = std::unordered_set<std::string_view>;
// Findings: the distinct URLs of each group id.
using Findings = std::unordered_map<std::string_view, UrlSet>;

bool ignored(const StoredIssueGroup& group) { return group.status == "ignored"; }

int penalty(Severity severity) {
  switch (severity) {
    case Severity::kCritical:
      return 60;
    case Severity::kWarning:
      return 25;
    case Severity::kOpportunity:
      break;
  }
  return 5;
}

Findings findings_of(const CrawlFindings& crawl) {
  Findings by_group;
  for (const StoredIssueGroup& group : crawl.groups) {
    if (ignored(group)) continue;
    UrlSet& urls = by_group[group.id];
    urls.insert(group.urls.begin(), group.urls.end());
  }
  return by_group;
}

// The URLs a crawl is known to have reached: every URL when it is complete
// (none given), else those its groups name, ignored ones included: a partial
// crawl keeps no list of the URLs it found clean.
std::optional<UrlSet> reached_by(const CrawlFindings& crawl) {
  if (!crawl.partial) return std::nullopt;
  UrlSet urls;
  for (const StoredIssueGroup& group : crawl.groups) urls.insert(group.urls.begin(), group.urls.end());
  return urls;
}

// The findings of `side` that `other` lacks: on URLs the other crawl reached
// (all of them without `other_reached`), and on URLs it did not.
std::pair<std::size_t, std::size_t> absent_from(const Findings& side, const Findings& other,
                                                const std::optional<UrlSet>& other_reached) {
  std::size_t missing = 0;
  std::size_t unchecked = 0;
  for (const auto& [id, urls] : side) {
    auto there = other.find(id);
    for (std::string_view url : urls) {
      if (there != other.end() && there->second.contains(url)) continue;
      if (other_reached && !other_reached->contains(url)) {
        ++unchecked;
      } else {
        ++missing;
      }
    }
  }
  return {missing, unchecked};
}

std::string partial_side(const CrawlFindings& newer, const CrawlFindings& older) {
  if (newer.partial && older.partial) return "both";
  if (newer.partial) return "latest";
  return older.partial ? "previous" : "none";
}

std::size_t distinct_urls(std::span<const StoredIssueGroup> groups, bool critical_only) {
  UrlSet urls;
  for (const StoredIssueGroup& group : groups) {
    if (ignored(group) || (critical_only && issue_severity(group) != Severity::kCritical)) continue;
    urls.insert(group.urls.begin(), group.urls.end());
  }
  return urls.size();
}

IssueGroupSummary without_urls(const StoredIssueGroup& group) {
  IssueGroupSummary out;
  out.id = group.id;
  out.title = group.title;
  out.detail = group.detail;
  out.impact = group.impact;
  out.confidence = group.confidence;
  out.effort = group.effort;
  out.count = group.count;
  const std::size_t first = std::min(FIRST_URLS, group.urls.size());
  out.firstUrls.assign(group.urls.begin(), group.urls.begin() + static_cast<std::ptrdiff_t>(first));
  out.priority = group.priority;
  out.lifecycle = group.lifecycle;
  out.issueClass = group.issueClass;
  out.issueType = group.issueType;
  out.fixability = group.fixability;
  out.status = group.status;
  return out;
}

}  // namespace

Severity issue_severity(const StoredIssueGroup& group) {
  if (group.impact == "High" && group.priority >= 150) return Severity::kCritical;
  if (group.impact == "Low") return Severity::kOpportunity;
  return Severity::kWarning;
}

std::optional<std::int64_t> site_health_score(const CrawlFindings& crawl) {
  if (crawl.url_count <= 0) return std::nullopt;
  std::unordered_map<std::string_view, int> worst;
  for (const StoredIssueGroup& group : crawl.groups) {
    if (ignored(group)) continue;
    const int cost = penalty(issue_severity(group));
    for (const std::string& url : group.urls) {
      int& kept = worst[url];
      kept = std::max(kept, cost);
    }
  }
  std::uint64_t sum = 0;
  for (const auto& [url, cost] : worst) sum += static_cast<std::uint64_t>(cost);
  // In doubles, as the page always worked it out: halves round up.
  const double mean = static_cast<double>(sum) / static_cast<double>(crawl.url_count);
  const double score = std::floor(100.0 - mean + 0.5);
  return static_cast<std::int64_t>(std::clamp(score, 0.0, 100.0));
}

FindingsComparison compare_findings(const CrawlFindings& newer, const CrawlFindings& older) {
  const Findings now = findings_of(newer);
  const Findings before = findings_of(older);
  FindingsComparison out;
  std::tie(out.added, out.uncheckedNew) = absent_from(now, before, reached_by(older));
  std::tie(out.removed, out.uncheckedRemoved) = absent_from(before, now, reached_by(newer));
  out.partial = partial_side(newer, older);
  return out;
}

CrawlFindingsSummary summarize_findings(const CrawlFindings& crawl, const CrawlFindings* previous) {
  CrawlFindingsSummary out;
  out.issueGroups.reserve(crawl.groups.size());
  for (const StoredIssueGroup& group : crawl.groups) out.issueGroups.push_back(without_urls(group));
  out.score = site_health_score(crawl);
  out.critical = std::ranges::any_of(
      crawl.groups, [](const StoredIssueGroup& g) { return !ignored(g) && issue_severity(g) == Severity::kCritical; });
  out.affectedUrls = distinct_urls(crawl.groups, false);
  out.criticalUrls = distinct_urls(crawl.groups, true);
  if (previous) out.change = compare_findings(crawl, *previous);
  return out;
}

}  // namespace pellark
