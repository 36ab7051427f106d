#include "lib/json_check.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>

#include "lib/encoding.hpp"
#include "lib/json_source.hpp"

namespace pellark {

namespace {

// A parser that has grown past this for one large text is let go, so that a
// thread does not keep its room for ever.
constexpr std::size_t KEPT_PARSER_BYTES = 16 << 20;

// The project's own reader decides what the fast parser refuses: it also
// refuses a few texts that JSON allows (integers beyond 64 bits, an escaped
// lone surrogate), and a damaged text is rare enough to be read twice.
JsonShape shape_of_text(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos || (text[start] != '{' && text[start] != '[') || !is_valid_utf8(text))
    return JsonShape::kDamaged;
  JsonTextSource source(text);
  if (!source.check_value().ok() || !source.finish().ok()) return JsonShape::kDamaged;
  return text[start] == '{' ? JsonShape::kObject : JsonShape::kArray;
}

}  // namespace

JsonShape append_json_value(std::string& out, std::string_view text) {
  thread_local simdjson::dom::parser parser;
  const std::size_t start = out.size();
  // The parser reads up to SIMDJSON_PADDING bytes past the text: they lie
  // in `out`'s own room. Grown by doubling, as appending would grow it.
  const std::size_t needed = start + text.size() + simdjson::SIMDJSON_PADDING;
  if (out.capacity() < needed) out.reserve(std::max(needed, 2 * out.capacity()));
  out.append(text);
  auto parsed = parser.parse(reinterpret_cast<const std::uint8_t*>(out.data() + start), text.size(), false);
  JsonShape shape = JsonShape::kDamaged;
  if (parsed.error() != simdjson::SUCCESS)
    shape = shape_of_text(text);
  else if (parsed.value_unsafe().is_object())
    shape = JsonShape::kObject;
  else if (parsed.value_unsafe().is_array())
    shape = JsonShape::kArray;
  if (parser.capacity() > KEPT_PARSER_BYTES) parser = simdjson::dom::parser();
  if (shape == JsonShape::kDamaged) out.resize(start);
  return shape;
}

bool append_json_object(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  const JsonShape shape = append_json_value(out, text);
  if (shape == JsonShape::kObject) return true;
  out.resize(start);
  return false;
}

JsonShape json_shape(std::string_view text) {
  thread_local std::string checked;
  checked.clear();
  const JsonShape shape = append_json_value(checked, text);
  if (checked.capacity() > KEPT_PARSER_BYTES) std::string().swap(checked);
  return shape;
}

}  // namespace pellark
