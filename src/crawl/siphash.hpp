// SipHash with a configurable number of compression (C) and finalisation (D)
// rounds; SipHash-1-3 with both key words 0 fingerprints page content.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pellark {

template <int C, int D>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    if (tail_size_ > 0) {
      while (size > 0 && tail_size_ < 8) {
        tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_size_++);
        --size;
      }
      if (tail_size_ < 8) return;
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
    while (size >= 8) {
      std::uint64_t m = 0;
      for (int i = 0; i < 8; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
      compress(m);
      p += 8;
      size -= 8;
    }
    while (size > 0) {
      tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_size_++);
      --size;
    }
  }
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

  // One-shot hash of `bytes` followed by the single byte `last`, with whole
  // 8-byte loads; the same value as write(bytes), write_byte(last), finish().
  static std::uint64_t hash_with_final_byte(std::string_view bytes, unsigned char last, std::uint64_t k0 = 0,
                                            std::uint64_t k1 = 0) {
    return hash_in_buffer_with_final_byte(bytes, last, bytes.data() + bytes.size(), k0, k1);
  }
  // The same, for bytes inside a larger buffer that stays readable up to
  // `readable_end`: the last partial word is then read with one load when
  // eight bytes are there (short words of a text cost no byte loop).
  static std::uint64_t hash_in_buffer_with_final_byte(std::string_view bytes, unsigned char last,
                                                      const char* readable_end, std::uint64_t k0 = 0,
                                                      std::uint64_t k1 = 0) {
    SipHasher s(k0, k1);
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
      s.compress(load_le(p));
      p += 8;
      n -= 8;
    }
    std::uint64_t tail = 0;
    if (n > 0 && readable_end - p >= 8) {
      tail = load_le(p) & (~std::uint64_t{0} >> (64 - 8 * n));
    } else {
      for (std::size_t i = 0; i < n; ++i)
        tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    tail |= static_cast<std::uint64_t>(last) << (8 * n);
    if (n == 7) {
      s.compress(tail);
      tail = 0;
    }
    s.tail_ = tail;
    s.tail_size_ = static_cast<int>((n + 1) % 8);
    s.length_ = bytes.size() + 1;
    return s.finish();
  }
  void write_byte(unsigned char byte) { write(&byte, 1); }

  std::uint64_t finish() const {
    SipHasher s = *this;
    const std::uint64_t b = (static_cast<std::uint64_t>(s.length_ & 0xFF) << 56) | s.tail_;
    s.v3_ ^= b;
    for (int i = 0; i < C; ++i) s.round();
    s.v0_ ^= b;
    s.v2_ ^= 0xFF;
    for (int i = 0; i < D; ++i) s.round();
    return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
  }

 private:
  static std::uint64_t load_le(const char* p) {
    std::uint64_t m;
    std::memcpy(&m, p, 8);
    if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
    return m;
  }
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  int tail_size_ = 0;
  std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// SipHash-1-3 (keys 0) of the text's bytes followed by one 0xFF byte: the
// hash a text gets as a hashed string value.
inline std::uint64_t text_hash(std::string_view text) { return SipHasher13::hash_with_final_byte(text, 0xFF); }

}  // namespace pellark
