// The commands that answer a stored crawl's rows: the whole crawl and one
// page of it. A crawl's rows are answered as they were stored (the whole
// crawl piece by piece) where nothing in them needs deriving again, and
// otherwise read, derived again and written.
// Thread-safety: every function may run on any thread; the pieces of an
// answer are taken from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "lib/result.hpp"
#include "records/crawl_row.hpp"
#include "store/db.hpp"

namespace pellark {

// Commands.
Result<PiecedAnswer<std::vector<CrawlRow>>> load_crawl(LocalDb& db, std::int64_t crawl_id);
Result<PiecedAnswer<std::vector<CrawlRow>>> load_latest_crawl(LocalDb& db, const std::string& project_id);
Result<PiecedAnswer<CrawlPage>> load_crawl_page(LocalDb& db, std::int64_t crawl_id, const std::string& tab,
                                                const std::string& issue_filter, const std::string& query,
                                                const std::string& sort, const std::string& direction,
                                                const std::string& segment, std::uint64_t offset, std::uint64_t limit);

}  // namespace pellark
