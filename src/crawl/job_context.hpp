// Which job the current thread's crawl belongs to. A job task sets it for
// the thread that runs its crawl; the crawl's calls into the registries then
// act only while that job is still the project's job. Outside a task (the
// crawl_site command with a live project id) nothing is set and the calls act
// on whatever job the project has.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "records/crawl_jobs.hpp"

namespace pellark::job_context {

// The job id of the task running on this thread, if any.
const std::optional<std::string>& current_job();

class Scope {
 public:
  explicit Scope(std::string job_id);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<std::string> previous_;
};

// True when this thread may act on the project's entry in `jobs`.
bool may_act(const std::map<std::string, CrawlJobStatus>& jobs, const std::string& project_id);

}  // namespace pellark::job_context
