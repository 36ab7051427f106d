/*
 * Reads one JSON token into a scalar value for the record codecs; each take_ function checks the
 * token's kind, fills out only on success, and otherwise fails the source, naming the expected
 * kind.
 */
#include "records/record.hpp"

namespace pellark::json_field {

Status type_error(JsonSource& source, const JsonToken& token, std::string_view expected) {
  return source.fail(invalid_type_text(token, expected));
}

Status take_text(JsonSource& source, JsonToken& token, std::string& out) {
  if (token.kind != JsonKind::kString) return type_error(source, token, Text::expected);
  // Moves the string out of the token, which is why the token is taken non-const; callers must not
  // rely on its text afterward.
  out = std::move(token.value.string());
  return {};
}

Status take_flag(JsonSource& source, const JsonToken& token, bool& out) {
  if (token.kind != JsonKind::kBool) return type_error(source, token, Flag::expected);
  out = token.value.boolean();
  return {};
}

namespace {

Status invalid_integer(JsonSource& source, const JsonToken& token, std::string_view expected) {
  std::string text = "invalid value: " + describe_found(token) + ", expected ";
  text += expected;
  return source.fail(std::move(text));
}

}  // namespace

Status take_unsigned(JsonSource& source, const JsonToken& token, u128 max, std::string_view name, u128& out) {
  // A float is a type error, not a range error; an integer above max, such as 70000 for u16 (max
  // 65535), gets the "invalid value" text instead.
  if (token.kind != JsonKind::kNumber || token.value.is_float()) return type_error(source, token, name);
  std::optional<u128> v = token.value.to_u128();
  if (!v || *v > max) return invalid_integer(source, token, name);
  out = *v;
  return {};
}

Status take_signed(JsonSource& source, const JsonToken& token, std::int64_t& out) {
  if (token.kind != JsonKind::kNumber || token.value.is_float()) return type_error(source, token, I64::expected);
  std::optional<std::int64_t> v = token.value.to_i64();
  if (!v) return invalid_integer(source, token, I64::expected);
  out = *v;
  return {};
}

Status take_float(JsonSource& source, const JsonToken& token, std::string_view name, double& out) {
  // Only the kind is checked, so integer tokens are accepted as floats too.
  if (token.kind != JsonKind::kNumber) return type_error(source, token, name);
  out = *token.value.to_double();
  return {};
}

std::string invalid_length_text(std::size_t position, std::string_view record, std::size_t fields) {
  std::string out = "invalid length " + std::to_string(position) + ", expected struct ";
  out += record;
  // With fields 1 this ends in "with 1 element"; any other count, zero included, says "elements".
  out += " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
  return out;
}

}  // namespace pellark::json_field
