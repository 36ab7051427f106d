// Background crawl jobs: the job commands, the resumable options and the job
// task from its spawn to the "crawl-job-finished" event.
#include "crawl/crawl_jobs.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "app/events.hpp"
#include "crawl/crawl_loop.hpp"
#include "crawl/job_context.hpp"
#include "store/classifier.hpp"
#include "store/crawl_store.hpp"
#include "store/db.hpp"

namespace pellark {

namespace {

// ------------------------------------------------------------ job ids

struct JobClock {
  // "crawl-" followed by the id's milliseconds.
  std::string job_id;
  // Seconds since the epoch, read from a second clock call, separate from the id's milliseconds.
  std::uint64_t started_at;
};

// "crawl-" + milliseconds since the epoch, each id at least 1 ms above the
// previous one of this process, so two starts in one millisecond (of
// different projects) never share an id and with it their stored rows.
Result<JobClock> next_job_clock() {
  // Shared by every call and guarded by mutex. The starting value of -1 lets the first id be the
  // current millisecond.
  static std::mutex mutex;
  static std::int64_t last_ms = -1;
  using namespace std::chrono;
  const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // A clock before the epoch gives no id at all rather than a negative one.
  if (ms < 0 || secs < 0) return Error{"system time is before the Unix epoch"};
  std::int64_t id_ms;
  {
    std::lock_guard lock(mutex);
    // Two calls at ms 1000 give ids 1000 and then 1001. If the clock then steps back to 990, the
    // next id is still max(990, 1002) = 1002.
    id_ms = std::max(ms, last_ms + 1);
    last_ms = id_ms;
  }
  return JobClock{"crawl-" + std::to_string(id_ms), static_cast<std::uint64_t>(secs)};
}

// ------------------------------------------------------------ crawler

std::mutex crawler_mutex;
// Holds the job's crawl function in a function-local static that starts as crawl_site;
// current_crawler and set_job_crawler reach it only under crawler_mutex.
CrawlFunction& crawler() {
  static CrawlFunction crawl = crawl_site;
  return crawl;
}

// Returns a copy taken under the lock, so a job keeps the function it started with even if
// set_job_crawler replaces it later.
CrawlFunction current_crawler() {
  std::lock_guard lock(crawler_mutex);
  return crawler();
}

// ------------------------------------------------------------ task count

std::mutex tasks_mutex;
std::condition_variable tasks_idle;
// Number of live crawl tasks, read and written only under tasks_mutex.
std::size_t running_tasks = 0;

// Construction counts one task, and destruction uncounts it and wakes every waiter of
// wait_for_crawl_tasks once the count reaches zero.
struct TaskCount {
  TaskCount() {
    std::lock_guard lock(tasks_mutex);
    ++running_tasks;
  }
  ~TaskCount() {
    std::lock_guard lock(tasks_mutex);
    if (--running_tasks == 0) tasks_idle.notify_all();
  }
};

// ------------------------------------------------------------ job end

struct JobInputs {
  AppHandle app;
  std::string project_id;
  std::string job_id;
  std::string start_url;
  std::uint64_t started_at;
  std::uint64_t limit;
  std::optional<CrawlOptions> options;
};

struct JobOutcome {
  bool success = false;
  std::uint64_t url_count = 0;
  std::optional<std::int64_t> crawl_id;
  std::optional<std::string> error;
};

// A failure has no crawl id, a zero count and always an error text, which may be empty.
JobOutcome failure(std::string text) { return JobOutcome{false, 0, std::nullopt, std::move(text)}; }

enum class JobPresence { Own, Replaced, Gone, Unknown };

// Unknown when the registry lock fails, Gone when the project has no entry, and Replaced when a
// newer job holds the project's entry.
JobPresence job_presence(const std::string& project_id, const std::string& job_id) {
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return JobPresence::Unknown;
  auto it = jobs.value()->find(project_id);
  if (it == jobs.value()->end()) return JobPresence::Gone;
  return it->second.jobId == job_id ? JobPresence::Own : JobPresence::Replaced;
}

Result<std::int64_t> store_job_crawl(const JobInputs& job, const std::vector<CrawlRow>& rows) {
  // Opens a fresh connection per call, to the database file in the app's data directory.
  TRY_ASSIGN(sql::Connection conn, open_database(job.app.data_dir / DATABASE_FILE_NAME));
  return store_crawl(conn, job.project_id, job.start_url, rows);
}

// Steps after the crawl: final state in the registries and crawl_jobs, then
// the event. Only the task's own job is touched; a job whose project was
// deleted meanwhile ends silently.
void finish_job(const JobInputs& job, const JobOutcome& outcome) {
  // When the registry lock fails, own stays true, so progress and the crawl_jobs row are still
  // written.
  bool own = true;
  {
    auto jobs = CRAWL_JOBS.lock();
    if (jobs.ok()) {
      auto it = jobs.value()->find(job.project_id);
      if (it == jobs.value()->end()) return;  // the project's data was deleted
      own = it->second.jobId == job.job_id;
      if (own) {
        // A stop requested during the crawl wins: a stopped job stays stopped even when its crawl
        // succeeded.
        const bool stopped = it->second.state == JOB_STOPPED;
        it->second = CrawlJobStatus{job.job_id,
                                    job.project_id,
                                    job.start_url,
                                    stopped ? JOB_STOPPED : (outcome.success ? JOB_COMPLETED : JOB_FAILED),
                                    job.started_at,
                                    outcome.url_count,
                                    outcome.crawl_id,
                                    outcome.error};
      }
    }
  }
  if (own) {
    if (auto progress = CRAWL_PROGRESS.lock(); progress.ok())
      (*progress.value())[job.project_id] = CrawlProgress{outcome.url_count, 0, job.limit};

    auto path = local_db_path();
    if (path.ok() && path.value()) {
      if (auto conn = open_database(*path.value()); conn.ok()) {
        // The state is read back from the registry so the stored row matches it, and falls back to
        // failed when the lock fails.
        std::string state = JOB_FAILED;
        if (auto jobs = CRAWL_JOBS.lock(); jobs.ok()) {
          auto it = jobs.value()->find(job.project_id);
          if (it != jobs.value()->end()) state = it->second.state;
        }
        (void)conn.value().execute(
            "UPDATE crawl_jobs SET state=?2,url_count=?3,crawl_id=?4,error=?5,updated_at=CURRENT_TIMESTAMP "
            "WHERE project_id=?1 AND job_id=?6",
            job.project_id, state, outcome.url_count, outcome.crawl_id, outcome.error, job.job_id);
      }
    }
  }
  // Sent for the task's own job and for a replaced one, with success taken from the outcome even
  // when the job was stopped.
  emit_event_json("crawl-job-finished",
                  crawl_job_event_to_json(CrawlJobEvent{job.job_id, job.project_id, outcome.success,
                                                        outcome.url_count, outcome.crawl_id, outcome.error}));
}

JobOutcome crawl_and_store(const JobInputs& job) {
  job_context::Scope scope(job.job_id);
  auto crawled = current_crawler()(job.start_url, job.limit, job.options, job.project_id);
  if (!crawled.ok()) return failure(crawled.error());
  std::vector<CrawlRow> rows = std::move(crawled).value();
  // Cross-row issues are added before the rows are persisted live and stored, so both copies carry
  // them.
  materialize_cross_row_issues(rows);
  (void)persist_live_rows(job.project_id, rows);
  // A deleted project gets no new crawl.
  if (job_presence(job.project_id, job.job_id) == JobPresence::Gone) return failure("");
  auto stored = store_job_crawl(job, rows);
  if (!stored.ok()) return failure(stored.error());
  // The URL count is the number of crawled rows.
  return JobOutcome{true, rows.size(), stored.value(), std::nullopt};
}

}  // namespace

// ------------------------------------------------------------ options

std::optional<CrawlOptions> resumable_crawl_options(const std::optional<CrawlOptions>& options) {
  // The copy drops the custom headers, proxy list, PAC script, cookies and login. This stripped
  // copy is what crawl_jobs stores as options_json and what the task is spawned with.
  if (!options) return std::nullopt;
  CrawlOptions copy = *options;
  copy.customHeaders.reset();
  copy.proxyUrl.reset();
  copy.pacScript.reset();
  copy.cookies.reset();
  copy.loginUrl.reset();
  copy.loginFields.reset();
  return copy;
}

// ------------------------------------------------------------ commands

Result<std::string> start_crawl_job(const AppHandle& app, const std::string& project_id, const std::string& start_url,
                                    std::uint64_t limit, const std::optional<CrawlOptions>& options) {
  {
    // A running or paused job is answered with its own id, so a repeated start creates no second
    // job.
    TRY_ASSIGN(auto jobs, CRAWL_JOBS.lock());
    auto it = jobs->find(project_id);
    if (it != jobs->end() && (it->second.state == JOB_RUNNING || it->second.state == JOB_PAUSED))
      return it->second.jobId;
  }
  // The clock is read only after that check, so a repeated start uses no id.
  TRY_ASSIGN(const JobClock clock, next_job_clock());

  // The entries this start replaces, put back when any later step fails, so
  // a start that did not happen leaves no running job behind.
  std::optional<CrawlJobStatus> previous_job;
  std::optional<CrawlProgress> previous_progress;
  std::optional<std::vector<CrawlRow>> previous_rows;
  // Counts the registries written so far; roll_back undoes exactly those, so a lock that fails
  // part-way leaves the later registries untouched.
  int registered = 0;  // registries written so far
  const std::optional<CrawlOptions> resumable = resumable_crawl_options(options);

  auto register_and_record = [&]() -> Status {
    {
      TRY_ASSIGN(auto jobs, CRAWL_JOBS.lock());
      // The entry being replaced is saved before it is overwritten, so roll_back can restore it.
      if (auto it = jobs->find(project_id); it != jobs->end()) previous_job = it->second;
      (*jobs)[project_id] = CrawlJobStatus{
          clock.job_id, project_id, start_url, JOB_RUNNING, clock.started_at, 0, std::nullopt, std::nullopt};
      registered = 1;
    }
    {
      TRY_ASSIGN(auto progress, CRAWL_PROGRESS.lock());
      if (auto it = progress->find(project_id); it != progress->end()) previous_progress = it->second;
      (*progress)[project_id] = CrawlProgress{0, 0, limit};
      registered = 2;
    }
    {
      TRY_ASSIGN(auto live, LIVE_CRAWL_ROWS.lock());
      // The previous rows are moved out, so the registry now holds an empty list and the saved
      // rows exist only in previous_rows.
      if (auto it = live->find(project_id); it != live->end()) previous_rows = std::move(it->second);
      (*live)[project_id] = {};
      registered = 3;
    }
    const std::string options_json = crawl_options_to_json(resumable);
    TRY_ASSIGN(const auto path, local_db_path());
    // Without a local database path the registries alone record the job, and the start succeeds.
    if (!path) return ok_status();
    TRY_ASSIGN(sql::Connection conn, open_database(*path));
    // Removes the stored rows of every job this project has in crawl_jobs before its row is reset.
    TRY(conn.execute(
        "DELETE FROM crawl_job_rows WHERE job_id IN (SELECT job_id FROM crawl_jobs WHERE project_id=?1)",
        project_id));
    // The upsert is keyed on project_id, so each project has one crawl_jobs row, reset to running
    // with no crawl id or error.
    TRY(conn.execute(
        "INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,url_count,error,url_limit,options_json) "
        "VALUES(?1,?2,?3,'running',?4,0,NULL,?5,?6) ON CONFLICT(project_id) DO UPDATE SET "
        "job_id=excluded.job_id,start_url=excluded.start_url,state='running',started_at=excluded.started_at,"
        "url_count=0,crawl_id=NULL,error=NULL,url_limit=excluded.url_limit,options_json=excluded.options_json,"
        "updated_at=CURRENT_TIMESTAMP",
        project_id, clock.job_id, start_url, clock.started_at, limit, options_json));
    return ok_status();
  };

  // Each written registry gets back its saved entry, or loses the project when it had none.
  // Database writes already made stay as they are.
  auto roll_back = [&] {
    if (registered >= 1) {
      if (auto jobs = CRAWL_JOBS.lock(); jobs.ok()) {
        if (previous_job) (*jobs.value())[project_id] = *previous_job;
        else jobs.value()->erase(project_id);
      }
    }
    if (registered >= 2) {
      if (auto progress = CRAWL_PROGRESS.lock(); progress.ok()) {
        if (previous_progress) (*progress.value())[project_id] = *previous_progress;
        else progress.value()->erase(project_id);
      }
    }
    if (registered >= 3) {
      if (auto live = LIVE_CRAWL_ROWS.lock(); live.ok()) {
        if (previous_rows) (*live.value())[project_id] = std::move(*previous_rows);
        else live.value()->erase(project_id);
      }
    }
  };

  if (Status done = register_and_record(); !done.ok()) {
    roll_back();
    return Error{done.error()};
  }
  // The task is spawned only after every registry and the database row are written.
  spawn_crawl_task(app, project_id, clock.job_id, start_url, clock.started_at, limit, resumable);
  return clock.job_id;
}

// The only transitions are pause (running to paused), resume (paused to running) and stop (running
// or paused to stopped). Anything else fails, for example "Cannot pause a stopped crawl".
Result<CrawlJobStatus> control_crawl_job(const std::string& project_id, const std::string& action) {
  CrawlJobStatus changed;
  {
    TRY_ASSIGN(auto jobs, CRAWL_JOBS.lock());
    auto it = jobs->find(project_id);
    if (it == jobs->end()) return Error{"No crawl job exists for this project"};
    const std::string& state = it->second.state;
    const char* next = nullptr;
    if (action == "pause" && state == JOB_RUNNING) next = JOB_PAUSED;
    else if (action == "resume" && state == JOB_PAUSED) next = JOB_RUNNING;
    else if (action == "stop" && (state == JOB_RUNNING || state == JOB_PAUSED)) next = JOB_STOPPED;
    if (!next) return Error{"Cannot " + action + " a " + state + " crawl"};
    it->second.state = next;
    changed = it->second;
  }
  // The registry already holds the new state here, so a database failure returns an error while
  // the in-memory change remains.
  TRY_ASSIGN(const auto path, local_db_path());
  if (path) {
    TRY_ASSIGN(sql::Connection conn, open_database(*path));
    TRY(conn.execute("UPDATE crawl_jobs SET state=?2,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1", project_id,
                     changed.state));
  }
  return changed;
}

Result<std::optional<CrawlJobStatus>> get_crawl_job(const std::string& project_id) {
  TRY_ASSIGN(auto jobs, CRAWL_JOBS.lock());
  auto it = jobs->find(project_id);
  if (it == jobs->end()) return std::optional<CrawlJobStatus>{};
  return std::optional<CrawlJobStatus>(it->second);
}

Result<CrawlProgress> get_crawl_progress(const std::string& project_id) {
  TRY_ASSIGN(auto progress, CRAWL_PROGRESS.lock());
  auto it = progress->find(project_id);
  // A project without progress reads as all zeros rather than an error.
  if (it == progress->end()) return CrawlProgress{0, 0, 0};
  return it->second;
}

// ------------------------------------------------------------ job task

void set_job_crawler(CrawlFunction crawl) {
  std::lock_guard lock(crawler_mutex);
  // An empty function puts crawl_site back.
  crawler() = crawl ? std::move(crawl) : CrawlFunction(crawl_site);
}

void run_crawl_job(const AppHandle& app, const std::string& project_id, const std::string& job_id,
                   const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                   const std::optional<CrawlOptions>& options) {
  const JobInputs job{app, project_id, job_id, start_url, started_at, limit, options};
  JobOutcome outcome;
  // Every exception becomes a failure outcome, so finish_job runs for each job however its crawl
  // ended.
  try {
    outcome = crawl_and_store(job);
  } catch (const std::exception& e) {
    outcome = failure(e.what());
  } catch (...) {
    outcome = failure("The crawl job failed unexpectedly");
  }
  try {
    finish_job(job, outcome);
  } catch (...) {
    // Nothing is left to report to: the job keeps the state it had.
  }
}

void spawn_crawl_task(const AppHandle& app, const std::string& project_id, const std::string& job_id,
                      const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                      const std::optional<CrawlOptions>& options) {
  // The thread's lambda names count, so the copy it captures keeps the task counted until the
  // thread's closure is destroyed. If the thread cannot be created, the count drops once the local
  // pointer goes.
  auto count = std::make_shared<TaskCount>();
  try {
    std::thread([=] {
      run_crawl_job(app, project_id, job_id, start_url, started_at, limit, options);
      (void)count;
    }).detach();
  } catch (const std::exception& e) {
    // No thread to run it on: the job ends failed at once.
    try {
      finish_job(JobInputs{app, project_id, job_id, start_url, started_at, limit, options}, failure(e.what()));
    } catch (...) {
    }
  }
}

// True when every counted task ended within the timeout, false when some were still running.
bool wait_for_crawl_tasks(std::chrono::milliseconds timeout) {
  std::unique_lock lock(tasks_mutex);
  return tasks_idle.wait_for(lock, timeout, [] { return running_tasks == 0; });
}

}  // namespace pellark
