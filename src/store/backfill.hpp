// Start-up repair of the derived data of stored crawls.
#pragma once

#include "lib/result.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// Rebuilds facets, view facets, the paging index, quick filters and
// requirement results of every stored crawl that lacks any of them, and
// requirement results an earlier version of the checks wrote. Runs
// statement by statement on the start-up connection. A crawl whose stored
// rows cannot be read is left as it is and selected again at the next start.
Status backfill_crawl_facets(sql::Connection& conn);

// Every stored crawl without issue groups gets them, judged against the
// previous crawl of its project (by creation time, then id). A crawl whose
// rows cannot be read keeps no groups.
Status backfill_issue_groups(sql::Connection& conn);

}  // namespace pellark
