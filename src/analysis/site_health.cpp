#include "analysis/site_health.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/classifier.hpp"

namespace pellark {
namespace {

// How many of a group's URLs the summary keeps (the dashboard lists three).
constexpr std::size_t FIRST_URLS = 3;

using UrlSet = std::unordered_set<std::string_view>;
using IdSet = std::unordered_set<std::string_view>;

// Findings of one group id: its distinct URLs, its class, and whether each
// of them depends on the group's other URLs.
struct GroupFindings {
  UrlSet urls;
  std::string_view issue_class;
  bool cross_url = false;
};
using Findings = std::unordered_map<std::string_view, GroupFindings>;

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

// The groups of analysis findings only one of the two crawls was checked
// for: what the other side holds of them says nothing about its site.
IdSet checked_on_one_side(const CrawlFindings& a, const CrawlFindings& b) {
  const IdSet on_a(a.checked.begin(), a.checked.end());
  const IdSet on_b(b.checked.begin(), b.checked.end());
  IdSet out;
  for (std::string_view id : on_a) {
    if (!on_b.contains(id)) out.insert(id);
  }
  for (std::string_view id : on_b) {
    if (!on_a.contains(id)) out.insert(id);
  }
  return out;
}

// The findings of the crawl's groups that are not ignored, of the ids in
// `left_out` or (`apart` false) of the others.
Findings findings_of(const CrawlFindings& crawl, const IdSet& left_out, bool apart) {
  Findings by_group;
  for (const StoredIssueGroup& group : crawl.groups) {
    if (ignored(group) || left_out.contains(group.id) != apart) continue;
    GroupFindings& found = by_group[group.id];
    found.urls.insert(group.urls.begin(), group.urls.end());
    found.issue_class = group.issueClass;
    found.cross_url = found.cross_url || group.issueClass == DUPLICATES_CLASS;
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
// (all of them without `other_reached`), and on URLs it did not. A finding
// that depends on other URLs counts as reached only when every URL of its
// group was: the group does not say which of them is the twin.
std::pair<std::size_t, std::size_t> absent_from(const Findings& side, const Findings& other,
                                                const std::optional<UrlSet>& other_reached) {
  std::size_t missing = 0;
  std::size_t unchecked = 0;
  const auto reached = [&](std::string_view url) { return !other_reached || other_reached->contains(url); };
  for (const auto& [id, found] : side) {
    auto there = other.find(id);
    const bool twins_reached = !found.cross_url || std::ranges::all_of(found.urls, reached);
    for (std::string_view url : found.urls) {
      if (there != other.end() && there->second.urls.contains(url)) continue;
      if (twins_reached && reached(url)) {
        ++missing;
      } else {
        ++unchecked;
      }
    }
  }
  return {missing, unchecked};
}

// Counts the findings of `apart` and adds the classes of those groups that
// have any.
std::size_t count_apart(const Findings& apart, std::set<std::string>& classes) {
  std::size_t count = 0;
  for (const auto& [id, found] : apart) {
    if (found.urls.empty()) continue;
    count += found.urls.size();
    classes.emplace(found.issue_class);
  }
  return count;
}

std::optional<std::int64_t> score_without(const CrawlFindings& crawl, const IdSet& left_out) {
  if (crawl.url_count <= 0) return std::nullopt;
  std::unordered_map<std::string_view, int> worst;
  for (const StoredIssueGroup& group : crawl.groups) {
    if (ignored(group) || left_out.contains(group.id)) continue;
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

std::optional<std::int64_t> site_health_score(const CrawlFindings& crawl) { return score_without(crawl, {}); }

FindingsComparison compare_findings(const CrawlFindings& newer, const CrawlFindings& older) {
  const IdSet left_out = checked_on_one_side(newer, older);
  const Findings now = findings_of(newer, left_out, false);
  const Findings before = findings_of(older, left_out, false);
  FindingsComparison out;
  std::tie(out.added, out.uncheckedNew) = absent_from(now, before, reached_by(older));
  std::tie(out.removed, out.uncheckedRemoved) = absent_from(before, now, reached_by(newer));
  out.partial = partial_side(newer, older);
  std::set<std::string> classes;
  out.notCompared = count_apart(findings_of(newer, left_out, true), classes) +
                    count_apart(findings_of(older, left_out, true), classes);
  out.notComparedClasses.assign(classes.begin(), classes.end());
  const std::optional<std::int64_t> newer_score = score_without(newer, left_out);
  const std::optional<std::int64_t> older_score = score_without(older, left_out);
  if (newer_score && older_score) out.scoreChange = *newer_score - *older_score;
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
