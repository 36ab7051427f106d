// Client of a LanguageTool-compatible grammar-check endpoint.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "lib/result.hpp"

namespace pellark {

inline constexpr std::size_t LANGUAGE_TOOL_MAX_REPLY_BYTES = 2097152;
inline constexpr std::chrono::seconds LANGUAGE_TOOL_TIMEOUT{12};

// Posts the form {text, language} to the endpoint URL (already parsed and
// serialised) on a blocking client of its own and returns the reply body.
Result<std::string> post_language_tool_check(const std::string& endpoint_url,
                                             const std::string& language, const std::string& text);

}  // namespace pellark
