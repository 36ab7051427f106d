// Which job the current thread's crawl belongs to. A job task sets it for
// the thread that runs its crawl; the crawl's calls into the registries then
// act only while that job is still the project's job, and the crawl ends when
// the task is asked to stop. Outside a task (the crawl_site command with a
// live project id) nothing is set and the calls act on whatever job the
// project has.
// Thread-safety: per-thread state; a Scope lives on the thread it set.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace pellark {
struct CrawlJob;
}

namespace pellark::job_context {

// The job id of the task running on this thread, if any.
const std::optional<std::string>& current_job();
// The stop request of the task running on this thread (none outside a task).
std::stop_token current_stop();

class Scope {
 public:
  explicit Scope(std::string job_id, std::stop_token stop = {});
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<std::string> previous_;
  std::stop_token previous_stop_;
};

// True when this thread may act on the project's entry in `jobs`.
bool may_act(const std::map<std::string, CrawlJob>& jobs, const std::string& project_id);

}  // namespace pellark::job_context
