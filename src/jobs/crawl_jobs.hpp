// Background crawl jobs: the registries keyed by project id (one CrawlJobs
// object, owned by the application and handed to the commands), the job
// commands, the live rows a running crawl publishes, the job task and the
// restore of recorded jobs at start-up.
//
// Thread-safety: every member may be used from any thread. Each registry is
// held only for one short step and never together with another registry's
// lock, the database lock, a connection or a wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crawl/crawl_observer.hpp"
#include "jobs/job_secrets.hpp"
#include "lib/guarded.hpp"
#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"

namespace pellark {

// A job's state; its text ("running", ...) is what the page and the
// crawl_jobs table see.
enum class JobState { kRunning, kPaused, kStopped, kCompleted, kFailed };
std::string_view job_state_text(JobState state);
// The state a stored text names; none for a text this program never writes.
std::optional<JobState> job_state_from_text(std::string_view text);
inline bool job_active(JobState state) { return state == JobState::kRunning || state == JobState::kPaused; }

// A project's job as the registry keeps it.
struct CrawlJob {
  std::string job_id;
  std::string project_id;
  std::string start_url;
  JobState state = JobState::kRunning;
  std::uint64_t started_at = 0;
  std::uint64_t url_count = 0;
  std::optional<std::int64_t> crawl_id;
  std::optional<std::string> error;
  // Left by a crawl that ended on a limit; the job's message (`error`) once
  // it completes.
  std::optional<std::string> limit_note;
  // Started with secret settings (job_secrets.hpp): the keychain may hold
  // an item of the job.
  bool secret_settings = false;

  CrawlJobStatus status() const;  // the JSON form
};

// The crawl a job runs: (start URL, limit, options, live project id) -> rows.
using CrawlFunction = std::function<Result<std::vector<CrawlRow>>(const std::string& start_url, std::uint64_t limit,
                                                                  const std::optional<CrawlOptions>& options,
                                                                  const std::optional<std::string>& live_project_id)>;

// Pushes an event (name, compact JSON payload) to the page.
using JobEventSink = std::function<void(std::string_view name, std::string payload_json)>;

class CrawlJobs {
 public:
  // `db_path`: the database file jobs record into and store their crawls in
  // (none: nothing is recorded and a finished job cannot store its crawl).
  explicit CrawlJobs(std::optional<std::filesystem::path> db_path = std::nullopt, JobEventSink events = {});
  // Tells every task to stop and joins it.
  ~CrawlJobs();
  CrawlJobs(const CrawlJobs&) = delete;
  CrawlJobs& operator=(const CrawlJobs&) = delete;

  // The project's job (the latest one, finished or not).
  Guarded<std::map<std::string, CrawlJob>> jobs;
  // The counters of the project's job.
  Guarded<std::map<std::string, CrawlProgress>> progress;
  // The rows the project's job has crawled so far, in crawl order.
  Guarded<std::map<std::string, std::vector<CrawlRow>>> live_rows;
  // What the pages of live rows offered to the crawl queue, by row position:
  // of the rows not yet written to crawl_job_rows (jobs with a database
  // only), and after a restore of every restored row, until the resumed
  // crawl takes them.
  Guarded<std::map<std::string, std::map<std::uint64_t, std::vector<std::string>>>> live_offers;

  const std::optional<std::filesystem::path>& db_path() const { return db_path_; }
  void emit(std::string_view name, std::string payload_json) const;

  // Replaces the crawl that job tasks run (tests inject their own); null puts
  // crawl_site back.
  void set_crawler(CrawlFunction crawl);
  CrawlFunction crawler() const;

  // Runs `task` on a thread this object owns; the token asks it to stop at
  // shutdown. Throws what std::thread throws when no thread can start.
  void spawn(std::function<void(std::stop_token)> task);
  // Waits until no task runs; false when the time ran out.
  bool wait_idle(std::chrono::milliseconds timeout);
  // Orderly shutdown: tells every task to stop (a crawl ends after its batch
  // and keeps its job running for the next start), waits up to `timeout` for
  // them and joins them. False when a task was still running.
  bool shutdown(std::chrono::milliseconds timeout);

 private:
  struct Task {
    std::jthread thread;
    bool done = false;
  };
  void reap_locked();

  std::optional<std::filesystem::path> db_path_;
  JobEventSink events_;
  mutable std::mutex crawler_mutex_;
  CrawlFunction crawler_;
  std::mutex tasks_mutex_;
  std::condition_variable tasks_idle_;
  std::list<Task> tasks_;
  std::size_t running_ = 0;
};

// ------------------------------------------------------------ commands

Result<std::string> start_crawl_job(CrawlJobs& jobs, const std::string& project_id, const std::string& start_url,
                                    std::uint64_t limit, const std::optional<CrawlOptions>& options);
Result<CrawlJobStatus> control_crawl_job(CrawlJobs& jobs, const std::string& project_id, const std::string& action);
Result<std::optional<CrawlJobStatus>> get_crawl_job(CrawlJobs& jobs, const std::string& project_id);
Result<CrawlProgress> get_crawl_progress(CrawlJobs& jobs, const std::string& project_id);

Result<CrawlPage> get_live_crawl_page(CrawlJobs& jobs, const std::string& project_id, std::uint64_t offset,
                                      std::uint64_t limit);
Result<std::vector<CrawlRow>> get_live_crawl_rows(CrawlJobs& jobs, const std::string& project_id);
Result<std::vector<CrawlRow>> get_live_crawl_rows_since(CrawlJobs& jobs, const std::string& project_id,
                                                        std::uint64_t offset);

// The crawl command: the crawl's rows in crawl order, or the set-up error.
// With a live project id it resumes from the project's live rows, obeys the
// project's job state and publishes progress and rows as it goes.
Result<std::vector<CrawlRow>> crawl_site(CrawlJobs& jobs, const std::string& start_url, std::uint64_t limit,
                                         const std::optional<CrawlOptions>& options,
                                         const std::optional<std::string>& live_project_id);

// ------------------------------------------------------------ live rows

// The observer a crawl for a project reports to: it obeys the project's job
// state (and, inside a job task, the task's stop request) and publishes
// progress and rows. Made and used on the thread that runs the crawl.
class LiveCrawlObserver : public CrawlObserver {
 public:
  LiveCrawlObserver(CrawlJobs& jobs, std::string project_id);
  // "paused", "stopped" or "running" as live_job_state reads it; kStop too
  // once the task was asked to stop.
  CrawlGate gate() override;
  // Sets the project's progress to {crawled + queued, queued, limit kept}.
  void queue_size(std::uint64_t crawled, std::uint64_t queued) override;
  // Appends the last row to the project's live list (and what it offered,
  // for the rows still to be written), writes the rows not yet stored at
  // every tenth row, and sets the job's urlCount. Never fails.
  void row_done(const std::vector<CrawlRow>& rows, const std::vector<std::string>& offered) override;
  // Inside a job task: kept on the job, whose message (`error` of a job
  // that did not fail) it becomes when the job ends.
  void limit_reached(const std::string& note) override;

 private:
  CrawlJobs& jobs_;
  std::string project_id_;
  std::stop_token stop_;
};

// The state the crawl obeys before each batch. No entry or a poisoned
// registry reads "running", except inside a job task whose job is no longer
// the project's job (replaced or deleted), which reads "stopped".
JobState live_job_state(CrawlJobs& jobs, const std::string& project_id);

// The project's live rows (a copy; empty when it has none).
std::vector<CrawlRow> live_rows_of(CrawlJobs& jobs, const std::string& project_id);

// Takes the restored offers of the project's first `row_count` live rows out
// of the registry: one list per row, or nothing unless every row has one.
std::vector<std::vector<std::string>> take_resumed_offers(CrawlJobs& jobs, const std::string& project_id,
                                                          std::size_t row_count);

// Writes the rows from the first position not yet in crawl_job_rows, with
// what their pages offered when known, in one transaction, and the job's
// url_count.
Status persist_live_rows(CrawlJobs& jobs, const std::string& project_id, const std::vector<CrawlRow>& rows);

// Writes every project's unstored live rows (at close). Never fails.
void flush_live_crawl_rows(CrawlJobs& jobs);

// ------------------------------------------------------------ job task

// Where a job's secret settings are. crawl_jobs records the options without
// them (resumable_crawl_options); the job crawls with them all the same.
enum class JobSecrets {
  kNone,        // the job has none in effect
  kInOptions,   // in its options; also kept in the keychain for a restart
  kInKeychain,  // a restored job: its options lack them, its keychain item holds them
};

// The job's whole life after its start: secret settings readied, crawl,
// store, final state, event, the keychain items of the project's jobs
// removed. A job whose settings the keychain does not keep crawls all the
// same, its message JOB_SECRETS_NOT_KEPT_TEXT. A restored job whose secret
// settings cannot be read back ends "failed" with JOB_SECRETS_LOST_TEXT
// without crawling. Asked to stop (shutdown), it
// writes its live rows and ends there, so the job stays "running" (and its
// keychain item kept) for the next start to resume.
void run_crawl_job(CrawlJobs& jobs, const std::string& project_id, const std::string& job_id,
                   const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                   const std::optional<CrawlOptions>& options, JobSecrets secrets = JobSecrets::kNone,
                   std::stop_token stop = {});

// Starts run_crawl_job on a thread the registry owns; anything escaping the
// task ends the job "failed" with that text.
void spawn_crawl_task(CrawlJobs& jobs, const std::string& project_id, const std::string& job_id,
                      const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                      const std::optional<CrawlOptions>& options, JobSecrets secrets = JobSecrets::kNone);

// Removes every keychain item the project's jobs left (found by the
// project, whichever job kept it), but its running job's; once none is left
// crawl_jobs notes that nothing is left to remove. When one stays (a locked
// keyring, a keychain that does not answer) the project is noted for the
// next start to try again, and the keychain's failure is answered.
Status forget_project_job_secrets(CrawlJobs& jobs, const std::string& project_id);

// ------------------------------------------------------------ restore

// Reloads the recorded jobs into the registries, backfills missing issue
// groups of stored crawls, then starts the tasks of running and paused jobs
// (those with secret settings read them back from the keychain) and, in a
// task of its own, removes the keychain items that jobs left behind: those
// of ended jobs still marked and of every project noted in
// crawl_job_keychain_leftovers.
Status restore_crawl_jobs(CrawlJobs& jobs, const std::filesystem::path& db_path);

}  // namespace pellark
