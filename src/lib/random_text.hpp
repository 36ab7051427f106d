// Bytes as lower-case hexadecimal text, and unguessable identifiers drawn
// from the kernel's random source (tokens, nonces, staging ids).
// Thread-safety: every function is safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "lib/result.hpp"

namespace pellark {

inline constexpr const char* RANDOM_SOURCE_FAILED_TEXT = "The system random source failed";

// Two lower-case hex digits per byte, in order.
std::string hex_text(const unsigned char* data, std::size_t size);

// `bytes` bytes from getrandom(2) as hex text (2 * bytes digits); fails with
// RANDOM_SOURCE_FAILED_TEXT when the kernel refuses.
Result<std::string> random_hex(std::size_t bytes);

}  // namespace pellark
