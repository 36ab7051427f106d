// Issue groups of a stored crawl: every URL that carries one issue label of
// one category, with fixed advice per category, a priority and a lifecycle
// against the project's previous crawl.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "store/sqlite.hpp"

namespace pellark {

struct IssueGroupAdvice {
  std::string_view detail;
  std::string_view impact;
  std::string_view effort;
  std::string_view fixability;
};

// Advice of an issue class (exact match); unknown classes get the default row.
IssueGroupAdvice issue_group_advice(std::string_view issue_class);

// Impact weight (High 300, Medium 200, else 100) divided by the effort
// divisor (Low 1, Medium 2, else 3), remainder dropped.
std::int64_t issue_group_priority(std::string_view impact, std::string_view effort);

// "{class}::{type}".
std::string issue_group_key(std::string_view issue_class, std::string_view issue_type);

using IssueKeySet = std::unordered_set<std::string>;

// (class, type) → the URLs of the rows carrying that label, in row order.
// The "Issue Pages" category forms no group.
using IssueGroupUrls = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;
IssueGroupUrls group_crawl_issues(const std::vector<CrawlRow>& rows);

// Keys of the crawl's stored groups; rows that cannot be read are skipped.
Result<IssueKeySet> crawl_issue_keys(sql::Connection& conn, std::int64_t crawl_id);

// Keys of the groups stored for the project's newest crawl; empty when there
// is none or it cannot be read. Read before a new crawl of the project is stored.
IssueKeySet previous_issue_keys(sql::Connection& conn, std::string_view project_id);

// Inserts the groups of `rows` for a crawl ("INSERT" or "INSERT OR REPLACE").
enum class GroupWrite { kInsert, kReplace };
Status write_issue_groups(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows,
                          const IssueKeySet& previous_keys, GroupWrite mode);

// Rewrites the crawl-derived groups of an existing crawl, then rebuilds its
// recommendations. The caller removes stale groups first when it wants them gone.
Status materialize_issue_groups(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows,
                                const IssueKeySet& previous_keys);

}  // namespace pellark
