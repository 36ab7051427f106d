/*
 * Implements JsonValue's tagged storage and the compact writer. The variant's index fixes the
 * kind: 0 null, 1 bool, 2 u64, 3 i64, 4 u128, 5 double, 6 string, 7 array, 8 object. The integer
 * constructors keep each integer value in one slot (u64 whenever it fits), which operator== relies
 * on because it compares slots first. Objects are plain member lists: find, json_members_by_name
 * and the writer all let the last of repeated names win. Floats are written from std::to_chars'
 * shortest round-trip digits.
 */
#include "lib/json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/text.hpp"

namespace pellark {

JsonValue::JsonValue(long long n) {
  // Non-negative values go to u64, so JsonValue(5) and JsonValue(5u) hold the same slot and
  // compare equal.
  if (n >= 0)
    data_ = static_cast<std::uint64_t>(n);
  else
    data_ = static_cast<std::int64_t>(n);
}

JsonValue::JsonValue(u128 n) {
  // u128 values that fit 64 bits are stored as u64, keeping one slot per integer.
  if (n <= std::numeric_limits<std::uint64_t>::max())
    data_ = static_cast<std::uint64_t>(n);
  else
    data_ = n;
}

JsonKind JsonValue::kind() const {
  switch (data_.index()) {
    case 0:
      return JsonKind::kNull;
    case 1:
      return JsonKind::kBool;
    case 6:
      return JsonKind::kString;
    case 7:
      return JsonKind::kArray;
    case 8:
      return JsonKind::kObject;
    default:
      return JsonKind::kNumber;
  }
}

std::optional<bool> JsonValue::to_bool() const {
  if (auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::uint64_t> JsonValue::to_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> JsonValue::to_i64() const {
  // A u64 converts only up to INT64_MAX, so 2^63 gives nullopt.
  if (auto* u = std::get_if<std::uint64_t>(&data_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
    return std::nullopt;
  }
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  return std::nullopt;
}

std::optional<u128> JsonValue::to_u128() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return u128{*u};
  if (auto* w = std::get_if<u128>(&data_)) return *w;
  return std::nullopt;
}

std::optional<double> JsonValue::to_double() const {
  // Integers above 2^53 in magnitude may round to the nearest double.
  switch (data_.index()) {
    case 2:
      return static_cast<double>(std::get<std::uint64_t>(data_));
    case 3:
      return static_cast<double>(std::get<std::int64_t>(data_));
    case 4:
      return static_cast<double>(std::get<u128>(data_));
    case 5:
      return std::get<double>(data_);
    default:
      return std::nullopt;
  }
}

const JsonValue* JsonValue::find(std::string_view name) const {
  auto* object = std::get_if<Object>(&data_);
  if (!object) return nullptr;
  // Searched from the back so the last of repeated names is found, the same one
  // json_members_by_name keeps.
  for (auto it = object->rbegin(); it != object->rend(); ++it)
    if (it->first == name) return &it->second;
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view name) {
  return const_cast<JsonValue*>(static_cast<const JsonValue&>(*this).find(name));
}

JsonValue& JsonValue::set(std::string name, JsonValue value) {
  if (is_null()) data_ = Object{};
  // Only the last member with a repeated name is replaced. A value that is neither null nor an
  // object makes std::get below throw std::bad_variant_access.
  if (JsonValue* existing = find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  auto& object = std::get<Object>(data_);
  object.emplace_back(std::move(name), std::move(value));
  return object.back().second;
}

JsonValue& JsonValue::push_back(JsonValue value) {
  if (is_null()) data_ = Array{};
  // A value that is neither null nor an array makes std::get throw std::bad_variant_access.
  auto& array = std::get<Array>(data_);
  array.push_back(std::move(value));
  return array.back();
}

std::vector<const JsonValue::Member*> json_members_by_name(const JsonValue::Object& object) {
  std::vector<const JsonValue::Member*> out;
  out.reserve(object.size());
  for (const auto& m : object) out.push_back(&m);
  // stable_sort keeps the original order among equal names, so the last of each run is the one
  // added last: {"b":1,"a":2,"b":3} gives a:2, b:3.
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  // Keep the last of each run of equal names.
  std::vector<const JsonValue::Member*> unique;
  unique.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i + 1 == out.size() || out[i + 1]->first != out[i]->first) unique.push_back(out[i]);
  return unique;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  // Kinds are compared by variant slot, which is why the constructors keep one slot per integer
  // value.
  if (a.data_.index() != b.data_.index()) return false;
  if (a.is_object()) {
    // Both sides are deduplicated and sorted first, so member order and overwritten duplicates do
    // not matter.
    auto x = json_members_by_name(a.members());
    auto y = json_members_by_name(b.members());
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i]->first != y[i]->first || !(x[i]->second == y[i]->second)) return false;
    return true;
  }
  if (a.is_float()) {
    // Bitwise, so -0.0 differs from 0.0 and a NaN equals itself.
    double x = std::get<double>(a.data_), y = std::get<double>(b.data_);
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  // The remaining kinds use the variant's ==, which compares arrays element by element through
  // this operator.
  return a.data_ == b.data_;
}

// ---------------------------------------------------------------- writing

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  // Bytes needing no change are not copied one by one. They are appended as one run when an escape
  // or a replacement is due, or at the end.
  std::size_t run = 0;  // start of the pending run of bytes needing no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the first that is escaped or not ASCII:
    // as signed bytes, those not ASCII are below 0x20 too.
    while (text.size() - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i special =
          _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) {
        // countr_zero of the mask is the offset of the first flagged byte, which the scalar code
        // below then handles.
        i += static_cast<std::size_t>(std::countr_zero(mask));
        break;
      }
      i += 16;
    }
    if (i == text.size()) break;
#endif
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Bytes that are not UTF-8 (from a URL, a file name, a peer) become
      // U+FFFD, so that the text written is always valid JSON.
      std::size_t next = i;
      // Only a U+FFFD result after a single byte counts as malformed. A longer sequence stays in
      // the pending run, and i jumps to its last byte, which the loop's ++i then passes.
      if (next_code_point(text, next) == 0xFFFD && next == i + 1) {
        out.append(text.data() + run, i - run);
        out += "\xEF\xBF\xBD";
        run = i + 1;
      } else {
        i = next - 1;
      }
      continue;
    }
    // Printable ASCII other than the quote and the backslash, 0x7F included, is left in the run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void write_json_u64(std::string& out, std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void write_json_i64(std::string& out, std::int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void write_json_u128(std::string& out, u128 n) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

std::string u128_to_string(u128 n) {
  std::string out;
  write_json_u128(out, n);
  return out;
}

namespace {

// Shortest round-trip digits of a finite value: sign, the significant
// digits and the decimal exponent of the first digit.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

template <typename Float>
ShortestDigits shortest_digits(Float x) {
  char buf[64];
  // Scientific format without a precision gives the shortest digits that read back to the same
  // value, so 1234.5 becomes "1.2345e+03".
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  ShortestDigits d;
  if (!s.empty() && s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  std::size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  std::string_view exp = s.substr(e + 1);
  // from_chars rejects a leading '+', so it is dropped; "e-05" parses directly to -5.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
  return d;
}

// Plain notation of the digits; `point_zero` adds ".0" to integral values.
void lay_out_plain(std::string& out, const ShortestDigits& d, bool point_zero) {
  if (d.negative) out.push_back('-');
  // Worked cases: digits "12345" with exponent 3 give "1234.5"; digits "15" with exponent -3 give
  // "0.0015"; digits "3" with exponent 0 give "3", or "3.0" with point_zero.
  int before = d.exponent + 1;  // digits before the decimal point
  int n = static_cast<int>(d.digits.size());
  if (before <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-before), '0');
    out += d.digits;
  } else if (before >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(before - n), '0');
    if (point_zero) out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(before));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(before));
  }
}

template <typename Float>
void write_float(std::string& out, Float x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  ShortestDigits d = shortest_digits(x);
  // Zero's digits are "0" with exponent 0, so it prints as "0.0", or "-0.0" for negative zero.
  if (x == 0 || (d.exponent >= -5 && d.exponent <= 15)) {
    lay_out_plain(out, d, true);
    return;
  }
  // Outside that range the form is d.ddd, then e and a signed exponent with no '+': 1.5e20 gives
  // "1.5e20" and 1e-7 gives "1e-7".
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  write_json_i64(out, d.exponent);
}

}  // namespace

void write_json_f64(std::string& out, double x) { write_float(out, x); }
// A float goes through to_chars as a float, so 0.1f writes "0.1" rather than the longer digits of
// its double value.
void write_json_f32(std::string& out, float x) { write_float(out, x); }

std::string plain_float_text(double x) {
  std::string out;
  lay_out_plain(out, shortest_digits(x), false);
  return out;
}

void write_json_value(std::string& out, const JsonValue& value) {
  const auto& data = value.data();
  // The cases follow the variant slots listed for kind(). Object members are written sorted and
  // deduplicated through json_members_by_name.
  switch (data.index()) {
    case 0:
      out += "null";
      break;
    case 1:
      out += std::get<bool>(data) ? "true" : "false";
      break;
    case 2:
      write_json_u64(out, std::get<std::uint64_t>(data));
      break;
    case 3:
      write_json_i64(out, std::get<std::int64_t>(data));
      break;
    case 4:
      write_json_u128(out, std::get<u128>(data));
      break;
    case 5:
      write_json_f64(out, std::get<double>(data));
      break;
    case 6:
      write_json_string(out, std::get<std::string>(data));
      break;
    case 7: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : std::get<JsonValue::Array>(data)) {
        if (!first) out.push_back(',');
        first = false;
        write_json_value(out, item);
      }
      out.push_back(']');
      break;
    }
    default: {
      out.push_back('{');
      bool first = true;
      for (const auto* member : json_members_by_name(std::get<JsonValue::Object>(data))) {
        if (!first) out.push_back(',');
        first = false;
        write_json_string(out, member->first);
        out.push_back(':');
        write_json_value(out, member->second);
      }
      out.push_back('}');
    }
  }
}

std::string to_json_text(const JsonValue& value) {
  std::string out;
  write_json_value(out, value);
  return out;
}

}  // namespace pellark
