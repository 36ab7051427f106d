// The dashboard's rules over a crawl's issue groups: the severity of a
// group, the site-health score, the distinct URLs with findings and the
// findings comparison of two crawls. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "records/crawl_jobs.hpp"

namespace pellark {

enum class Severity { kCritical, kWarning, kOpportunity };

// High impact with priority 150 or more is critical, low impact an
// opportunity, anything else a warning.
Severity issue_severity(const StoredIssueGroup& group);

// A crawl as the rules read it: its stored URL count, whether it stopped
// before reaching every URL it found (it has a coverage note), its issue
// groups (ignored ones marked `status` "ignored"), and the ids of the groups
// of analysis findings it was checked for (each analysis names every group
// it checks, found or not; the crawl itself checks every crawl class).
struct CrawlFindings {
  std::int64_t url_count = 0;
  bool partial = false;
  std::span<const StoredIssueGroup> groups;
  std::span<const std::string> checked;
};

// 100 minus the mean per-URL penalty (critical 60, warning 25, opportunity
// 5; each URL once, with the highest penalty of the groups naming it;
// ignored groups left out), halves rounded up, kept within 0..100. None when
// no URL was crawled.
std::optional<std::int64_t> site_health_score(const CrawlFindings& crawl);

// The comparison of `newer` with `older` (see FindingsComparison).
FindingsComparison compare_findings(const CrawlFindings& newer, const CrawlFindings& older);

// The score, the critical flag, the distinct affected URLs and the groups
// without their URL lists; with `previous`, the comparison against it.
CrawlFindingsSummary summarize_findings(const CrawlFindings& crawl, const CrawlFindings* previous);

}  // namespace pellark
