// Client of a LanguageTool-compatible grammar-check endpoint.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellark {

inline constexpr std::size_t LANGUAGE_TOOL_MAX_REPLY_BYTES = 2097152;
inline constexpr std::chrono::seconds LANGUAGE_TOOL_TIMEOUT{12};

// Checks the endpoint text (an absolute http or https URL), posts the form
// {text, language} to it on a blocking client of its own (12-second time-out)
// and returns the reply body, at most 2 MiB.
Result<std::string> fetch_language_tool_reply(const std::string& endpoint, const std::string& language,
                                              const std::string& text);

// The issue texts of a reply: for each of its first 100 matches, the rule id,
// ": ", the short message (else the message), " — " and the trimmed context
// when there is one, and " (suggest: a, b, c)" with the first three
// replacements when there are any.
Result<std::vector<std::string>> parse_language_tool_response(std::string_view body);

// The grammar check of one page text: the reply's issue texts, or the reason
// the check could not be made.
Result<std::vector<std::string>> check_language_tool(const std::string& endpoint, const std::string& language,
                                                     const std::string& text);

}  // namespace pellark
