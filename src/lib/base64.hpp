// Base64 (the standard alphabet with "=" padding) decoded strictly.
// Thread-safety: a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellark {

// The bytes `text` encodes, or nullopt unless it is whole groups of four
// characters of the standard alphabet with "=" only as the last one or two.
// No white space is skipped. The empty text is the empty bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace pellark
