// JSON text columns holding lists of URLs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/record.hpp"

namespace pellark {

inline std::string url_list_json(const std::vector<std::string>& urls) { return to_json(urls); }

// The stored list, or an empty one when the text is not a JSON array of strings.
inline std::vector<std::string> url_list_or_empty(std::string_view text) {
  auto urls = from_json<std::vector<std::string>>(text);
  return urls.ok() ? std::move(urls).value() : std::vector<std::string>{};
}

}  // namespace pellark
