// The JSON reader: any bytes either fail cleanly or give a value whose
// written form reads back to the same written form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = pellark::parse_json(text);
  if (!value.ok()) return 0;
  const std::string written = pellark::to_json_text(*value);
  auto again = pellark::parse_json(written);
  if (!again.ok() || pellark::to_json_text(*again) != written) std::abort();
  return 0;
}
