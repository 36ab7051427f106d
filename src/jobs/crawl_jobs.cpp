// Background crawl jobs: the registry object, the job commands and the job
// task from its spawn to the "crawl-job-finished" event.
#include "jobs/crawl_jobs.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "analysis/classifier.hpp"
#include "crawl/crawl_settings.hpp"
#include "crawl/page_row.hpp"
#include "jobs/job_context.hpp"
#include "store/crawl_store.hpp"
#include "store/db.hpp"
#include "store/job_tables.hpp"

namespace pellark {

// ------------------------------------------------------------ states

namespace {
constexpr std::array<std::string_view, 5> JOB_STATE_TEXTS = {"running", "paused", "stopped", "completed", "failed"};
}  // namespace

std::string_view job_state_text(JobState state) { return JOB_STATE_TEXTS[static_cast<std::size_t>(state)]; }

std::optional<JobState> job_state_from_text(std::string_view text) {
  for (std::size_t i = 0; i < JOB_STATE_TEXTS.size(); ++i)
    if (JOB_STATE_TEXTS[i] == text) return static_cast<JobState>(i);
  return std::nullopt;
}

CrawlJobStatus CrawlJob::status() const {
  return CrawlJobStatus{job_id,     project_id, start_url, std::string(job_state_text(state)),
                        started_at, url_count,  crawl_id,  error};
}

// ------------------------------------------------------------ registry

CrawlJobs::CrawlJobs(std::optional<std::filesystem::path> db_path, JobEventSink events)
    : db_path_(std::move(db_path)), events_(std::move(events)) {}

CrawlJobs::~CrawlJobs() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    tasks.swap(tasks_);
  }
  // jthread: asked to stop, then joined.
}

void CrawlJobs::emit(std::string_view name, std::string payload_json) const {
  if (events_) events_(name, std::move(payload_json));
}

void CrawlJobs::set_crawler(CrawlFunction crawl) {
  std::lock_guard lock(crawler_mutex_);
  crawler_ = std::move(crawl);
}

CrawlFunction CrawlJobs::crawler() const {
  {
    std::lock_guard lock(crawler_mutex_);
    if (crawler_) return crawler_;
  }
  return [this](const std::string& start_url, std::uint64_t limit, const std::optional<CrawlOptions>& options,
                const std::optional<std::string>& live_project_id) {
    return crawl_site(const_cast<CrawlJobs&>(*this), start_url, limit, options, live_project_id);
  };
}

void CrawlJobs::reap_locked() {
  tasks_.remove_if([](const Task& task) { return task.done; });
}

void CrawlJobs::spawn(std::function<void(std::stop_token)> task) {
  std::lock_guard lock(tasks_mutex_);
  reap_locked();  // a finished task's thread has left its function: joining it does not wait
  Task& slot = tasks_.emplace_back();
  ++running_;
  try {
    slot.thread = std::jthread([this, &slot, task = std::move(task)](std::stop_token stop) {
      try {
        task(stop);
      } catch (...) {
        // The task reports its own failures; nothing is left to tell here.
      }
      std::lock_guard done_lock(tasks_mutex_);
      slot.done = true;
      if (--running_ == 0) tasks_idle_.notify_all();
    });
  } catch (...) {
    tasks_.pop_back();
    --running_;
    throw;
  }
}

bool CrawlJobs::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(tasks_mutex_);
  return tasks_idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

bool CrawlJobs::shutdown(std::chrono::milliseconds timeout) {
  std::list<Task> finished;
  {
    std::unique_lock lock(tasks_mutex_);
    for (Task& task : tasks_) task.thread.request_stop();
    if (!tasks_idle_.wait_for(lock, timeout, [this] { return running_ == 0; })) return false;
    finished.swap(tasks_);
  }
  return true;  // `finished` joins its threads here, outside the lock
}

// ------------------------------------------------------------ job ids

namespace {

struct JobClock {
  std::string job_id;
  std::uint64_t started_at;
};

// "crawl-" + milliseconds since the epoch, each id at least 1 ms above the
// previous one of this process, so two starts in one millisecond (of
// different projects) never share an id and with it their stored rows.
Result<JobClock> next_job_clock() {
  static std::mutex mutex;
  static std::int64_t last_ms = -1;
  using namespace std::chrono;
  const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  if (ms < 0 || secs < 0) return Error{"system time is before the Unix epoch"};
  std::int64_t id_ms;
  {
    std::lock_guard lock(mutex);
    id_ms = std::max(ms, last_ms + 1);
    last_ms = id_ms;
  }
  return JobClock{"crawl-" + std::to_string(id_ms), static_cast<std::uint64_t>(secs)};
}

// ------------------------------------------------------------ job end

struct JobInputs {
  CrawlJobs& registry;
  std::string project_id;
  std::string job_id;
  std::string start_url;
  std::uint64_t started_at;
  std::uint64_t limit;
  std::optional<CrawlOptions> options;
  // Why the job cannot go on after a restart, when it cannot: its message
  // while it runs, and no longer once it ended (nothing is left to go on).
  std::optional<std::string> note = std::nullopt;
};

struct JobOutcome {
  bool success = false;
  std::uint64_t url_count = 0;
  std::optional<std::int64_t> crawl_id;
  std::optional<std::string> error;
  bool interrupted = false;               // shutdown: the job stays running for the next start
  std::optional<std::string> unrendered;  // a stored crawl's pages that could not be rendered
};

JobOutcome failure(std::string text) { return JobOutcome{false, 0, std::nullopt, std::move(text), false}; }
JobOutcome interrupted() { return JobOutcome{false, 0, std::nullopt, std::nullopt, true}; }

enum class JobPresence { kOwn, kReplaced, kGone, kUnknown };

JobPresence job_presence(CrawlJobs& registry, const std::string& project_id, const std::string& job_id) {
  auto jobs = registry.jobs.lock();
  if (!jobs.ok()) return JobPresence::kUnknown;
  auto it = jobs.value()->find(project_id);
  if (it == jobs.value()->end()) return JobPresence::kGone;
  return it->second.job_id == job_id ? JobPresence::kOwn : JobPresence::kReplaced;
}

// Kept with a stored crawl that a stop cut short.
constexpr const char* STOPPED_CRAWL_NOTE = "Crawl was stopped before it reached every URL it found.";

// Why the job's crawl, just returned, did not reach every URL it found: the
// stop the job obeyed, else the limit note its crawl left; none when it did.
std::optional<std::string> crawl_coverage_note(const JobInputs& job) {
  auto jobs = job.registry.jobs.lock();
  if (!jobs.ok()) return std::nullopt;
  auto it = jobs.value()->find(job.project_id);
  if (it == jobs.value()->end() || it->second.job_id != job.job_id) return std::nullopt;
  if (it->second.state == JobState::kStopped) return std::string(STOPPED_CRAWL_NOTE);
  return it->second.limit_note;
}

// The job's crawl, or nullopt when its project was deleted meanwhile.
Result<std::optional<std::int64_t>> store_job_crawl(const JobInputs& job, const std::vector<CrawlRow>& rows) {
  if (!job.registry.db_path()) return Error{"Local database is unavailable"};
  const std::optional<std::string> coverage = crawl_coverage_note(job);
  TRY_ASSIGN(sql::Connection conn, open_database(*job.registry.db_path()));
  return store_job_crawl_while_recorded(conn, job.project_id, job.start_url, rows, coverage);
}

// Steps after the crawl: final state in the registries and crawl_jobs, then
// the event. Only the task's own job is touched; a job whose project was
// deleted meanwhile ends silently.
void finish_job(const JobInputs& job, const JobOutcome& outcome) {
  CrawlJobs& registry = job.registry;
  std::optional<JobState> final_state;  // set when the job is still the project's
  // A stored crawl that ended on a limit keeps the note its crawl left as
  // the job's message, followed by what it could not render.
  std::optional<std::string> message = outcome.error;
  const auto joined = [](std::optional<std::string> text, const std::optional<std::string>& more) {
    if (!more) return text;
    return text && !text->empty() ? std::optional<std::string>(*text + " " + *more) : more;
  };
  {
    auto jobs = registry.jobs.lock();
    if (jobs.ok()) {
      auto it = jobs.value()->find(job.project_id);
      if (it == jobs.value()->end()) return;  // the project's data was deleted
      if (it->second.job_id == job.job_id) {
        const bool stopped = it->second.state == JobState::kStopped;
        final_state = stopped ? JobState::kStopped : (outcome.success ? JobState::kCompleted : JobState::kFailed);
        if (outcome.success) message = joined(it->second.limit_note, outcome.unrendered);
        it->second =
            CrawlJob{job.job_id,        job.project_id,   job.start_url, *final_state, job.started_at,
                     outcome.url_count, outcome.crawl_id, message,       std::nullopt, it->second.secret_settings};
      }
    } else {
      final_state = JobState::kFailed;
    }
  }
  if (final_state) {
    if (auto progress = registry.progress.lock(); progress.ok())
      (*progress.value())[job.project_id] = CrawlProgress{outcome.url_count, 0, job.limit};
    if (registry.db_path()) {
      // Best effort: the registry holds the final state whatever the file
      // says, and a job left "running" there is resumed at the next start.
      if (auto conn = open_database(*registry.db_path()); conn.ok()) {
        Status recorded = record_job_end(conn.value(), job.project_id, job.job_id, job_state_text(*final_state),
                                         outcome.url_count, outcome.crawl_id, message);
        static_cast<void>(recorded);
      }
    }
  }
  registry.emit("crawl-job-finished",
                crawl_job_event_to_json(CrawlJobEvent{job.job_id, job.project_id, outcome.success, outcome.url_count,
                                                      outcome.crawl_id, message}));
}

std::uint64_t stored_job_row_count(const JobInputs& job) {
  if (!job.registry.db_path()) return 0;
  auto conn = open_database(*job.registry.db_path());
  if (!conn.ok()) return 0;
  auto count = count_job_rows(conn.value(), job.job_id);
  return count.ok() ? count.value() : 0;
}

JobOutcome crawl_and_store(const JobInputs& job, std::stop_token stop) {
  job_context::Scope scope(job.job_id, stop);
  auto crawled = job.registry.crawler()(job.start_url, job.limit, job.options, job.project_id);
  if (!crawled.ok()) {
    if (stop.stop_requested()) return interrupted();
    JobOutcome failed = failure(crawled.error());
    failed.url_count = stored_job_row_count(job);  // a resumed job's rows stay kept
    return failed;
  }
  std::vector<CrawlRow> rows = std::move(crawled).value();
  if (stop.stop_requested()) {
    // Shutdown: the rows crawled so far are what the next start resumes from.
    if (Status kept = persist_live_rows(job.registry, job.project_id, rows); !kept.ok())
      std::fprintf(stderr, "Could not keep the rows of crawl job %s: %s\n", job.job_id.c_str(), kept.error().c_str());
    return interrupted();
  }
  materialize_cross_row_issues(rows);
  // A failed write loses nothing yet: the crawl is stored below; the rows
  // only matter for a resume, which a stored crawl no longer needs.
  static_cast<void>(persist_live_rows(job.registry, job.project_id, rows));
  // A deleted project gets no new crawl: the registry says so early, and
  // the store itself checks the project's job row inside its transaction, since the
  // deletion may remove it at any moment.
  if (job_presence(job.registry, job.project_id, job.job_id) == JobPresence::kGone) return failure("");
  auto stored = store_job_crawl(job, rows);
  if (!stored.ok()) {
    // The job's counts tell what is kept: the rows written for a resume.
    JobOutcome failed = failure(stored.error());
    failed.url_count = stored_job_row_count(job);
    return failed;
  }
  if (!stored->has_value()) return failure("");
  return JobOutcome{true, rows.size(), **stored, std::nullopt, false, unrendered_pages_note(rows)};
}

}  // namespace

// ------------------------------------------------------------ commands

Result<std::string> start_crawl_job(CrawlJobs& registry, const std::string& project_id, const std::string& start_url,
                                    std::uint64_t limit, const std::optional<CrawlOptions>& options) {
  // An option the crawl would refuse is refused here, before a job exists.
  if (options) TRY(check_crawl_option_ranges(*options));
  {
    TRY_ASSIGN(auto jobs, registry.jobs.lock());
    auto it = jobs->find(project_id);
    if (it != jobs->end() && job_active(it->second.state)) return it->second.job_id;
  }
  TRY_ASSIGN(const JobClock clock, next_job_clock());

  // The entries this start replaces, put back when any later step fails, so
  // a start that did not happen leaves no running job behind.
  std::optional<CrawlJob> previous_job;
  std::optional<CrawlProgress> previous_progress;
  std::optional<std::vector<CrawlRow>> previous_rows;
  int registered = 0;  // registries written so far
  const std::optional<CrawlOptions> resumable = resumable_crawl_options(options);
  const bool secret_settings = secret_crawl_settings(options).has_value();

  auto register_and_record = [&]() -> Status {
    {
      TRY_ASSIGN(auto jobs, registry.jobs.lock());
      if (auto it = jobs->find(project_id); it != jobs->end()) previous_job = it->second;
      (*jobs)[project_id] = CrawlJob{clock.job_id, project_id,   start_url,    JobState::kRunning, clock.started_at, 0,
                                     std::nullopt, std::nullopt, std::nullopt, secret_settings};
      registered = 1;
    }
    {
      TRY_ASSIGN(auto progress, registry.progress.lock());
      if (auto it = progress->find(project_id); it != progress->end()) previous_progress = it->second;
      (*progress)[project_id] = CrawlProgress{0, 0, limit};
      registered = 2;
    }
    {
      TRY_ASSIGN(auto live, registry.live_rows.lock());
      if (auto it = live->find(project_id); it != live->end()) previous_rows = std::move(it->second);
      (*live)[project_id] = {};
      registered = 3;
    }
    if (auto offers = registry.live_offers.lock(); offers.ok()) offers.value()->erase(project_id);
    if (!registry.db_path()) return ok_status();
    TRY_ASSIGN(sql::Connection conn, open_database(*registry.db_path()));
    return record_job_start(conn, project_id, clock.job_id, start_url, clock.started_at, limit,
                            crawl_options_to_json(resumable), secret_settings);
  };

  auto roll_back = [&] {
    if (registered >= 1) {
      if (auto jobs = registry.jobs.lock(); jobs.ok()) {
        if (previous_job)
          (*jobs.value())[project_id] = *previous_job;
        else
          jobs.value()->erase(project_id);
      }
    }
    if (registered >= 2) {
      if (auto progress = registry.progress.lock(); progress.ok()) {
        if (previous_progress)
          (*progress.value())[project_id] = *previous_progress;
        else
          progress.value()->erase(project_id);
      }
    }
    if (registered >= 3) {
      if (auto live = registry.live_rows.lock(); live.ok()) {
        if (previous_rows)
          (*live.value())[project_id] = std::move(*previous_rows);
        else
          live.value()->erase(project_id);
      }
    }
  };

  if (Status done = register_and_record(); !done.ok()) {
    roll_back();
    return Error{done.error()};
  }
  // The job crawls with every setting it was given; only the record leaves
  // the secret ones out.
  spawn_crawl_task(registry, project_id, clock.job_id, start_url, clock.started_at, limit, options,
                   secret_settings ? JobSecrets::kInOptions : JobSecrets::kNone);
  return clock.job_id;
}

Result<CrawlJobStatus> control_crawl_job(CrawlJobs& registry, const std::string& project_id,
                                         const std::string& action) {
  CrawlJobStatus changed;
  {
    TRY_ASSIGN(auto jobs, registry.jobs.lock());
    auto it = jobs->find(project_id);
    if (it == jobs->end()) return Error{"No crawl job exists for this project"};
    const JobState state = it->second.state;
    std::optional<JobState> next;
    if (action == "pause" && state == JobState::kRunning)
      next = JobState::kPaused;
    else if (action == "resume" && state == JobState::kPaused)
      next = JobState::kRunning;
    else if (action == "stop" && job_active(state))
      next = JobState::kStopped;
    if (!next) return Error{"Cannot " + action + " a " + std::string(job_state_text(state)) + " crawl"};
    it->second.state = *next;
    changed = it->second.status();
  }
  if (registry.db_path()) {
    TRY_ASSIGN(sql::Connection conn, open_database(*registry.db_path()));
    TRY(record_job_state(conn, project_id, changed.state));
  }
  return changed;
}

Result<std::optional<CrawlJobStatus>> get_crawl_job(CrawlJobs& registry, const std::string& project_id) {
  TRY_ASSIGN(auto jobs, registry.jobs.lock());
  auto it = jobs->find(project_id);
  if (it == jobs->end()) return std::optional<CrawlJobStatus>{};
  return std::optional<CrawlJobStatus>(it->second.status());
}

Result<CrawlProgress> get_crawl_progress(CrawlJobs& registry, const std::string& project_id) {
  TRY_ASSIGN(auto progress, registry.progress.lock());
  auto it = progress->find(project_id);
  if (it == progress->end()) return CrawlProgress{0, 0, 0};
  return it->second;
}

// ------------------------------------------------------------ job task

namespace {

// The job whose keychain did not keep its settings says so while it runs:
// the note is its message in the registry and in crawl_jobs.
void note_job_cannot_resume(JobInputs& job) {
  job.note = std::string(JOB_SECRETS_NOT_KEPT_TEXT);
  if (auto jobs = job.registry.jobs.lock(); jobs.ok()) {
    auto it = jobs.value()->find(job.project_id);
    if (it == jobs.value()->end() || it->second.job_id != job.job_id) return;
    it->second.error = job.note;
  }
  if (!job.registry.db_path()) return;
  if (auto conn = open_database(*job.registry.db_path()); conn.ok())
    static_cast<void>(record_job_message(conn.value(), job.project_id, job.job_id, *job.note));
}

// Readies the job's secret settings: those it was given are kept in the
// keychain for a restart (a failure costs only the restart: the crawl has
// them in hand, and its record says it cannot go on after one); those of a
// restored job are read back into its options. False when they cannot be
// read back.
bool ready_secret_settings(JobInputs& job, JobSecrets secrets) {
  if (secrets == JobSecrets::kInOptions) {
    if (auto kept = secret_crawl_settings(job.options)) {
      if (Status stored = keep_job_secrets(job.project_id, job.job_id, *kept); !stored.ok()) {
        std::fprintf(stderr, "Crawl job %s cannot resume after a restart: %s\n", job.job_id.c_str(),
                     stored.error().c_str());
        note_job_cannot_resume(job);
      }
    }
  } else if (secrets == JobSecrets::kInKeychain) {
    auto recalled = recall_job_secrets(job.project_id, job.job_id);
    if (!recalled.ok()) return false;
    job.options = with_secret_settings(job.options, *recalled);
  }
  return true;
}

// The job id of the project's job while it runs or is paused.
std::optional<std::string> active_job_id(CrawlJobs& registry, const std::string& project_id) {
  auto jobs = registry.jobs.lock();
  if (!jobs.ok()) return std::nullopt;
  auto it = jobs.value()->find(project_id);
  if (it == jobs.value()->end() || !job_active(it->second.state)) return std::nullopt;
  return it->second.job_id;
}

// Whether crawl_jobs says an item of the project's jobs may be left.
bool job_secrets_recorded(CrawlJobs& registry, const std::string& project_id) {
  if (!registry.db_path()) return false;
  auto conn = open_database(*registry.db_path());
  if (!conn.ok()) return false;
  auto left = job_secrets_may_be_left(conn.value(), project_id);
  return left.ok() && left.value();
}

}  // namespace

Status forget_project_job_secrets(CrawlJobs& registry, const std::string& project_id) {
  Status forgotten = [&]() -> Status {
    TRY_ASSIGN(const std::vector<std::string> job_ids, project_job_secret_ids(project_id));
    // Read after the search: an item a newer job keeps is either not found
    // or found with that job already registered.
    const std::optional<std::string> running = active_job_id(registry, project_id);
    Status all = ok_status();
    for (const std::string& job_id : job_ids) {
      if (job_id == running) continue;
      if (Status gone = forget_job_secrets(project_id, job_id); !gone.ok() && all.ok()) all = gone;
    }
    return all;
  }();
  if (!registry.db_path()) return forgotten;
  TRY_ASSIGN(sql::Connection conn, open_database(*registry.db_path()));
  if (!forgotten.ok()) {
    TRY(record_job_secrets_left(conn, project_id));
    return forgotten;
  }
  return record_job_secrets_forgotten(conn, project_id);
}

void run_crawl_job(CrawlJobs& registry, const std::string& project_id, const std::string& job_id,
                   const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                   const std::optional<CrawlOptions>& options, JobSecrets secrets, std::stop_token stop) {
  JobInputs job{registry, project_id, job_id, start_url, started_at, limit, options};
  JobOutcome outcome;
  try {
    if (ready_secret_settings(job, secrets)) {
      outcome = crawl_and_store(job, stop);
    } else {
      // Never a crawl without them: the rows it had written stay counted.
      outcome = failure(std::string(JOB_SECRETS_LOST_TEXT));
      outcome.url_count = stored_job_row_count(job);
    }
  } catch (const std::exception& e) {
    outcome = failure(e.what());
  } catch (...) {
    outcome = failure("The crawl job failed unexpectedly");
  }
  // The crawl's pages and rows are gone (stored or kept for a resume): their
  // memory goes back to the system rather than stay with the heap.
  ::malloc_trim(0);
  if (outcome.interrupted) return;
  try {
    finish_job(job, outcome);
  } catch (...) {
    // Nothing is left to report to: the job keeps the state it had.
  }
  // Only once the end is recorded: a job still recorded running needs them.
  // Items an earlier job of the project left go with them.
  if (secrets != JobSecrets::kNone || job_secrets_recorded(registry, project_id))
    static_cast<void>(forget_project_job_secrets(registry, project_id));
}

void spawn_crawl_task(CrawlJobs& registry, const std::string& project_id, const std::string& job_id,
                      const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                      const std::optional<CrawlOptions>& options, JobSecrets secrets) {
  try {
    registry.spawn(
        [&registry, project_id, job_id, start_url, started_at, limit, options, secrets](std::stop_token stop) {
          run_crawl_job(registry, project_id, job_id, start_url, started_at, limit, options, secrets, stop);
        });
  } catch (const std::exception& e) {
    // No thread to run it on: the job ends failed at once.
    try {
      finish_job(JobInputs{registry, project_id, job_id, start_url, started_at, limit, options}, failure(e.what()));
      if (secrets != JobSecrets::kNone) static_cast<void>(forget_project_job_secrets(registry, project_id));
    } catch (...) {
    }
  }
}

}  // namespace pellark
