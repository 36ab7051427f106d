// The JSON reader: any bytes either fail cleanly or give a value whose
// written form reads back; the checker of command arguments agrees with the
// reader on every text, to the error's text, whole and when the text comes
// in pieces (cut where a generator seeded from the text says, through a
// window of 1 to 64 bytes), and the members it keeps are the whole text's
// slices. Names that are not valid UTF-8 are written with U+FFFD, which can
// merge or reorder members once; from then on the written form reads back to
// itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include "lib/json.hpp"
#include "lib/json_source.hpp"
#include "lib/text.hpp"

namespace {

// Members whose name has an odd length are kept.
bool keep_name(std::string_view name) { return name.size() % 2 == 1; }

void check_in_pieces(std::string_view text, const pellark::Result<pellark::JsonValue>& value,
                     const pellark::Result<std::vector<pellark::JsonMemberSlice>>& members) {
  std::uint64_t seed = 1469598103934665603ULL;
  for (char c : text) seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  std::mt19937_64 rng(seed);
  const std::size_t window = 1 + rng() % 64;
  pellark::JsonObjectStream stream(text.size(), keep_name, window);
  while (stream.taken() < text.size()) {
    const std::span<char> room = stream.room();
    if (room.empty()) std::abort();
    const std::size_t count = std::min<std::size_t>(room.size(), 1 + rng() % (2 * window + 8));
    std::memcpy(room.data(), text.data() + stream.taken(), count);
    stream.take(count);
  }
  if (stream.blank() != pellark::is_blank(text)) std::abort();
  auto kept = stream.finish();
  if (kept.ok() != value.ok() || (!value.ok() && kept.error() != value.error())) std::abort();
  if (!kept.ok()) return;
  std::size_t next = 0;
  for (const auto& member : *members) {
    if (!keep_name(member.name)) continue;
    if (next >= kept->members.size()) std::abort();
    const auto& got = kept->members[next++];
    if (got.name != member.name || got.offset + got.size > kept->text.size() ||
        std::string_view(kept->text).substr(got.offset, got.size) != text.substr(member.offset, member.size))
      std::abort();
  }
  if (next != kept->members.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = pellark::parse_json(text);
  auto members = pellark::json_object_members(text);
  if (members.ok() != value.ok() || (!value.ok() && members.error() != value.error())) std::abort();
  check_in_pieces(text, value, members);
  if (!value.ok()) return 0;
  auto again = pellark::parse_json(pellark::to_json_text(*value));
  if (!again.ok()) std::abort();
  const std::string written = pellark::to_json_text(*again);
  auto third = pellark::parse_json(written);
  if (!third.ok() || pellark::to_json_text(*third) != written) std::abort();
  return 0;
}
