// The JSON reader: any bytes either fail cleanly or give a value whose
// written form reads back; the checker of command arguments agrees with the
// reader on every text, to the error's text. Names that are not valid UTF-8 are written with
// U+FFFD, which can merge or reorder members once; from then on the written
// form reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/json.hpp"
#include "lib/json_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = pellark::parse_json(text);
  auto members = pellark::json_object_members(text);
  if (members.ok() != value.ok() || (!value.ok() && members.error() != value.error())) std::abort();
  if (!value.ok()) return 0;
  auto again = pellark::parse_json(pellark::to_json_text(*value));
  if (!again.ok()) std::abort();
  const std::string written = pellark::to_json_text(*again);
  auto third = pellark::parse_json(written);
  if (!third.ok() || pellark::to_json_text(*third) != written) std::abort();
  return 0;
}
