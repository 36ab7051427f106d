// The live rows of running crawls: the observer a project's crawl reports to,
// persisting to crawl_job_rows, the crawl_site command and the three read
// commands.
#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "crawl/crawl_loop.hpp"
#include "jobs/crawl_jobs.hpp"
#include "jobs/job_context.hpp"
#include "records/project_inputs.hpp"
#include "store/db.hpp"
#include "store/job_tables.hpp"

namespace pellark {

namespace job_context {

namespace {
thread_local std::optional<std::string> task_job;
thread_local std::stop_token task_stop;
}  // namespace

const std::optional<std::string>& current_job() { return task_job; }
std::stop_token current_stop() { return task_stop; }

Scope::Scope(std::string job_id, std::stop_token stop)
    : previous_(std::move(task_job)), previous_stop_(std::move(task_stop)) {
  task_job = std::move(job_id);
  task_stop = std::move(stop);
}
Scope::~Scope() {
  task_job = std::move(previous_);
  task_stop = std::move(previous_stop_);
}

bool may_act(const std::map<std::string, CrawlJob>& jobs, const std::string& project_id) {
  if (!task_job) return true;
  auto it = jobs.find(project_id);
  return it != jobs.end() && it->second.job_id == *task_job;
}

}  // namespace job_context

namespace {

constexpr std::size_t PERSIST_EVERY = 10;

// Whether this thread may act for the project's job; a poisoned registry
// counts as no.
bool may_act_for(CrawlJobs& registry, const std::string& project_id) {
  auto jobs = registry.jobs.lock();
  return jobs.ok() && job_context::may_act(*jobs.value(), project_id);
}

}  // namespace

// ------------------------------------------------------------ observer

LiveCrawlObserver::LiveCrawlObserver(CrawlJobs& jobs, std::string project_id)
    : jobs_(jobs), project_id_(std::move(project_id)), stop_(job_context::current_stop()) {}

CrawlGate LiveCrawlObserver::gate() {
  if (stop_.stop_requested()) return CrawlGate::kStop;
  switch (live_job_state(jobs_, project_id_)) {
    case JobState::kPaused:
      return CrawlGate::kPause;
    case JobState::kRunning:
      return CrawlGate::kRun;
    default:
      return CrawlGate::kStop;
  }
}

void LiveCrawlObserver::queue_size(std::uint64_t crawled, std::uint64_t queued) {
  if (job_context::current_job() && !may_act_for(jobs_, project_id_)) return;
  auto progress = jobs_.progress.lock();
  if (!progress.ok()) return;
  CrawlProgress& entry = (*progress.value())[project_id_];
  entry.discoveredCount = crawled + queued;
  entry.queuedCount = queued;
}

void LiveCrawlObserver::row_done(const std::vector<CrawlRow>& rows, const std::vector<std::string>& offered) {
  if (job_context::current_job() && !may_act_for(jobs_, project_id_)) return;
  if (!rows.empty()) {
    if (auto live = jobs_.live_rows.lock(); live.ok()) (*live.value())[project_id_].push_back(rows.back());
    // Kept until the row is written, so that a resumed crawl can queue again
    // what this page queued.
    if (jobs_.db_path()) {
      if (auto offers = jobs_.live_offers.lock(); offers.ok())
        (*offers.value())[project_id_][rows.size() - 1] = offered;
    }
  }
  if (!rows.empty() && rows.size() % PERSIST_EVERY == 0) {
    // A failed write is retried at the next tenth row and at close, which
    // write every row not yet stored.
    static_cast<void>(persist_live_rows(jobs_, project_id_, rows));
  }
  if (auto jobs = jobs_.jobs.lock(); jobs.ok()) {
    auto it = jobs.value()->find(project_id_);
    if (it != jobs.value()->end() && job_context::may_act(*jobs.value(), project_id_))
      it->second.url_count = rows.size();
  }
}

void LiveCrawlObserver::limit_reached(const std::string& note) {
  // A crawl_site call outside a job tells its caller nothing beyond its rows.
  if (!job_context::current_job()) return;
  auto jobs = jobs_.jobs.lock();
  if (!jobs.ok() || !job_context::may_act(*jobs.value(), project_id_)) return;
  auto it = jobs.value()->find(project_id_);
  if (it != jobs.value()->end()) it->second.limit_note = note;
}

JobState live_job_state(CrawlJobs& registry, const std::string& project_id) {
  auto jobs = registry.jobs.lock();
  if (!jobs.ok()) return JobState::kRunning;
  if (!job_context::may_act(*jobs.value(), project_id)) return JobState::kStopped;
  auto it = jobs.value()->find(project_id);
  if (it == jobs.value()->end()) return JobState::kRunning;
  return it->second.state;
}

std::vector<std::vector<std::string>> take_resumed_offers(CrawlJobs& registry, const std::string& project_id,
                                                          std::size_t row_count) {
  std::map<std::uint64_t, std::vector<std::string>> kept;
  {
    auto offers = registry.live_offers.lock();
    if (!offers.ok()) return {};
    auto it = offers.value()->find(project_id);
    if (it == offers.value()->end()) return {};
    kept = std::move(it->second);
    offers.value()->erase(it);
  }
  if (kept.size() != row_count) return {};
  std::vector<std::vector<std::string>> out;
  out.reserve(row_count);
  for (auto& [position, offered] : kept) {
    if (position != out.size()) return {};
    out.push_back(std::move(offered));
  }
  return out;
}

std::vector<CrawlRow> live_rows_of(CrawlJobs& registry, const std::string& project_id) {
  auto live = registry.live_rows.lock();
  if (!live.ok()) return {};
  auto it = live.value()->find(project_id);
  return it == live.value()->end() ? std::vector<CrawlRow>() : it->second;
}

namespace {

// Runs `crawl` on a thread of its own, in the caller's job context. What
// page processing keeps per thread (the parser's tree, reused buffers) goes
// with that thread instead of staying with whichever pooled thread served
// the command. The freed memory is given back to the system once, by
// whoever is done with the rows last (the bridge after the answer, a job
// after storing them).
Result<std::vector<CrawlRow>> on_own_thread(const std::function<Result<std::vector<CrawlRow>>()>& crawl) {
  std::optional<Result<std::vector<CrawlRow>>> result;
  std::exception_ptr failure;
  const std::optional<std::string> job = job_context::current_job();
  const std::stop_token stop = job_context::current_stop();
  auto work = [&] {
    try {
      std::optional<job_context::Scope> scope;
      if (job) scope.emplace(*job, stop);
      result.emplace(crawl());
    } catch (...) {
      failure = std::current_exception();
    }
  };
  try {
    std::thread(work).join();
  } catch (const std::system_error&) {
    work();  // no thread to spare: the crawl runs here
  }
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace

Result<std::vector<CrawlRow>> crawl_site(CrawlJobs& registry, const std::string& start_url, std::uint64_t limit,
                                         const std::optional<CrawlOptions>& options,
                                         const std::optional<std::string>& live_project_id) {
  if (!live_project_id) return on_own_thread([&] { return run_crawl(start_url, limit, options); });
  LiveCrawlObserver observer(registry, *live_project_id);
  std::vector<CrawlRow> resumed = live_rows_of(registry, *live_project_id);
  std::vector<std::vector<std::string>> offers = take_resumed_offers(registry, *live_project_id, resumed.size());
  return on_own_thread(
      [&] { return run_crawl(start_url, limit, options, std::move(resumed), &observer, std::move(offers)); });
}

// ------------------------------------------------------------ persisting

Status persist_live_rows(CrawlJobs& registry, const std::string& project_id, const std::vector<CrawlRow>& rows) {
  if (!registry.db_path()) return Error{"Local database is unavailable"};
  std::string job_id;
  {
    TRY_ASSIGN(auto jobs, registry.jobs.lock());
    auto it = jobs->find(project_id);
    // Nothing reads rows of a project without a job, and a task whose job
    // was replaced must not write into the new job's rows.
    if (it == jobs->end() || !job_context::may_act(*jobs, project_id)) return ok_status();
    job_id = it->second.job_id;
  }
  JobRowOffers offers;
  if (auto live = registry.live_offers.lock(); live.ok()) {
    if (auto it = live.value()->find(project_id); it != live.value()->end()) offers = it->second;
  }
  TRY_ASSIGN(sql::Connection conn, open_database(*registry.db_path()));
  TRY(append_job_rows(conn, project_id, job_id, rows, offers));
  // Written: only rows still to be written keep their offers in memory.
  if (auto live = registry.live_offers.lock(); live.ok()) {
    if (auto it = live.value()->find(project_id); it != live.value()->end()) {
      it->second.erase(it->second.begin(), it->second.lower_bound(rows.size()));
      if (it->second.empty()) live.value()->erase(it);
    }
  }
  return ok_status();
}

void flush_live_crawl_rows(CrawlJobs& registry) {
  std::map<std::string, std::vector<CrawlRow>> copy;
  {
    auto live = registry.live_rows.lock();
    if (!live.ok()) return;
    copy = *live.value();
  }
  for (const auto& [project_id, rows] : copy) {
    if (Status kept = persist_live_rows(registry, project_id, rows); !kept.ok())
      std::fprintf(stderr, "Could not keep the live rows of project %s: %s\n", project_id.c_str(),
                   kept.error().c_str());
  }
}

// ------------------------------------------------------------ reading

Result<CrawlPage> get_live_crawl_page(CrawlJobs& registry, const std::string& project_id, std::uint64_t offset,
                                      std::uint64_t limit) {
  TRY_ASSIGN(auto live, registry.live_rows.lock());
  CrawlPage page;
  auto it = live->find(project_id);
  if (it == live->end()) return page;
  const std::vector<CrawlRow>& rows = it->second;
  const std::uint64_t start = std::min<std::uint64_t>(offset, rows.size());
  const std::uint64_t count = limit == 0 ? 1 : std::min<std::uint64_t>(limit, CRAWL_PAGE_MAX_ROWS);
  const std::uint64_t end = start + std::min<std::uint64_t>(count, rows.size() - start);
  page.rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(end));
  page.total = rows.size();
  return page;
}

Result<std::vector<CrawlRow>> get_live_crawl_rows(CrawlJobs& registry, const std::string& project_id) {
  return get_live_crawl_rows_since(registry, project_id, 0);
}

Result<std::vector<CrawlRow>> get_live_crawl_rows_since(CrawlJobs& registry, const std::string& project_id,
                                                        std::uint64_t offset) {
  TRY_ASSIGN(auto live, registry.live_rows.lock());
  auto it = live->find(project_id);
  if (it == live->end()) return std::vector<CrawlRow>{};
  const std::vector<CrawlRow>& rows = it->second;
  const std::uint64_t start = std::min<std::uint64_t>(offset, rows.size());
  return std::vector<CrawlRow>(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.end());
}

}  // namespace pellark
