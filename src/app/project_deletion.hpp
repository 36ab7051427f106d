// Removing everything the core keeps for one project: the keychain items of
// its login profiles and of its crawl job, its rows in every project table,
// its settings keys and its entries in the crawl-job registries (its running
// job told to stop).
// Thread-safety: takes the database lock and each registry lock in turn,
// never two at once.
#pragma once

#include <string>

#include "jobs/crawl_jobs.hpp"
#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

Status delete_project_data(LocalDb& db, CrawlJobs& jobs, const std::string& project_id);

}  // namespace pellark
