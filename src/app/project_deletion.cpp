#include "app/project_deletion.hpp"

#include <optional>
#include <string>
#include <vector>

#include "lib/text.hpp"
#include "store/job_tables.hpp"
#include "store/project_rows.hpp"
#include "tools/auth_profiles.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

template <typename Registry>
Status forget_project(Registry& registry, const std::string& project_id) {
  TRY_ASSIGN(auto entries, registry.lock());
  entries->erase(project_id);
  return ok_status();
}

}  // namespace

Status delete_project_data(LocalDb& db, CrawlJobs& jobs, const std::string& project_id_arg) {
  const std::string project_id(trim(project_id_arg));
  if (project_id.empty()) return Error{"Project ID is required"};
  // A job still crawling is told to stop first, so its task neither writes
  // more live rows nor stores a crawl for the deleted project.
  bool job_secrets = false;
  {
    TRY_ASSIGN(auto registered, jobs.jobs.lock());
    if (auto it = registered->find(project_id); it != registered->end()) {
      if (job_active(it->second.state)) it->second.state = JobState::kStopped;
      job_secrets = it->second.secret_settings;
    }
  }
  std::vector<std::string> accounts;
  {
    TRY_ASSIGN(auto conn, db.lock());
    TRY_ASSIGN(accounts, project_keychain_accounts(*conn, project_id));
    TRY_ASSIGN(const bool left, job_secrets_may_be_left(*conn, project_id));
    job_secrets = job_secrets || left;
  }
  // The keychain is called without the database lock. It cannot take part
  // in the transaction: the profiles' items go first, so a failure there
  // leaves every row in place for a later retry.
  for (const std::string& account : accounts) TRY(delete_profile_secret(CRAWL_AUTH_SERVICE, account));
  // Profile items no row records (a save whose row was never written) are
  // found by their account. A keychain that cannot be searched (none on
  // this desktop, or one that does not answer) hides nothing this deletion
  // could remove; an item found and kept fails it like a recorded one.
  const auto unrecorded = unrecorded_profile_accounts(db, project_id, KEYCHAIN_SEARCH_LIMIT);
  if (unrecorded.ok())
    for (const std::string& account : *unrecorded) TRY(delete_profile_secret(CRAWL_AUTH_SERVICE, account));
  // Every item the project's jobs left, found by the project. One that
  // stays keeps the project noted, so that the next start removes it; so
  // does a keychain that could not be searched just now, which is not
  // waited for a second time.
  const bool job_items_gone = !job_secrets || (unrecorded.ok() && forget_project_job_secrets(jobs, project_id).ok());
  {
    TRY_ASSIGN(auto conn, db.lock());
    TRY(sql::in_transaction(*conn, [&]() -> Status {
      TRY(delete_project_rows(*conn, project_id));
      if (!job_items_gone) TRY(record_job_secrets_left(*conn, project_id));
      return ok_status();
    }));
  }
  // The database lock is released; each registry is taken on its own.
  TRY(forget_project(jobs.jobs, project_id));
  TRY(forget_project(jobs.progress, project_id));
  TRY(forget_project(jobs.live_rows, project_id));
  TRY(forget_project(jobs.live_offers, project_id));
  return ok_status();
}

}  // namespace pellark
