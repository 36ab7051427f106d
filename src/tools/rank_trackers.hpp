// Rank trackers: one keyword, domain, country and language per tracker of a
// project in `local_rank_trackers`, and the positions the page measured in
// `local_rank_snapshots`. The core keeps them and says which are due (no
// measurement, or the latest 24 hours old or older); it measures nothing.
//
// Thread-safety: every function holds the shared connection's lock for its
// whole body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.hpp"
#include "records/tool_results.hpp"
#include "store/db.hpp"

namespace pellark {

// The id of the tracker of the five values (byte for byte), made or enabled
// again; an existing tracker keeps its id and measurements.
Result<std::int64_t> create_local_rank_tracker(LocalDb& db, const std::string& projectId, const std::string& keyword,
                                               const std::string& domain, const std::string& country,
                                               const std::string& language);

// The project's enabled trackers, newest first, with their latest and
// previous positions (by measurement id); only due ones when `dueOnly`.
Result<std::vector<LocalRankTracker>> list_local_rank_trackers(LocalDb& db, const std::string& projectId, bool dueOnly);

// Adds one measurement; an unknown tracker is the database's foreign-key error.
Status save_local_rank_snapshot(LocalDb& db, std::int64_t trackerId, std::int64_t position,
                                const std::string& rankingUrl);

// Deletes the tracker and (by cascade) its measurements; an unknown id is no error.
Status delete_local_rank_tracker(LocalDb& db, std::int64_t trackerId);

}  // namespace pellark
