// Background crawl jobs: the process-wide registries keyed by project id, the
// job commands, the live rows a running crawl publishes, the job task and the
// restore of recorded jobs at start-up.
//
// Lock discipline: each registry (and LOCAL_DB_PATH) is held only for one
// short step and never together with another registry's lock, the database
// lock, a connection or a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "lib/guarded.hpp"
#include "lib/result.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"

namespace pellark {

// The project's background crawl job (the latest one, finished or not).
inline Guarded<std::map<std::string, CrawlJobStatus>> CRAWL_JOBS;
// The counters of the project's job.
inline Guarded<std::map<std::string, CrawlProgress>> CRAWL_PROGRESS;
// The rows the project's job has crawled so far, in crawl order.
inline Guarded<std::map<std::string, std::vector<CrawlRow>>> LIVE_CRAWL_ROWS;

inline constexpr const char* JOB_RUNNING = "running";
inline constexpr const char* JOB_PAUSED = "paused";
inline constexpr const char* JOB_STOPPED = "stopped";
inline constexpr const char* JOB_COMPLETED = "completed";
inline constexpr const char* JOB_FAILED = "failed";

// ------------------------------------------------------------ commands

Result<std::string> start_crawl_job(const AppHandle& app, const std::string& project_id, const std::string& start_url,
                                    std::uint64_t limit, const std::optional<CrawlOptions>& options);
Result<CrawlJobStatus> control_crawl_job(const std::string& project_id, const std::string& action);
Result<std::optional<CrawlJobStatus>> get_crawl_job(const std::string& project_id);
Result<CrawlProgress> get_crawl_progress(const std::string& project_id);

Result<CrawlPage> get_live_crawl_page(const std::string& project_id, std::uint64_t offset, std::uint64_t limit);
Result<std::vector<CrawlRow>> get_live_crawl_rows(const std::string& project_id);
Result<std::vector<CrawlRow>> get_live_crawl_rows_since(const std::string& project_id, std::uint64_t offset);

// ------------------------------------------------ used by the crawl loop
//
// The crawl calls these on the thread that runs it (the job task's thread for
// a job), so that a job's task touches only its own job's entries.

// Sets the project's progress to {crawled + queued, queued, limit kept}.
// Nothing without a project id; a poisoned registry is left unchanged.
void update_queue(const std::optional<std::string>& live_project_id, std::uint64_t crawled, std::uint64_t queued);

// A finished row as the crawl keeps it, shared rather than copied.
using CrawlRowPtr = std::shared_ptr<const CrawlRow>;

// Appends the last of `rows` to the project's live list, writes the rows not
// yet stored at every tenth row, and sets the job's urlCount. Never fails.
void publish_live(const std::optional<std::string>& live_project_id, const std::vector<CrawlRow>& rows);
void publish_live(const std::optional<std::string>& live_project_id, const std::vector<CrawlRowPtr>& rows);

// The state the crawl obeys before each batch: "paused" (wait 250 ms and ask
// again), "stopped" (end with the rows so far) or "running". No entry or a
// poisoned registry reads "running", except inside a job task whose job is no
// longer the project's job (replaced or deleted), which reads "stopped".
std::string live_job_state(const std::string& project_id);

// Writes the rows from the first position not yet in crawl_job_rows, in one
// transaction, and the job's url_count.
Status persist_live_rows(const std::string& project_id, const std::vector<CrawlRow>& rows);
Status persist_live_rows(const std::string& project_id, const std::vector<CrawlRowPtr>& rows);

// Writes every project's unstored live rows (at window close). Never fails.
void flush_live_crawl_rows();

// ------------------------------------------------------------ job task

// The options a job crawls with and records: a copy without customHeaders,
// proxyUrl, pacScript, cookies, loginUrl and loginFields.
std::optional<CrawlOptions> resumable_crawl_options(const std::optional<CrawlOptions>& options);

// The crawl a job runs: (start URL, limit, options, live project id) -> rows.
using CrawlFunction = std::function<Result<std::vector<CrawlRow>>(
    const std::string& start_url, std::uint64_t limit, const std::optional<CrawlOptions>& options,
    const std::optional<std::string>& live_project_id)>;
// Replaces the crawl that job tasks run (tests inject their own); null puts
// crawl_site back.
void set_job_crawler(CrawlFunction crawl);

// The job's whole life after its start: crawl, store, final state, event.
void run_crawl_job(const AppHandle& app, const std::string& project_id, const std::string& job_id,
                   const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                   const std::optional<CrawlOptions>& options);

// Starts run_crawl_job on its own thread; anything escaping the task ends the
// job "failed" with that text.
void spawn_crawl_task(const AppHandle& app, const std::string& project_id, const std::string& job_id,
                      const std::string& start_url, std::uint64_t started_at, std::uint64_t limit,
                      const std::optional<CrawlOptions>& options);

// Waits until no job task runs (for tests and orderly shutdown); false when
// the time ran out.
bool wait_for_crawl_tasks(std::chrono::milliseconds timeout);

// ------------------------------------------------------------ restore

// Reloads the recorded jobs into the registries, backfills missing issue
// groups of stored crawls, then starts the tasks of running and paused jobs.
Status restore_crawl_jobs(const AppHandle& app, const std::filesystem::path& db_path);

}  // namespace pellark
