// Readers of record lists the records module is to provide.
#pragma once

#include <string_view>
#include <vector>

#include "store/interim_records.hpp"

namespace pellark {

inline Result<std::vector<CrawlRow>> crawl_rows_from_json(std::string_view text) {
  return from_json<std::vector<CrawlRow>>(text);
}

}  // namespace pellark
