/*
 * Turns bytes into lower-case hex and fills a buffer from getrandom before converting it.
 */
#include "lib/random_text.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace pellark {

std::string hex_text(const unsigned char* data, std::size_t size) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += DIGITS[data[i] >> 4];
    out += DIGITS[data[i] & 15];
  }
  return out;
}

Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // again for the rest.
    ssize_t n = ::getrandom(buffer.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{RANDOM_SOURCE_FAILED_TEXT};
    }
    got += static_cast<std::size_t>(n);
  }
  return hex_text(buffer.data(), bytes);
}

}  // namespace pellark
