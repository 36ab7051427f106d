// Removing everything the core keeps for one project: the keychain items of
// its login profiles (those its rows record, and those found by their
// account that no row records) and of its crawl jobs, its rows in every
// project table, its settings keys and its entries in the crawl-job
// registries (its running job told to stop). A job's item the keychain does not let go of (locked,
// not answering) leaves the project noted in crawl_job_keychain_leftovers,
// for the next start to remove.
// Thread-safety: takes the database lock and each registry lock in turn,
// never two at once, and calls the keychain under none of them; it waits for
// the keychain, so it runs as a "task" command, in the project's turn with
// its login-profile calls (app/commands.cpp).
#pragma once

#include <string>

#include "jobs/crawl_jobs.hpp"
#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

Status delete_project_data(LocalDb& db, CrawlJobs& jobs, const std::string& project_id);

}  // namespace pellark
