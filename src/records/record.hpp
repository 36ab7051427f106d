// Records and their JSON forms, driven by one field table per record.
//
// A record is declared once as a list of fields, each with its codec (the
// value kind), its C++ member name (also its JSON key) and its read rule:
//
//   #define PELLARK_REDIRECT_HOP_FIELDS(F)
//     F(Text, url, kRequired)
//     F(U16, status, kRequired)
//     F(Text, location, kDefault)
//   (one macro, its lines joined with backslashes)
//   PELLARK_RECORD(RedirectHop, redirect_hop, PELLARK_REDIRECT_HOP_FIELDS)
//   PELLARK_RECORD_READER(RedirectHop, redirect_hop)   // when it is read
//
// This defines the struct `RedirectHop` (members default to empty, zero,
// absent) and declares `redirect_hop_to_json` and, with the reader line,
// `redirect_hop_from_json` from text or from a parsed JsonValue. The codec
// itself (field table, reader, writer) is compiled once, in the .cpp of the
// record's header, from the same field list (record_define.hpp):
//
//   PELLARK_RECORD_DEFINE(RedirectHop, redirect_hop, PELLARK_REDIRECT_HOP_FIELDS)
//   PELLARK_RECORD_READER_DEFINE(RedirectHop, redirect_hop)
//
// so a file that reads or writes records compiles calls, not codecs.
//
// Read rules: kRequired must be present; kDefault takes the member's empty
// value when left out (object form) or when the array form ends before it;
// kOptional (for Optional<...> codecs) may be left out of the object form but
// needs its element, possibly null, in the array form.
//
// Codecs: Text, Shared (a text kept as a SharedText), Flag, U16, U32, U64, Usize, I64, U128, F64, F32, Any
// (untyped JsonValue), List<C>, Map<C> (text to C), Optional<C>, Rec<Record>.
// Unsigned codecs differ only in range and in the type name their errors
// use ("u16", "u32", "u64", "usize", "u128").
//
// A member name ending in "_" drops it from the key (`operator_` is written
// and read as "operator"). RecordAliases gives a field a second name it is
// also read under.
//
// Writing: compact, keys in field order, every field written, absent
// optionals as null. Reading: object form (members in any order, unknown
// members skipped, a key twice refused from text, first missing required
// key named) or array form (fields by position); see json_source.hpp for
// how text and parsed values differ.
//
// Besides the named functions, to_json(value) and from_json<T>(text or
// JsonValue) work for records, lists, optionals and text maps of them, and
// for plain texts, numbers and flags (uint64_t errors say "u64"; use
// from_json_as<json_field::Usize> for a count). Records are defined in
// namespace pellark::json_field, where the codec names live, and brought
// into pellark by a using-declaration: include the header rather than
// forward-declaring a record.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/json.hpp"
#include "lib/json_source.hpp"
#include "lib/result.hpp"
#include "lib/shared_text.hpp"

namespace pellark {
namespace json_field {

enum class FieldRule : std::uint8_t { kRequired, kDefault, kOptional };
using FieldRule::kDefault;
using FieldRule::kOptional;
using FieldRule::kRequired;

template <typename T>
struct FieldInfo {
  std::string_view key;
  FieldRule rule;
  Status (*read)(JsonSource&, T&);
  void (*write)(std::string&, const T&);
};

// Specialised for every record by PELLARK_RECORD.
template <typename T>
struct RecordInfo;

// A second name a field is also read under (never written). When a member
// carries the field's own name too, that one wins whatever the order.
struct FieldAlias {
  std::size_t field;
  std::string_view key;
};

// Specialise to give a record's aliases.
template <typename T>
struct RecordAliases {
  static std::span<const FieldAlias> list() { return {}; }
};

// The JSON key of a member: its name, without a trailing "_" (which lets a
// member such as `operator_` carry the key "operator").
constexpr std::string_view field_key(std::string_view member) {
  return member.ends_with('_') ? member.substr(0, member.size() - 1) : member;
}

template <typename T>
concept IsRecord = requires {
  RecordInfo<T>::fields();
};

// Reads the next value of a codec that works from a token.
template <typename Codec>
Status read_token_codec(JsonSource& source, typename Codec::type& out) {
  JsonToken token;
  TRY(source.next(token, Codec::wide));
  return Codec::take(source, token, out);
}

// ---------------------------------------------------------------- scalars

Status take_text(JsonSource& source, JsonToken& token, std::string& out);
Status take_flag(JsonSource& source, const JsonToken& token, bool& out);
Status take_unsigned(JsonSource& source, const JsonToken& token, u128 max, std::string_view name, u128& out);
Status take_signed(JsonSource& source, const JsonToken& token, std::int64_t& out);
Status take_float(JsonSource& source, const JsonToken& token, std::string_view name, double& out);
Status type_error(JsonSource& source, const JsonToken& token, std::string_view expected);

struct Text {
  using type = std::string;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "a string";
  static Status take(JsonSource& s, JsonToken& t, type& out) { return take_text(s, t, out); }
  static Status read(JsonSource& s, type& out) { return read_token_codec<Text>(s, out); }
  static void write(std::string& out, const type& v) { write_json_string(out, v); }
};

// A text as a SharedText: the same JSON as Text; copies of the value share
// its bytes.
struct Shared {
  using type = SharedText;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = Text::expected;
  static Status take(JsonSource& s, JsonToken& t, type& out) {
    std::string text;
    TRY(take_text(s, t, text));
    out = SharedText(text);
    return {};
  }
  static Status read(JsonSource& s, type& out) { return read_token_codec<Shared>(s, out); }
  static void write(std::string& out, const type& v) { write_json_string(out, v.view()); }
};

struct Flag {
  using type = bool;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "a boolean";
  static Status take(JsonSource& s, JsonToken& t, type& out) { return take_flag(s, t, out); }
  static Status read(JsonSource& s, type& out) { return read_token_codec<Flag>(s, out); }
  static void write(std::string& out, const type& v) { out += v ? "true" : "false"; }
};

template <typename T, typename Name, bool Wide = false>
struct Unsigned {
  using type = T;
  static constexpr bool wide = Wide;
  static constexpr std::string_view expected = Name::value;
  static Status take(JsonSource& s, JsonToken& t, type& out) {
    u128 v = 0;
    TRY(take_unsigned(s, t, std::numeric_limits<T>::max(), expected, v));
    out = static_cast<T>(v);
    return {};
  }
  static Status read(JsonSource& s, type& out) { return read_token_codec<Unsigned>(s, out); }
  static void write(std::string& out, const type& v) {
    if constexpr (Wide)
      write_json_u128(out, v);
    else
      write_json_u64(out, v);
  }
};

struct U16Name {
  static constexpr std::string_view value = "u16";
};
struct U32Name {
  static constexpr std::string_view value = "u32";
};
struct U64Name {
  static constexpr std::string_view value = "u64";
};
struct UsizeName {
  static constexpr std::string_view value = "usize";
};
struct U128Name {
  static constexpr std::string_view value = "u128";
};

using U16 = Unsigned<std::uint16_t, U16Name>;
using U32 = Unsigned<std::uint32_t, U32Name>;
using U64 = Unsigned<std::uint64_t, U64Name>;
using Usize = Unsigned<std::uint64_t, UsizeName>;
using U128 = Unsigned<u128, U128Name, true>;

struct I64 {
  using type = std::int64_t;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "i64";
  static Status take(JsonSource& s, JsonToken& t, type& out) { return take_signed(s, t, out); }
  static Status read(JsonSource& s, type& out) { return read_token_codec<I64>(s, out); }
  static void write(std::string& out, const type& v) { write_json_i64(out, v); }
};

struct F64 {
  using type = double;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "f64";
  static Status take(JsonSource& s, JsonToken& t, type& out) { return take_float(s, t, expected, out); }
  static Status read(JsonSource& s, type& out) { return read_token_codec<F64>(s, out); }
  static void write(std::string& out, const type& v) { write_json_f64(out, v); }
};

struct F32 {
  using type = float;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "f32";
  static Status take(JsonSource& s, JsonToken& t, type& out) {
    double d = 0;
    TRY(take_float(s, t, expected, d));
    out = static_cast<float>(d);
    return {};
  }
  static Status read(JsonSource& s, type& out) { return read_token_codec<F32>(s, out); }
  static void write(std::string& out, const type& v) { write_json_f32(out, v); }
};

// Any JSON value, kept as it came; objects written in name order.
struct Any {
  using type = JsonValue;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "any valid JSON value";
  static Status read(JsonSource& s, type& out) { return s.read_value(out); }
  static void write(std::string& out, const type& v) { write_json_value(out, v); }
};

// ------------------------------------------------------------- containers

template <typename C>
struct List {
  using type = std::vector<typename C::type>;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "a sequence";
  static Status take(JsonSource& s, JsonToken& t, type& out) {
    if (t.kind != JsonKind::kArray) return type_error(s, t, expected);
    TRY(s.enter_array());
    out.clear();
    while (true) {
      TRY_ASSIGN(bool more, s.next_element());
      if (!more) return {};
      out.emplace_back();
      TRY(C::read(s, out.back()));
    }
  }
  static Status read(JsonSource& s, type& out) { return read_token_codec<List>(s, out); }
  static void write(std::string& out, const type& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      C::write(out, v[i]);
    }
    out.push_back(']');
  }
};

// Map from text; a name given twice keeps the later value.
template <typename C>
struct Map {
  using type = std::map<std::string, typename C::type>;
  static constexpr bool wide = false;
  static constexpr std::string_view expected = "a map";
  static Status take(JsonSource& s, JsonToken& t, type& out) {
    if (t.kind != JsonKind::kObject) return type_error(s, t, expected);
    TRY(s.enter_object());
    out.clear();
    std::string name;
    while (true) {
      TRY_ASSIGN(bool more, s.next_member(name));
      if (!more) return {};
      typename C::type value{};
      TRY(C::read(s, value));
      out.insert_or_assign(std::move(name), std::move(value));
    }
  }
  static Status read(JsonSource& s, type& out) { return read_token_codec<Map>(s, out); }
  static void write(std::string& out, const type& v) {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, value] : v) {
      if (!first) out.push_back(',');
      first = false;
      write_json_string(out, name);
      out.push_back(':');
      C::write(out, value);
    }
    out.push_back('}');
  }
};

// Optional value: null (or a left-out key) is absent. Errors name the
// inner kind.
template <typename C>
struct Optional {
  using type = std::optional<typename C::type>;
  static constexpr bool wide = C::wide;
  static constexpr std::string_view expected = C::expected;
  static Status take(JsonSource& s, JsonToken& t, type& out) {
    if (t.kind == JsonKind::kNull) {
      out.reset();
      return {};
    }
    out.emplace();
    return C::take(s, t, *out);
  }
  static Status read(JsonSource& s, type& out) { return read_token_codec<Optional>(s, out); }
  static void write(std::string& out, const type& v) {
    if (v)
      C::write(out, *v);
    else
      out += "null";
  }
};

// ---------------------------------------------------------------- records

// A record's value: read and written by the record's own functions, which
// PELLARK_RECORD_DEFINE compiles once (record_define.hpp).
template <typename T>
struct Rec {
  using type = T;
  static constexpr bool wide = false;
  static Status take(JsonSource& s, JsonToken& t, type& out) { return RecordInfo<T>::read(s, t, out); }
  static Status read(JsonSource& s, type& out) { return read_token_codec<Rec>(s, out); }
  static void write(std::string& out, const type& v) { RecordInfo<T>::write(out, v); }
};

// ------------------------------------------------- codec of a C++ type

template <typename T, typename = void>
struct CodecOf;
template <>
struct CodecOf<std::string> {
  using type = Text;
};
template <>
struct CodecOf<SharedText> {
  using type = Shared;
};
template <>
struct CodecOf<bool> {
  using type = Flag;
};
template <>
struct CodecOf<std::uint16_t> {
  using type = U16;
};
template <>
struct CodecOf<std::uint32_t> {
  using type = U32;
};
template <>
struct CodecOf<std::uint64_t> {
  using type = U64;
};
template <>
struct CodecOf<std::int64_t> {
  using type = I64;
};
template <>
struct CodecOf<u128> {
  using type = U128;
};
template <>
struct CodecOf<double> {
  using type = F64;
};
template <>
struct CodecOf<float> {
  using type = F32;
};
template <>
struct CodecOf<JsonValue> {
  using type = Any;
};
template <typename T>
struct CodecOf<std::vector<T>> {
  using type = List<typename CodecOf<T>::type>;
};
template <typename T>
struct CodecOf<std::optional<T>> {
  using type = Optional<typename CodecOf<T>::type>;
};
template <typename T>
struct CodecOf<std::map<std::string, T>> {
  using type = Map<typename CodecOf<T>::type>;
};
template <IsRecord T>
struct CodecOf<T> {
  using type = Rec<T>;
};

}  // namespace json_field

using json_field::CodecOf;
using json_field::FieldRule;

// Generic forms by codec: writes a value, reads one from text or from a
// parsed value.
template <typename Codec>
std::string to_json_as(const typename Codec::type& value) {
  std::string out;
  Codec::write(out, value);
  return out;
}

template <typename Codec>
Result<typename Codec::type> from_json_as(std::string_view text) {
  JsonTextSource source(text);
  typename Codec::type out{};
  TRY(Codec::read(source, out));
  TRY(source.finish());
  return out;
}

template <typename Codec>
Result<typename Codec::type> from_json_as(const JsonValue& value) {
  JsonValueSource source(value);
  typename Codec::type out{};
  TRY(Codec::read(source, out));
  return out;
}

// The same by C++ type: records, lists and maps of them, texts, numbers
// (uint64_t reads as "u64"), flags, optionals and JsonValue.
template <typename T>
std::string to_json(const T& value) {
  return to_json_as<typename CodecOf<T>::type>(value);
}

template <typename T>
Result<T> from_json(std::string_view text) {
  return from_json_as<typename CodecOf<T>::type>(text);
}

template <typename T>
Result<T> from_json(const std::string& text) {
  return from_json<T>(std::string_view(text));
}

template <typename T>
Result<T> from_json(const char* text) {
  return from_json<T>(std::string_view(text));
}

template <typename T>
Result<T> from_json(const JsonValue& value) {
  return from_json_as<typename CodecOf<T>::type>(value);
}

}  // namespace pellark

// ------------------------------------------------------ declaring records

#define PELLARK_RECORD_MEMBER_(codec, name, rule) codec::type name{};
#define PELLARK_RECORD_VISIT_(codec, name, rule) visitor.template operator()<codec>(field_key(#name), record.name);
#define PELLARK_RECORD_COUNT_(codec, name, rule) +1

// Declares the record struct, its field table, its reader and writer and
// `snake_to_json`; PELLARK_RECORD_DEFINE defines them. Use at namespace
// pellark scope.
#define PELLARK_RECORD(Type, snake, FIELDS)                                         \
  namespace json_field {                                                            \
  struct Type {                                                                     \
    FIELDS(PELLARK_RECORD_MEMBER_)                                                  \
    friend bool operator==(const Type&, const Type&) = default;                     \
  };                                                                                \
  template <>                                                                       \
  struct RecordInfo<Type> {                                                         \
    using Self = Type;                                                              \
    static constexpr std::string_view name = #Type;                                 \
    static constexpr std::size_t field_count = 0 FIELDS(PELLARK_RECORD_COUNT_);     \
    static_assert(field_count <= 64, "a record has at most 64 fields");             \
    static std::span<const FieldInfo<Type>> fields();                               \
    /* The record from the value that opens with `token` (object or array form). */ \
    static Status read(JsonSource& source, JsonToken& token, Type& out);            \
    static void write(std::string& out, const Type& record);                        \
    /* Calls visitor.operator()<Codec>(key, member) for every field, in order. */   \
    template <typename Visitor>                                                     \
    static void visit(Type& record, Visitor&& visitor) {                            \
      FIELDS(PELLARK_RECORD_VISIT_)                                                 \
    }                                                                               \
  };                                                                                \
  }                                                                                 \
  using json_field::Type;                                                           \
  std::string snake##_to_json(const Type& record);

// Declares `snake_from_json` from text and from a parsed value;
// PELLARK_RECORD_READER_DEFINE defines them.
#define PELLARK_RECORD_READER(Type, snake)                 \
  Result<Type> snake##_from_json(std::string_view text);   \
  Result<Type> snake##_from_json(const std::string& text); \
  Result<Type> snake##_from_json(const char* text);        \
  Result<Type> snake##_from_json(const JsonValue& value);
