// Start-up restore of the crawl jobs of the previous run and the backfill of
// issue groups for stored crawls that have none.
#include <map>

#include "crawl/crawl_jobs.hpp"
#include "store/classifier.hpp"
#include "store/crawl_store.hpp"
#include "store/db.hpp"
#include "store/issue_groups.hpp"
#include "store/schema.hpp"

namespace pellark {

namespace {

// One crawl_jobs row as read, before its state is adjusted and before its options are decoded.
struct RecordedJob {
  CrawlJobStatus status;
  std::uint64_t limit = 0;
  std::string options_json;
};

// What spawn_crawl_task needs to resume a job; options is empty when the stored JSON did not
// decode or resumable_crawl_options gave nothing.
struct JobToRestart {
  CrawlJobStatus status;
  std::uint64_t limit;
  std::optional<CrawlOptions> options;
};

Result<std::vector<RecordedJob>> read_recorded_jobs(sql::Connection& conn) {
  std::vector<RecordedJob> jobs;
  TRY(conn.for_each_row(
      "SELECT project_id,job_id,start_url,state,started_at,url_count,crawl_id,error,url_limit,options_json "
      "FROM crawl_jobs",
      [&](const sql::Row& row) -> Status {
        RecordedJob job;
        TRY_ASSIGN(job.status.projectId, row.get<std::string>(0));
        TRY_ASSIGN(job.status.jobId, row.get<std::string>(1));
        TRY_ASSIGN(job.status.startUrl, row.get<std::string>(2));
        TRY_ASSIGN(job.status.state, row.get<std::string>(3));
        TRY_ASSIGN(job.status.startedAt, row.get<std::uint64_t>(4));
        TRY_ASSIGN(job.status.urlCount, row.get<std::uint64_t>(5));
        TRY_ASSIGN(job.status.crawlId, row.get<std::optional<std::int64_t>>(6));
        TRY_ASSIGN(job.status.error, row.get<std::optional<std::string>>(7));
        TRY_ASSIGN(const std::int64_t limit, row.get<std::int64_t>(8));
        // A negative stored limit is read as 1 rather than cast, which would wrap to a huge
        // unsigned number; for example -5 becomes 1.
        job.limit = limit < 0 ? 1 : static_cast<std::uint64_t>(limit);
        TRY_ASSIGN(job.options_json, row.get<std::string>(9));
        jobs.push_back(std::move(job));
        return ok_status();
      }));
  return jobs;
}

// The job's persisted rows in position order; unreadable ones are skipped and
// rows stored without tabs are classified again.
Result<std::vector<CrawlRow>> read_job_rows(sql::Connection& conn, const std::string& job_id) {
  std::vector<CrawlRow> rows;
  TRY(conn.for_each_row(
      "SELECT row_json FROM crawl_job_rows WHERE job_id=?1 ORDER BY position",
      [&](const sql::Row& row) -> Status {
        auto text = row.get<std::string>(0);
        if (!text.ok()) return ok_status();
        std::optional<CrawlRow> parsed = stored_row_from_json(*text);
        if (!parsed) return ok_status();
        rows.push_back(parsed->tabs.empty() ? classify_crawl_row(std::move(*parsed)) : std::move(*parsed));
        return ok_status();
      },
      job_id));
  return rows;
}

// Only running and paused jobs get their rows back in memory and are restarted; every other state
// is only registered.
bool is_active(const std::string& state) { return state == JOB_RUNNING || state == JOB_PAUSED; }

// Every stored crawl without issue groups gets them, judged against the
// previous crawl of its project (by creation time, then id).
Status backfill_issue_groups(sql::Connection& conn) {
  std::vector<std::pair<std::int64_t, std::string>> crawls;
  TRY(conn.for_each_row("SELECT id,project_id FROM crawls ORDER BY project_id,created_at,id",
                        [&](const sql::Row& row) -> Status {
                          TRY_ASSIGN(const std::int64_t id, row.get<std::int64_t>(0));
                          TRY_ASSIGN(std::string project_id, row.get<std::string>(1));
                          crawls.emplace_back(id, std::move(project_id));
                          return ok_status();
                        }));
  std::map<std::string, IssueKeySet> last_keys;
  for (const auto& [crawl_id, project_id] : crawls) {
    // Copied before this crawl's keys are stored, so each crawl is judged against the previous
    // crawl of the same project; a project's first crawl gets an empty set.
    const IssueKeySet previous = last_keys[project_id];
    auto count = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1", crawl_id);
    // A failed count also leads to the backfill; crawls that already have groups are left as they
    // are.
    if (!count.ok() || *count == 0) {
      // A crawl whose rows cannot be read keeps no groups; it must not keep
      // the program from starting.
      auto rows = load_stored_crawl(conn, crawl_id);
      if (rows.ok()) TRY(materialize_issue_groups(conn, crawl_id, *rows, previous));
    }
    // The keys are read even when nothing was materialized, so the next crawl of the project is
    // compared with what this one holds; a failure here stops the whole restore.
    TRY_ASSIGN(last_keys[project_id], crawl_issue_keys(conn, crawl_id));
  }
  return ok_status();
}

}  // namespace

Status restore_crawl_jobs(const AppHandle& app, const std::filesystem::path& db_path) {
  TRY_ASSIGN(sql::Connection conn, open_database(db_path));
  // Both set-up steps run before the SELECT below, which names url_limit and options_json.
  TRY(conn.execute_batch(CRAWL_CONFIG_PROFILES_TABLE));
  add_crawl_job_columns(conn);

  TRY_ASSIGN(std::vector<RecordedJob> jobs, read_recorded_jobs(conn));
  std::vector<JobToRestart> restart;
  for (RecordedJob& job : jobs) {
    CrawlJobStatus& status = job.status;
    TRY_ASSIGN(std::vector<CrawlRow> rows, read_job_rows(conn, status.jobId));
    auto options = crawl_options_from_json(job.options_json);
    // Options that fail to decode still let the job restart, just without options, instead of
    // blocking the restore.
    std::optional<CrawlOptions> decoded = options.ok() ? resumable_crawl_options(*options) : std::nullopt;
    // An interrupted job becomes running again both in memory and in the database, with its error
    // cleared, so it is restarted below.
    if (status.state == "interrupted") {
      status.state = JOB_RUNNING;
      TRY(conn.execute(
          "UPDATE crawl_jobs SET state='running',error=NULL,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1",
          status.projectId));
    }
    // Taken first because rows is moved into the live map next.
    const std::uint64_t row_count = rows.size();
    if (is_active(status.state)) {
      TRY_ASSIGN(auto live, LIVE_CRAWL_ROWS.lock());
      (*live)[status.projectId] = std::move(rows);
    }
    {
      TRY_ASSIGN(auto progress, CRAWL_PROGRESS.lock());
      (*progress)[status.projectId] = CrawlProgress{row_count, 0, job.limit};
    }
    // The status is copied into the restart list here, before the same status is registered below.
    if (is_active(status.state)) restart.push_back(JobToRestart{status, job.limit, std::move(decoded)});
    {
      TRY_ASSIGN(auto registered, CRAWL_JOBS.lock());
      (*registered)[status.projectId] = status;
    }
  }

  // The backfill runs only after every job is registered, and the tasks are spawned only after the
  // backfill, so no restarted crawl runs while the backfill writes.
  TRY(conn.execute_batch(CRAWL_ISSUE_GROUPS_TABLE));
  TRY(backfill_issue_groups(conn));

  // Any error above returns before this loop, so a failure anywhere leaves every job unstarted.
  for (const JobToRestart& job : restart)
    spawn_crawl_task(app, job.status.projectId, job.status.jobId, job.status.startUrl, job.status.startedAt, job.limit,
                     job.options);
  return ok_status();
}

}  // namespace pellark
