// Start-up restore of the crawl jobs of the previous run and the backfill of
// issue groups for stored crawls that have none.
#include <algorithm>
#include <set>

#include "jobs/crawl_jobs.hpp"
#include "store/backfill.hpp"
#include "store/db.hpp"
#include "store/job_tables.hpp"
#include "store/schema.hpp"

namespace pellark {

namespace {

struct JobToRestart {
  CrawlJob job;
  std::uint64_t limit;
  std::optional<CrawlOptions> options;
};

// What an older run wrote for a job its close interrupted.
constexpr std::string_view INTERRUPTED_STATE = "interrupted";

// Start-up work a damaged file's notice can name as left undone.
constexpr std::string_view JOBS_WORK = "bringing back the crawl jobs of the last run";
constexpr std::string_view KEYCHAIN_WORK = "removing crawl jobs' logins left in the system keychain";

// The jobs of the previous run back in the registry; those to start again
// in `restart`, and projects whose job may have left a keychain item in
// `secrets_left`.
Status restore_recorded_jobs(sql::Connection& conn, CrawlJobs& registry, std::vector<JobToRestart>& restart,
                             std::set<std::string>& secrets_left) {
  TRY(add_crawl_job_columns(conn));
  TRY_ASSIGN(std::vector<RecordedJob> recorded, read_recorded_jobs(conn));
  for (RecordedJob& entry : recorded) {
    const CrawlJobStatus& status = entry.status;
    auto options = crawl_options_from_json(entry.options_json);
    std::optional<CrawlOptions> decoded = options.ok() ? resumable_crawl_options(*options) : std::nullopt;
    CrawlJob job{status.jobId,    status.projectId, status.startUrl, JobState::kStopped, status.startedAt,
                 status.urlCount, status.crawlId,   status.error,    std::nullopt,       entry.secret_settings};
    if (status.state == INTERRUPTED_STATE) {
      job.state = JobState::kRunning;
      TRY(record_job_state(conn, status.projectId, job_state_text(JobState::kRunning), true));
    } else if (auto state = job_state_from_text(status.state)) {
      job.state = *state;
    }
    // A state this program never writes is kept as a job that is over.
    // Only a job that goes on needs its rows back; a finished job's are
    // counted (a finished 100,000-row crawl's rows took seconds to read).
    std::uint64_t row_count = 0;
    if (!job_active(job.state)) {
      TRY_ASSIGN(row_count, count_job_rows(conn, status.jobId));
    } else {
      TRY_ASSIGN(JobRowsRead read, read_job_rows_with_offers(conn, status.jobId));
      std::vector<CrawlRow>& rows = read.rows;
      row_count = rows.size();
      // The resumed crawl queues again what the restored rows' pages
      // offered, when every row kept its list.
      if (std::all_of(read.offers.begin(), read.offers.end(), [](const auto& o) { return o.has_value(); })) {
        std::map<std::uint64_t, std::vector<std::string>> offers;
        for (std::size_t i = 0; i < read.offers.size(); ++i) offers[i] = std::move(*read.offers[i]);
        TRY_ASSIGN(auto live_offers, registry.live_offers.lock());
        (*live_offers)[status.projectId] = std::move(offers);
      }
      TRY_ASSIGN(auto live, registry.live_rows.lock());
      (*live)[status.projectId] = std::move(rows);
    }
    {
      TRY_ASSIGN(auto progress, registry.progress.lock());
      (*progress)[status.projectId] = CrawlProgress{row_count, 0, entry.limit};
    }
    if (job_active(job.state))
      restart.push_back(JobToRestart{job, entry.limit, std::move(decoded)});
    else if (entry.secret_settings)
      secrets_left.insert(status.projectId);
    {
      TRY_ASSIGN(auto jobs, registry.jobs.lock());
      (*jobs)[status.projectId] = std::move(job);
    }
  }

  return ok_status();
}

}  // namespace

Status restore_crawl_jobs(CrawlJobs& registry, const std::filesystem::path& db_path) {
  TRY_ASSIGN(sql::Connection conn, open_database(db_path));
  TRY(conn.execute_batch(CRAWL_CONFIG_PROFILES_TABLE));
  TRY(conn.execute_batch(CRAWL_JOB_KEYCHAIN_LEFTOVERS_TABLE));

  // Each part that meets damage in the file gives up its own work only.
  std::vector<JobToRestart> restart;
  std::set<std::string> secrets_left;  // projects a job of which may have left its keychain item
  Status jobs_back = restore_recorded_jobs(conn, registry, restart, secrets_left);
  if (!jobs_back.ok()) {
    // No task starts after a restore cut short: the jobs read so far that
    // would have gone on are shown stopped, as none of them runs.
    TRY(step_aside_on_damage(conn, JOBS_WORK, std::move(jobs_back)));
    TRY_ASSIGN(auto jobs, registry.jobs.lock());
    for (const JobToRestart& r : restart)
      if (auto it = jobs->find(r.job.project_id); it != jobs->end()) it->second.state = JobState::kStopped;
    restart.clear();
  }

  TRY(step_aside_on_damage(conn, ISSUE_GROUPS_WORK, [&]() -> Status {
    TRY(conn.execute_batch(CRAWL_ISSUE_GROUPS_TABLE));
    return backfill_issue_groups(conn);
  }()));

  auto left = projects_with_job_secrets_left(conn);
  if (left.ok())
    secrets_left.insert(left->begin(), left->end());
  else
    TRY(step_aside_on_damage(conn, KEYCHAIN_WORK, Status(std::move(left).take_error())));

  // A job with secret settings reads them back from the keychain in its
  // task, which ends it "failed" when they are not there.
  for (const JobToRestart& r : restart)
    spawn_crawl_task(registry, r.job.project_id, r.job.job_id, r.job.start_url, r.job.started_at, r.limit, r.options,
                     r.job.secret_settings ? JobSecrets::kInKeychain : JobSecrets::kNone);
  // Items a job's end could not remove (a locked keyring, a keychain that
  // did not answer, a program ended between the two), those of jobs a newer
  // one replaced and those of deleted projects; the keychain is not waited
  // for at start-up.
  if (!secrets_left.empty()) {
    try {
      registry.spawn([&registry, projects = std::move(secrets_left)](std::stop_token stop) {
        for (const std::string& project : projects) {
          if (stop.stop_requested()) return;  // a close: the next start goes on
          static_cast<void>(forget_project_job_secrets(registry, project));
        }
      });
    } catch (const std::exception&) {
      // No thread: the next start tries again.
    }
  }
  return ok_status();
}

}  // namespace pellark
