/*
 * Decodes standard Base64 strictly: the length and alphabet are checked here, OpenSSL's
 * EVP_DecodeBlock decodes the groups, and the padding count is taken off its length.
 */
#include "lib/base64.hpp"

#include <openssl/evp.h>

namespace pellark {

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  for (std::size_t i = 0; i + padding < text.size(); ++i)
    if (!in_alphabet(text[i])) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  if (text.empty()) return out;
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // EVP_DecodeBlock counts three bytes for every group, padding included, so one group ending in a
  // single "=" gives n = 3 and is cut to 2 bytes below.
  if (n < 0 || static_cast<std::size_t>(n) < padding) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace pellark
