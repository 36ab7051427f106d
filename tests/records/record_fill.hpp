// Fills records field by field through their field tables: with fixed
// values named after each key (for golden texts) or with random values (for
// read-back checks).
#pragma once

#include <cstring>
#include <random>
#include <string>

#include "records/record.hpp"

namespace pellark::test {

using namespace json_field;

// Visitor for RecordInfo<R>::visit, which calls operator() once per field with its key and value;
// a null pointer of the field's tag type selects the matching fill overload.
struct Filler {
  std::mt19937_64* rng = nullptr;  // null: fixed values
  bool wide = true;                // 128-bit values beyond 64 bits allowed
  // Nesting level: lists nested past two levels and maps past three are left empty, so recursive
  // field types stop.
  int depth = 0;

  std::uint64_t pick(std::uint64_t fixed) { return rng ? (*rng)() : fixed; }
  // Random mode gives 0 to 3 elements, and fixed mode exactly one.
  std::size_t count() { return rng ? (*rng)() % 4 : 1; }

  std::string text(std::string_view key) {
    if (!rng) return std::string(key);
    static const char* const pieces[] = {"a", "é", "\"", "\\", "\n", "\x01", "😀", " ", "/", "<>"};
    std::string s;
    for (auto n = (*rng)() % 6; n > 0; --n) s += pieces[(*rng)() % 10];
    return s;
  }

  void fill(Text*, std::string_view key, std::string& v) { v = text(key); }
  void fill(Shared*, std::string_view key, SharedText& v) { v = text(key); }
  void fill(Flag*, std::string_view, bool& v) { v = rng ? ((*rng)() & 1) : true; }
  template <typename T, typename N, bool W>
  void fill(Unsigned<T, N, W>*, std::string_view, T& v) {
    if constexpr (W) {
      // Random wide values join two 64-bit draws, and the fixed wide value is 1 shifted by 70,
      // beyond 64 bits; with wide off, both stay within 64 bits.
      v = wide && rng ? (u128{(*rng)()} << 64 | (*rng)()) : u128{pick(7)};
      if (wide && !rng) v = u128{1} << 70;
    } else {
      v = static_cast<T>(pick(7));
    }
  }
  void fill(I64*, std::string_view, std::int64_t& v) { v = static_cast<std::int64_t>(pick(-7)); }
  void fill(F64*, std::string_view, double& v) {
    v = 0.5;
    if (!rng) return;
    std::uint64_t bits = (*rng)();
    // Random bit patterns reach any double, but NaN and the infinities are replaced by -2.5,
    // leaving only finite values.
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) v = -2.5;
  }
  void fill(F32*, std::string_view, float& v) {
    v = 0.1f;
    if (!rng) return;
    std::uint32_t bits = static_cast<std::uint32_t>((*rng)());
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) v = 3.25f;
  }
  void fill(Any*, std::string_view key, JsonValue& v) {
    v = JsonValue::Object{{"b", 1}, {"a", JsonValue::Array{nullptr, text(key)}}};
  }
  template <typename I>
  void fill(List<I>*, std::string_view key, std::vector<typename I::type>& v) {
    v.resize(depth > 2 ? 0 : count());
    ++depth;
    for (auto& e : v) fill(static_cast<I*>(nullptr), key, e);
    --depth;
  }
  template <typename I>
  void fill(Map<I>*, std::string_view key, std::map<std::string, typename I::type>& v) {
    v.clear();
    ++depth;
    for (auto n = depth > 3 ? 0 : count(); n > 0; --n)
      fill(static_cast<I*>(nullptr), key, v[text(key) + std::to_string(n)]);
    --depth;
  }
  template <typename I>
  void fill(Optional<I>*, std::string_view key, std::optional<typename I::type>& v) {
    // In random mode about one optional in three stays empty, while fixed mode fills each one.
    if (rng && (*rng)() % 3 == 0) {
      v.reset();
      return;
    }
    v.emplace();
    fill(static_cast<I*>(nullptr), key, *v);
  }
  template <typename R>
  void fill(Rec<R>*, std::string_view, R& v) {
    RecordInfo<R>::visit(v, *this);
  }

  template <typename C>
  void operator()(std::string_view key, typename C::type& v) {
    fill(static_cast<C*>(nullptr), key, v);
  }
};

// A record whose every field holds a fixed value named after its key.
template <typename R>
R full_record() {
  R r{};
  Filler f;
  RecordInfo<R>::visit(r, f);
  return r;
}

// With wide false, 128-bit fields get values that fit in 64 bits.
template <typename R>
R random_record(std::mt19937_64& rng, bool wide) {
  R r{};
  Filler f{&rng, wide};
  RecordInfo<R>::visit(r, f);
  return r;
}

}  // namespace pellark::test
