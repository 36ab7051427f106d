// The kind of JSON value a codec reads and writes, named as the page's type
// checks read it (tests/data/record_forms.json, tests/data/command_forms.json):
// "string", "number", "boolean", "unknown" (any JSON), "list<K>", "map<K>"
// (an object of text keys), "K|null", a record's name, or the name a codec
// of its own declares as `kind` (one that writes its value itself).
// Thread-safety: pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "records/record.hpp"

namespace pellark {
namespace json_field {

template <typename C>
struct KindName {
  static std::string name() {
    if constexpr (std::is_same_v<C, Text> || std::is_same_v<C, Shared>) return "string";
    if constexpr (std::is_same_v<C, Flag>) return "boolean";
    if constexpr (std::is_same_v<C, I64> || std::is_same_v<C, F64> || std::is_same_v<C, F32>) return "number";
    if constexpr (std::is_same_v<C, Any>) return "unknown";
    if constexpr (requires { C::kind; }) return std::string(C::kind);
    static_assert(
        std::is_same_v<C, Text> || std::is_same_v<C, Shared> || std::is_same_v<C, Flag> || std::is_same_v<C, I64> ||
            std::is_same_v<C, F64> || std::is_same_v<C, F32> || std::is_same_v<C, Any> || requires { C::kind; },
        "a codec of its own declares the kind it writes (`kind`)");
    return "";
  }
};
template <typename T, typename N, bool W>
struct KindName<Unsigned<T, N, W>> {
  static std::string name() { return "number"; }
};
template <typename C>
struct KindName<List<C>> {
  static std::string name() { return "list<" + KindName<C>::name() + ">"; }
};
template <typename C>
struct KindName<Map<C>> {
  static std::string name() { return "map<" + KindName<C>::name() + ">"; }
};
template <typename C>
struct KindName<Optional<C>> {
  static std::string name() { return KindName<C>::name() + "|null"; }
};
template <typename R>
struct KindName<Rec<R>> {
  static std::string name() { return std::string(RecordInfo<R>::name); }
};

}  // namespace json_field

// The kind of a codec's values, and of a C++ type's JSON form.
template <typename Codec>
std::string json_kind_as() {
  return json_field::KindName<Codec>::name();
}
template <typename T>
std::string json_kind() {
  return json_kind_as<typename CodecOf<T>::type>();
}

}  // namespace pellark
