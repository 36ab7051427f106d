// The process-wide crawl-job registries, keyed by project id, each behind its
// own lock. A lock is held only for one short step and never together with
// another registry's lock or the database lock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lib/guarded.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_row.hpp"

namespace pellark {

// The project's background crawl job (the latest one, finished or not).
inline Guarded<std::map<std::string, CrawlJobStatus>> CRAWL_JOBS;
// The counters of the project's job.
inline Guarded<std::map<std::string, CrawlProgress>> CRAWL_PROGRESS;
// The rows the project's job has crawled so far, in crawl order.
inline Guarded<std::map<std::string, std::vector<CrawlRow>>> LIVE_CRAWL_ROWS;

}  // namespace pellark
