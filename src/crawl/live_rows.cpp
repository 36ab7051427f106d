// The live rows of running crawls: publishing, persisting to crawl_job_rows
// and the three read commands.
#include <algorithm>

#include "crawl/crawl_jobs.hpp"
#include "crawl/job_context.hpp"
#include "store/db.hpp"

namespace pellark {

namespace job_context {

namespace {
// Each thread has its own slot. It is empty outside a job task, which makes may_act allow
// everything on that thread.
thread_local std::optional<std::string> task_job;
}

const std::optional<std::string>& current_job() { return task_job; }

// The outer value is saved so that nested scopes restore it when they end, innermost first.
Scope::Scope(std::string job_id) : previous_(std::move(task_job)) { task_job = std::move(job_id); }
Scope::~Scope() { task_job = std::move(previous_); }

bool may_act(const std::map<std::string, CrawlJobStatus>& jobs, const std::string& project_id) {
  // A thread outside any task may act on any project, even one with no job entry; a task may act
  // only while the project's entry still carries its job id.
  if (!task_job) return true;
  auto it = jobs.find(project_id);
  return it != jobs.end() && it->second.jobId == *task_job;
}

}  // namespace job_context

namespace {

// The largest number of rows one get_live_crawl_page call returns.
constexpr std::uint64_t LIVE_PAGE_MAX = 500;
// Rows are written to the database each time the row count reaches a multiple of this, e.g. at 10,
// 20 and 30.
constexpr std::size_t PERSIST_EVERY = 10;

// Whether this thread may act for the project's job; a poisoned registry
// counts as no.
bool may_act_for(const std::string& project_id) {
  auto jobs = CRAWL_JOBS.lock();
  return jobs.ok() && job_context::may_act(*jobs.value(), project_id);
}

}  // namespace

void update_queue(const std::optional<std::string>& live_project_id, std::uint64_t crawled, std::uint64_t queued) {
  if (!live_project_id) return;
  // Threads outside a task skip the registry lookup, so they update progress even for a project
  // with no job.
  if (job_context::current_job() && !may_act_for(*live_project_id)) return;
  auto progress = CRAWL_PROGRESS.lock();
  if (!progress.ok()) return;
  CrawlProgress& entry = (*progress.value())[*live_project_id];
  // Example: 40 crawled and 25 queued give 65 discovered and 25 queued.
  entry.discoveredCount = crawled + queued;
  entry.queuedCount = queued;
}

namespace {

// The two overloads let one template serve both plain rows and pointer rows.
const CrawlRow& row_at(const std::vector<CrawlRow>& rows, std::size_t i) { return rows[i]; }
const CrawlRow& row_at(const std::vector<CrawlRowPtr>& rows, std::size_t i) { return *rows[i]; }

template <typename Rows>
void publish_rows(const std::optional<std::string>& live_project_id, const Rows& rows) {
  if (!live_project_id) return;
  const std::string& project_id = *live_project_id;
  if (job_context::current_job() && !may_act_for(project_id)) return;
  if (!rows.empty()) {
    // Only the newest row is appended, so the live list grows by one row per call, while
    // rows.size() counts the whole crawl.
    if (auto live = LIVE_CRAWL_ROWS.lock(); live.ok())
      (*live.value())[project_id].push_back(row_at(rows, rows.size() - 1));
  }
  // The result is dropped; a failed write is made up at the next multiple of ten, since persisting
  // restarts at the first missing position.
  if (!rows.empty() && rows.size() % PERSIST_EVERY == 0) (void)persist_live_rows(project_id, rows);
  if (auto jobs = CRAWL_JOBS.lock(); jobs.ok()) {
    auto it = jobs.value()->find(project_id);
    // The registry is locked again here, so the job is checked a second time in case it was
    // replaced after the check above.
    if (it != jobs.value()->end() && job_context::may_act(*jobs.value(), project_id)) it->second.urlCount = rows.size();
  }
}

template <typename Rows>
Status persist_rows(const std::string& project_id, const Rows& rows) {
  std::filesystem::path path;
  {
    TRY_ASSIGN(auto recorded, LOCAL_DB_PATH.lock());
    if (!*recorded) return Error{"Local database is unavailable"};
    // The path is copied out so that the lock is released before the database is opened.
    path = **recorded;
  }
  std::string job_id;
  {
    TRY_ASSIGN(auto jobs, CRAWL_JOBS.lock());
    auto it = jobs->find(project_id);
    // Nothing reads rows of a project without a job, and a task whose job
    // was replaced must not write into the new job's rows.
    if (it == jobs->end() || !job_context::may_act(*jobs, project_id)) return ok_status();
    job_id = it->second.jobId;
  }
  TRY_ASSIGN(sql::Connection conn, open_database(path));
  // next is one past the highest stored position, or 0 when the job has none, so rows already
  // stored are not written again.
  TRY_ASSIGN(const std::int64_t next,
             conn.query_value<std::int64_t>(
                 "SELECT COALESCE(MAX(position) + 1, 0) FROM crawl_job_rows WHERE job_id=?1", job_id));
  // Example: with 30 stored rows next is 30; 35 rows in memory write positions 30 to 34, and 30 or
  // fewer write nothing.
  if (next < 0 || static_cast<std::uint64_t>(next) >= rows.size()) return ok_status();
  // The inserts and the url_count update share one transaction, so a failure leaves neither
  // written.
  return sql::in_transaction(conn, [&]() -> Status {
    TRY_ASSIGN(sql::Statement insert,
               conn.prepare("INSERT OR REPLACE INTO crawl_job_rows(job_id,position,row_json) VALUES(?1,?2,?3)"));
    for (std::size_t i = static_cast<std::size_t>(next); i < rows.size(); ++i) {
      insert.reset();
      TRY(insert.bind_all(job_id, static_cast<std::int64_t>(i), crawl_row_to_json(row_at(rows, i))));
      TRY(insert.run());
    }
    TRY(conn.execute("UPDATE crawl_jobs SET url_count=?2,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1",
                     project_id, static_cast<std::int64_t>(rows.size())));
    return ok_status();
  });
}

}  // namespace

void publish_live(const std::optional<std::string>& live_project_id, const std::vector<CrawlRow>& rows) {
  publish_rows(live_project_id, rows);
}
void publish_live(const std::optional<std::string>& live_project_id, const std::vector<CrawlRowPtr>& rows) {
  publish_rows(live_project_id, rows);
}

std::string live_job_state(const std::string& project_id) {
  auto jobs = CRAWL_JOBS.lock();
  // A poisoned registry reads as running, while a job replaced under a task reads as stopped.
  if (!jobs.ok()) return JOB_RUNNING;
  if (!job_context::may_act(*jobs.value(), project_id)) return JOB_STOPPED;
  auto it = jobs.value()->find(project_id);
  if (it == jobs.value()->end()) return JOB_RUNNING;
  return it->second.state;
}

Status persist_live_rows(const std::string& project_id, const std::vector<CrawlRow>& rows) {
  return persist_rows(project_id, rows);
}
Status persist_live_rows(const std::string& project_id, const std::vector<CrawlRowPtr>& rows) {
  return persist_rows(project_id, rows);
}

void flush_live_crawl_rows() {
  // The map is copied so that the database writes run without holding the live-rows lock.
  std::map<std::string, std::vector<CrawlRow>> copy;
  {
    auto live = LIVE_CRAWL_ROWS.lock();
    if (!live.ok()) return;
    copy = *live.value();
  }
  // Errors are ignored so that one project's failed write does not stop the others.
  for (const auto& [project_id, rows] : copy) (void)persist_live_rows(project_id, rows);
}

Result<CrawlPage> get_live_crawl_page(const std::string& project_id, std::uint64_t offset, std::uint64_t limit) {
  TRY_ASSIGN(auto live, LIVE_CRAWL_ROWS.lock());
  CrawlPage page;
  auto it = live->find(project_id);
  if (it == live->end()) return page;
  const std::vector<CrawlRow>& rows = it->second;
  // An offset past the end is clamped to the end, giving an empty page that still reports the
  // right total.
  const std::uint64_t start = std::min<std::uint64_t>(offset, rows.size());
  // A limit of 0 returns one row, and anything above 500 is cut to 500. Example: 120 rows, offset
  // 100 and limit 50 give rows 100 to 119.
  const std::uint64_t count = limit == 0 ? 1 : std::min(limit, LIVE_PAGE_MAX);
  const std::uint64_t end = start + std::min<std::uint64_t>(count, rows.size() - start);
  page.rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(end));
  page.total = rows.size();
  return page;
}

Result<std::vector<CrawlRow>> get_live_crawl_rows(const std::string& project_id) {
  return get_live_crawl_rows_since(project_id, 0);
}

Result<std::vector<CrawlRow>> get_live_crawl_rows_since(const std::string& project_id, std::uint64_t offset) {
  TRY_ASSIGN(auto live, LIVE_CRAWL_ROWS.lock());
  auto it = live->find(project_id);
  if (it == live->end()) return std::vector<CrawlRow>{};
  const std::vector<CrawlRow>& rows = it->second;
  const std::uint64_t start = std::min<std::uint64_t>(offset, rows.size());
  // An offset past the end gives an empty vector rather than an error.
  return std::vector<CrawlRow>(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.end());
}

}  // namespace pellark
