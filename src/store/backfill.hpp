// Start-up repair of the derived data of stored crawls.
#pragma once

#include <string_view>

#include "lib/result.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// Start-up work a damaged file's notice can name as left undone.
inline constexpr std::string_view REQUIREMENT_CHECKS_WORK =
    "checking stored crawls again against the current requirement checks";
inline constexpr std::string_view ISSUE_GROUPS_WORK = "building issue groups for stored crawls that have none";

// Rebuilds facets, view facets, the paging index, quick filters and
// requirement results of every stored crawl that lacks any of them, and
// requirement results an earlier version of the checks wrote. Runs
// statement by statement on the start-up connection. A crawl whose stored
// rows cannot be read is left as it is and selected again at the next start.
// Damage met in the file ends it with the failure; the requirement results'
// one-time refresh that meets damage is given up alone
// (step_aside_on_damage).
Status backfill_crawl_facets(sql::Connection& conn);

// Every stored crawl without issue groups gets them, judged against the
// previous crawl of its project (by creation time, then id). A crawl whose
// rows cannot be read keeps no groups; damage met in the file ends it with
// the failure.
Status backfill_issue_groups(sql::Connection& conn);

}  // namespace pellark
