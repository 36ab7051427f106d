// Rebuilding a stored crawl's issue groups after URLs of it were retested.
#pragma once

#include <cstdint>
#include <string>

#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

// Rebuilds the crawl's crawl-derived issue groups from its current rows,
// judged against the project's newest other crawl; the groups the page
// contributed ("Requirements", "Performance", "Agent Readiness") stay.
Status finalize_crawl_retest(LocalDb& db, const std::string& project_id, std::int64_t crawl_id);

}  // namespace pellark
