#include "app/project_deletion.hpp"

#include <optional>
#include <string>
#include <vector>

#include "lib/text.hpp"
#include "store/project_rows.hpp"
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
  std::optional<std::string> job_with_secrets;
  {
    TRY_ASSIGN(auto registered, jobs.jobs.lock());
    if (auto it = registered->find(project_id); it != registered->end()) {
      if (job_active(it->second.state)) it->second.state = JobState::kStopped;
      if (it->second.secret_settings) job_with_secrets = it->second.job_id;
    }
  }
  {
    TRY_ASSIGN(auto conn, db.lock());
    TRY_ASSIGN(const std::vector<std::string> accounts, project_keychain_accounts(*conn, project_id));
    // The keychain cannot take part in the transaction: its items go first,
    // so a failure there leaves every row in place for a later retry.
    for (const std::string& account : accounts) TRY(delete_profile_secret(CRAWL_AUTH_SERVICE, account));
    TRY(sql::in_transaction(*conn, [&] { return delete_project_rows(*conn, project_id); }));
  }
  // The database lock is released; each registry is taken on its own.
  TRY(forget_project(jobs.jobs, project_id));
  TRY(forget_project(jobs.progress, project_id));
  TRY(forget_project(jobs.live_rows, project_id));
  TRY(forget_project(jobs.live_offers, project_id));
  // The job's login and proxy settings go too (its task, when it still
  // runs, removes them again as it ends).
  if (job_with_secrets) static_cast<void>(forget_job_secrets(project_id, *job_with_secrets));
  return ok_status();
}

}  // namespace pellark
