// The whole-crawl commands: a stored crawl's rows answered as they were
// stored, piece by piece, where nothing in them needs deriving again, and
// otherwise read, derived again and written as a list answer.
// Thread-safety: every function may run on any thread; the pieces of an
// answer are taken from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "app/command.hpp"
#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

// Commands.
Result<PiecedAnswer> load_crawl(LocalDb& db, std::int64_t crawl_id);
Result<PiecedAnswer> load_latest_crawl(LocalDb& db, const std::string& project_id);

}  // namespace pellark
