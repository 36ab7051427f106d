// What a running crawl reports and asks while it runs. The crawl engine knows
// nothing of who watches it: the jobs layer implements this for background
// jobs and live crawls; a plain crawl has no observer.
// Thread-safety: a crawl calls its observer only from the thread that runs
// the crawl, one call at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/crawl_row.hpp"

namespace pellark {

// What the crawl does before its next batch.
enum class CrawlGate { kRun, kPause, kStop };

class CrawlObserver {
 public:
  virtual ~CrawlObserver() = default;
  // Asked before each batch: kPause waits 250 ms and asks again, kStop ends
  // the crawl with the rows so far (the final pass still runs).
  virtual CrawlGate gate() = 0;
  // Before each batch: pages crawled so far and URLs waiting (the batch's
  // included).
  virtual void queue_size(std::uint64_t crawled, std::uint64_t queued) = 0;
  // After each page: every row so far in crawl order, the new one last, and
  // the URL texts the new page offered to the queue, in order (its links,
  // then its images and media, or its redirect target). A crawl resumed from
  // rows needs them to queue again what those pages queued.
  virtual void row_done(const std::vector<CrawlRow>& rows, const std::vector<std::string>& offered) = 0;
  // Once, after the last batch of a crawl that was not stopped, when a limit
  // ended it before every URL it found was crawled: a sentence for the user
  // (crawl_limit_note).
  virtual void limit_reached(const std::string& note) { static_cast<void>(note); }
};

}  // namespace pellark
