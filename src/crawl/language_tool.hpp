// Client of a LanguageTool-compatible grammar-check endpoint.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "lib/result.hpp"

namespace pellark {

inline constexpr std::size_t LANGUAGE_TOOL_MAX_REPLY_BYTES = 2097152;
inline constexpr std::chrono::seconds LANGUAGE_TOOL_TIMEOUT{12};

// Checks the endpoint text (an absolute http or https URL), posts the form
// {text, language} to it on a blocking client of its own (12-second time-out)
// and returns the reply body, at most 2 MiB.
Result<std::string> fetch_language_tool_reply(const std::string& endpoint, const std::string& language,
                                              const std::string& text);

}  // namespace pellark
