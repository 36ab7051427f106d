// JSON values, the text parser and the compact writer.
//
// JsonValue is an untyped JSON tree. Numbers keep their exact value: a
// non-negative integer is held as u64 (or u128 above that, when built by
// hand), a negative one as i64, anything else as a double. Objects are
// ordered member lists; the writer puts their members in ascending byte
// order of the names.
//
// parse_json reads text into a tree the way command arguments arrive:
// integers that do not fit 64 bits become floats, the later of two equal
// member names wins, nesting deeper than 127 levels is refused and every
// error ends with " at line L column C" (1-based line, byte column).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/result.hpp"

namespace pellark {

using u128 = unsigned __int128;

enum class JsonKind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : data_(b) {}
  JsonValue(int n) : JsonValue(static_cast<long long>(n)) {}
  JsonValue(long n) : JsonValue(static_cast<long long>(n)) {}
  JsonValue(long long n);
  JsonValue(unsigned n) : data_(std::uint64_t{n}) {}
  JsonValue(unsigned long n) : data_(std::uint64_t{n}) {}
  JsonValue(unsigned long long n) : data_(std::uint64_t{n}) {}
  JsonValue(u128 n);
  JsonValue(double d) : data_(d) {}
  JsonValue(const char* s) : data_(std::string(s)) {}
  JsonValue(std::string_view s) : data_(std::string(s)) {}
  JsonValue(std::string s) : data_(std::move(s)) {}
  JsonValue(Array a) : data_(std::move(a)) {}
  JsonValue(Object o) : data_(std::move(o)) {}

  static JsonValue array() { return JsonValue(Array{}); }
  static JsonValue object() { return JsonValue(Object{}); }

  JsonKind kind() const;
  bool is_null() const { return data_.index() == 0; }
  bool is_bool() const { return data_.index() == 1; }
  bool is_number() const { return data_.index() >= 2 && data_.index() <= 5; }
  bool is_string() const { return data_.index() == 6; }
  bool is_array() const { return data_.index() == 7; }
  bool is_object() const { return data_.index() == 8; }
  // Number held as an integer (u64, i64 or u128), not as a float.
  bool is_integer() const { return data_.index() >= 2 && data_.index() <= 4; }
  bool is_float() const { return data_.index() == 5; }

  // Checked reads: the value when the kind and range fit, else nullopt.
  // Integers only convert from integers, never from floats.
  std::optional<bool> to_bool() const;
  std::optional<std::uint64_t> to_u64() const;
  std::optional<std::int64_t> to_i64() const;
  std::optional<u128> to_u128() const;
  // Any number as a double (integers converted).
  std::optional<double> to_double() const;
  // The text when the value is a string.
  const std::string* to_string() const { return std::get_if<std::string>(&data_); }

  // Unchecked access; the kind must match.
  bool boolean() const { return std::get<bool>(data_); }
  const std::string& string() const { return std::get<std::string>(data_); }
  std::string& string() { return std::get<std::string>(data_); }
  const Array& array_items() const { return std::get<Array>(data_); }
  Array& array_items() { return std::get<Array>(data_); }
  const Object& members() const { return std::get<Object>(data_); }
  Object& members() { return std::get<Object>(data_); }

  // Object member by name (the last one when a hand-built object repeats
  // a name); nullptr when absent or when this is not an object.
  const JsonValue* find(std::string_view name) const;
  JsonValue* find(std::string_view name);
  // Sets a member (replacing one of the same name) of an object; turns a
  // null into an empty object first.
  JsonValue& set(std::string name, JsonValue value);
  // Appends to an array; turns a null into an empty array first.
  JsonValue& push_back(JsonValue value);

  // Structural equality; objects compare as sets of members, numbers by
  // exact value and representation (1 and 1.0 differ).
  friend bool operator==(const JsonValue& a, const JsonValue& b);

  // Raw representation, for code that dispatches on every number form.
  using Data =
      std::variant<std::monostate, bool, std::uint64_t, std::int64_t, u128, double, std::string, Array, Object>;
  const Data& data() const { return data_; }

 private:
  Data data_;
};

// Parses one JSON text into a tree (see the header comment for the rules).
Result<JsonValue> parse_json(std::string_view text);

// An object's members in ascending byte order of their names, the last of
// equal names only.
std::vector<const JsonValue::Member*> json_members_by_name(const JsonValue::Object& object);

// Compact JSON text of a value; object members in ascending byte order.
std::string to_json_text(const JsonValue& value);

// Low-level writers shared by the record writers.
// Bytes that are not UTF-8 are written as U+FFFD.
void write_json_string(std::string& out, std::string_view text);
void write_json_u64(std::string& out, std::uint64_t n);
void write_json_i64(std::string& out, std::int64_t n);
void write_json_u128(std::string& out, u128 n);
// Shortest round-trip form: plain notation for 1e-5 <= |x| < 1e16 with
// ".0" on integral values, otherwise d.ddde[-]N; not finite -> null.
void write_json_f64(std::string& out, double x);
void write_json_f32(std::string& out, float x);
void write_json_value(std::string& out, const JsonValue& value);

// Decimal text of a 128-bit unsigned integer.
std::string u128_to_string(u128 n);
// Shortest round-trip digits of a finite double laid out without exponent
// and without a trailing ".0" (3.0 -> "3", 1e20 -> "100000000000000000000").
std::string plain_float_text(double x);

}  // namespace pellark
