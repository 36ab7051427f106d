#include "crawl/page_extraction.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crawl/siphash.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"

namespace pellark {

namespace {

// Unicode White_Space.
inline bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Calls f(word) for every piece of `text` between Unicode white space.
template <typename F>
void for_each_word(std::string_view text, F&& f) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t pos = 0, word_start = std::string_view::npos;
  while (pos < size) {
    const std::size_t at = pos;
    const auto byte = static_cast<unsigned char>(data[pos]);
    bool space;
    if (byte < 0x80) {
      ++pos;
      space = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
    } else {
      space = is_white_space(next_code_point(text, pos));
    }
    if (space) {
      if (word_start != std::string_view::npos) f(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) f(text.substr(word_start));
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_word(text, [&](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  });
  return out;
}

// Alphabetic, or a number of category Nd, Nl or No.
bool keeps_character_slow(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Every occurrence of `needle` (non-overlapping, from the left) replaced by
// one space.
std::string replace_with_space(std::string_view haystack, std::string_view needle) {
  std::string out;
  out.reserve(haystack.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t hit = haystack.find(needle, from);
    if (hit == std::string_view::npos) break;
    out.append(haystack.substr(from, hit - from));
    out.push_back(' ');
    from = hit + needle.size();
  }
  out.append(haystack.substr(from));
  return out;
}

std::string hex(std::uint64_t value) {
  char buf[16];
  auto end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
  return std::string(buf, end);
}

const Selector& body_selector() {
  static const Selector body = Selector::compile("body").value();
  return body;
}

// For every code point of the Basic Multilingual Plane: its full lower-case
// form when that is one kept code point, DROPPED when the lower-case form is
// not kept, CONTEXTUAL when lower-casing it is not a plain one-to-one map
// (U+03A3 depends on its neighbours), DOTTED_CAPITAL_I for U+0130.
constexpr char32_t DROPPED = 0;
constexpr char32_t CONTEXTUAL = 0xFFFFFFFF;
// U+0130, whose lower case is "i" and U+0307: the combining dot is no letter,
// but it belongs to the letter it came from and stays in its word.
constexpr char32_t DOTTED_CAPITAL_I = 0xFFFFFFFE;
constexpr std::string_view LOWER_DOTTED_I = "i\xCC\x87";

std::vector<char32_t> lower_kept_table() {
  std::vector<char32_t> t(0x10000, DROPPED);
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // never decoded from UTF-8
    if (c == 0x0130) {
      t[c] = DOTTED_CAPITAL_I;
      continue;
    }
    char in[4], out[16];
    int32_t in_len = 0;
    bool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(in), in_len, 4, static_cast<UChar32>(c), error);
    (void)error;
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, out, sizeof out, in, in_len, &status);
    UChar32 lowered = -1;
    int32_t i = 0;
    if (U_SUCCESS(status) && n > 0) U8_NEXT(reinterpret_cast<const uint8_t*>(out), i, n, lowered);
    if (U_FAILURE(status) || lowered < 0 || i != n || c == 0x03A3) {
      t[c] = CONTEXTUAL;
    } else {
      t[c] = keeps_character_slow(static_cast<char32_t>(lowered)) ? static_cast<char32_t>(lowered) : DROPPED;
    }
  }
  ucasemap_close(map);
  return t;
}

// The same map packed for writing: a kept character's lower-case form as its
// UTF-8 bytes in the low three bytes (in text order from the lowest) and
// their count in the top byte; a dropped character is a space with count 0;
// PACKED_CONTEXTUAL and PACKED_DOTTED_CAPITAL_I as CONTEXTUAL and
// DOTTED_CAPITAL_I (and a lower-case form outside the BMP, which no character
// of it has, would be contextual too).
constexpr std::uint32_t PACKED_DROPPED = ' ';
constexpr std::uint32_t PACKED_SPECIAL = 0x80000000u;
constexpr std::uint32_t PACKED_CONTEXTUAL = PACKED_SPECIAL;
constexpr std::uint32_t PACKED_DOTTED_CAPITAL_I = PACKED_SPECIAL | 1;

const std::uint32_t* lower_kept_utf8_table() {
  static const std::vector<std::uint32_t> table = [] {
    const std::vector<char32_t> lower = lower_kept_table();
    std::vector<std::uint32_t> t(0x10000, PACKED_DROPPED);
    for (char32_t c = 0; c < 0x10000; ++c) {
      const char32_t m = lower[c];
      if (m == DROPPED) {
        t[c] = PACKED_DROPPED;
      } else if (m == DOTTED_CAPITAL_I) {
        t[c] = PACKED_DOTTED_CAPITAL_I;
      } else if (m == CONTEXTUAL || m >= 0x10000) {
        t[c] = PACKED_CONTEXTUAL;
      } else if (m < 0x80) {
        t[c] = m | (1u << 24);
      } else if (m < 0x800) {
        t[c] = (0xC0 | (m >> 6)) | ((0x80 | (m & 0x3F)) << 8) | (2u << 24);
      } else {
        t[c] = (0xE0 | (m >> 12)) | ((0x80 | ((m >> 6) & 0x3F)) << 8) | ((0x80 | (m & 0x3F)) << 16) | (3u << 24);
      }
    }
    return t;
  }();
  return table.data();
}

bool keeps_character(char32_t cp) {
  // The Basic Multilingual Plane from a table built once; the rest asks ICU.
  static const std::vector<bool> BMP = [] {
    std::vector<bool> table(0x10000);
    for (char32_t c = 0; c < 0x10000; ++c) table[c] = keeps_character_slow(c);
    return table;
  }();
  return cp < 0x10000 ? BMP[cp] : keeps_character_slow(cp);
}

// 64-bit SimHash over words given one by one. Counter i is (words with bit
// i set) - (words with bit i clear), so only the set bits are counted: eight
// bytes at a time in packed 8-bit lanes (ones[j] lane k counts bit 8k+j) of
// at most 255 words, then added to the counters.
class SimHashCounter {
 public:
  // Up to 255 words in packed lanes. A caller adding many words keeps one
  // of its own (a local value the compiler holds in registers) and hands it
  // over with add(Lanes) when full.
  struct Lanes {
    static constexpr unsigned CAPACITY = 255;
    unsigned words = 0;
#if defined(__SSE2__)
    // pair[t] holds ones[t] in its low half and ones[t + 4] in its high half:
    // a word's hash is spread over them with four shifts of one register.
    __m128i pair[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    void add(std::uint64_t h) {
      const __m128i v = _mm_set_epi64x(static_cast<long long>(h >> 4), static_cast<long long>(h));
      const __m128i low_bits = _mm_set1_epi8(1);
#pragma GCC unroll 4
      for (int t = 0; t < 4; ++t) pair[t] = _mm_add_epi64(pair[t], _mm_and_si128(_mm_srli_epi64(v, t), low_bits));
      ++words;
    }
    std::array<std::uint64_t, 8> ones() const {
      alignas(16) std::uint64_t halves[8];
      for (int t = 0; t < 4; ++t) _mm_store_si128(reinterpret_cast<__m128i*>(halves + 2 * t), pair[t]);
      std::array<std::uint64_t, 8> out;
      for (int t = 0; t < 4; ++t) {
        out[t] = halves[2 * t];
        out[t + 4] = halves[2 * t + 1];
      }
      return out;
    }
#else
    std::array<std::uint64_t, 8> bits{};
    void add(std::uint64_t h) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) bits[j] += (h >> j) & 0x0101010101010101ULL;
      ++words;
    }
    std::array<std::uint64_t, 8> ones() const { return bits; }
#endif
  };

  void add(std::string_view word) { add_hash(text_hash(word)); }
  // A word given by its text_hash.
  void add_hash(std::uint64_t h) {
    lanes_.add(h);
    if (lanes_.words == Lanes::CAPACITY) {
      add(lanes_);
      lanes_ = {};
    }
  }
  void add(const Lanes& lanes) {
    const std::array<std::uint64_t, 8> ones = lanes.ones();
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k) set_bits_[8 * k + j] += static_cast<std::int64_t>((ones[j] >> (8 * k)) & 0xFF);
    words_ += lanes.words;
  }
  std::size_t words() const { return static_cast<std::size_t>(words_ + lanes_.words); }
  // 16 lower-case hex digits; "ffffffffffffffff" without words.
  std::string fingerprint() {
    add(lanes_);
    lanes_ = {};
    if (words_ == 0) return "ffffffffffffffff";
    std::uint64_t fingerprint = 0;
    for (int i = 0; i < 64; ++i) {
      // Signed 32-bit counters as in the fingerprint's definition.
      const auto counter = static_cast<std::int32_t>(2 * set_bits_[i] - static_cast<std::int64_t>(words_));
      if (counter >= 0) fingerprint |= std::uint64_t{1} << i;
    }
    std::string out = hex(fingerprint);
    return std::string(16 - out.size(), '0') + out;
  }

 private:
  std::array<std::int64_t, 64> set_bits_{};
  Lanes lanes_;
  std::uint64_t words_ = 0;  // words in set_bits_
};

// Eight bytes in little-endian order.
std::uint64_t load_le64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Four bytes in little-endian order.
void store_le32(char* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// The text_hash of words of up to sixteen bytes, remembered per thread in a
// direct-mapped table: a page's text, and the pages of one site, use the
// same words again and again. A hit is exact (the word's bytes and length).
class ShortWordHashes {
 public:
  static constexpr std::size_t MAX_SIZE = 16;
  ShortWordHashes() { entries_.fill({0, 0, 0, 0}); }  // length 0: no word
  // The word of `n` bytes (1 to 16) at `word`, which has sixteen readable
  // bytes.
  std::uint64_t hash(const char* word, std::size_t n) {
    const std::uint64_t first = load_le64(word) & LOW_MASK[n];
    const std::uint64_t second = load_le64(word + 8) & HIGH_MASK[n];
    Entry& e = entries_[((first + n + second * 0xC2B2AE3D27D4EB4FULL) * 0x9E3779B97F4A7C15ULL) >> (64 - BITS)];
    if (e.first != first || e.second != second || e.size != n) {
      e = {first, second, text_hash(std::string_view(word, n)), n};
    }
    return e.hash;
  }

 private:
  // The masks keeping a word's bytes of its first and its second eight.
  static constexpr auto LOW_MASK = [] {
    std::array<std::uint64_t, MAX_SIZE + 1> m{};
    for (std::size_t n = 0; n <= MAX_SIZE; ++n) m[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    return m;
  }();
  static constexpr auto HIGH_MASK = [] {
    std::array<std::uint64_t, MAX_SIZE + 1> m{};
    for (std::size_t n = 0; n <= MAX_SIZE; ++n)
      m[n] = n >= 16 ? ~std::uint64_t{0} : n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
    return m;
  }();
  static constexpr int BITS = 10;  // 32 KB: mostly in the first-level cache
  struct Entry {
    std::uint64_t first, second, hash;
    std::size_t size;
  };
  std::array<Entry, std::size_t{1} << BITS> entries_;
};

ShortWordHashes& thread_short_word_hashes() {
  thread_local std::unique_ptr<ShortWordHashes> table = std::make_unique<ShortWordHashes>();
  return *table;
}

// One ICU case map per thread, opened once.
UCaseMap* thread_case_map() {
  struct Holder {
    UCaseMap* map = nullptr;
    Holder() {
      UErrorCode status = U_ZERO_ERROR;
      map = ucasemap_open("", 0, &status);
      if (U_FAILURE(status)) map = nullptr;
    }
    ~Holder() {
      if (map != nullptr) ucasemap_close(map);
    }
  };
  thread_local Holder holder;
  return holder.map;
}

constexpr bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Lower-cases text and replaces every run of characters that are neither
// letters nor numbers by one space, appending to `out`: the same result as
// full Unicode lower-casing of the whole text followed by that filter.
//
// ASCII and nearly all other characters are lower-cased and tested through
// tables: ASCII sixteen bytes at a time, a two- or three-byte character by
// one read of a table holding the UTF-8 bytes of its kept lower-case form (or
// a space). Lower-casing is per character except for capital sigma (its form
// depends on cased letters around it) and ill-formed bytes; for those, the
// word around them (up to ASCII white space, which bounds any casing
// context) goes through ICU as a whole. U+0130, the one character whose
// lower case is two, is written as "i" and its dot, both kept. Separate
// calls to feed() are separated by a space, as text joined by spaces would
// be.
//
// `out` is used as room to write into: its size grows ahead of the text
// written, and finish() cuts it to the text. The text is appended to the
// first `keep` bytes of `out` (all of it by default); what follows them is
// overwritten.
class ContentNormalizer {
 public:
  explicit ContentNormalizer(std::string& out, std::size_t keep = std::string::npos)
      : out_(out), len_(std::min(keep, out.size())), table_(lower_kept_utf8_table()) {}
  ContentNormalizer(const ContentNormalizer&) = delete;
  ContentNormalizer& operator=(const ContentNormalizer&) = delete;

  void feed(std::string_view text) {
    pending_space_ = true;
    while (!text.empty()) text = feed_part(text);
  }
  // Cuts `out` to the text written; call once, after the last feed().
  void finish() { out_.resize(len_); }

 private:
  // Room for `n` more bytes after the text written so far.
  char* room(std::size_t n) {
    if (out_.size() < len_ + n) out_.resize(std::max(len_ + n, out_.size() + out_.size() / 2));
    return out_.data() + len_;
  }

  // Normalises `text` up to its end, or up to the end of the first word that
  // needs ICU (that word included); returns what is left, which then starts
  // at ASCII white space.
  std::string_view feed_part(std::string_view text) {
    if (text.empty()) return {};
    const auto* const data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // A kept character grows by at most half when lower-cased (two UTF-8
    // bytes to three) and a separator stands for at least one dropped byte.
    char* const start = room(size + size / 2 + 4 + 16);  // 16: a whole block written at the end
    char* w = start;
    // `at_space`: a dropped character writes no separator now, because the
    // text so far is empty or already ends in one. A separator is written as
    // soon as a kept character is followed by a dropped one, and taken back
    // at the end of the part (it is only owed to a kept character that may
    // still come).
    bool at_space = true;
    if (len_ > 0 && pending_space_) {
      *w++ = ' ';
    } else if (len_ > 0) {
      at_space = false;
    }
    const std::uint32_t* const table = table_;
    std::size_t pos = 0;
    // Branch-free for one ASCII byte: write its form or a space; move on when
    // the byte is kept or starts a run of dropped ones.
    const auto ascii_byte = [&](unsigned char byte) {
      const char c = ASCII_OUT[byte];
      const bool kept = c != ' ';
      *w = c;
      w += static_cast<std::size_t>(kept | !at_space);
      at_space = !kept;
    };
    // The same for a character of the table: its bytes (four written, the
    // fourth as room) or a space.
    const auto packed_character = [&](std::uint32_t packed) {
      const std::uint32_t n = packed >> 24;
      store_le32(w, packed);
      w += n != 0 ? n : static_cast<std::uint32_t>(!at_space);
      at_space = n == 0;
    };
    while (pos < size) {
#if defined(__SSE2__)
      // Up to sixteen ASCII bytes at a time (the last few of the part through
      // a padded copy), up to the first non-ASCII byte. Where no dropped byte
      // follows another (or a separator already owed), each dropped byte is
      // exactly one separator and the bytes are written as they come; a
      // dropped byte that does follow one ends that stretch, and it and the
      // dropped bytes after it write nothing.
      while (pos < size) {
        const std::size_t count = std::min<std::size_t>(size - pos, 16);
        __m128i v;
        if (count == 16) {
          v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        } else {
          // The last bytes, zero-padded, from 8-byte loads that stay inside
          // the text (each shifted to drop what lies before `pos`).
          const char* const at = text.data() + pos;
          std::uint64_t lo = 0, hi = 0;
          if (count >= 8) {
            lo = load_le64(at);
            if (count > 8) hi = load_le64(at + count - 8) >> (8 * (16 - count));
          } else if (pos + count >= 8) {
            lo = load_le64(at + count - 8) >> (8 * (8 - count));
          } else {
            for (std::size_t k = 0; k < count; ++k) lo |= std::uint64_t{data[pos + k]} << (8 * k);
          }
          v = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
        }
        const unsigned valid = (1u << count) - 1;
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v)) & valid;
        const auto ascii = static_cast<unsigned>(high != 0 ? std::countr_zero(high) : count);
        if (ascii == 0) break;
        const unsigned front = (1u << ascii) - 1;
        const auto in_range = [](__m128i x, char lo, char hi) {
          return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                               _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
        };
        const __m128i lower = _mm_or_si128(v, _mm_and_si128(in_range(v, 'A', 'Z'), _mm_set1_epi8(0x20)));
        const __m128i kept = _mm_or_si128(in_range(lower, 'a', 'z'), in_range(v, '0', '9'));
        const unsigned kept_bits = static_cast<unsigned>(_mm_movemask_epi8(kept)) & front;
        const unsigned dropped = ~kept_bits & front;
        const unsigned repeated = dropped & ((dropped << 1) | static_cast<unsigned>(at_space));
        const auto good = static_cast<unsigned>(repeated != 0 ? std::countr_zero(repeated) : ascii);
        // Bytes past `good` are written too, as room, and then written over.
        const __m128i out = _mm_or_si128(_mm_and_si128(kept, lower), _mm_andnot_si128(kept, _mm_set1_epi8(' ')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), out);
        w += good;
        std::size_t next = pos + good;
        if (repeated != 0) {
          // Byte `good` is dropped after a separator: skip to the next kept
          // byte of the stretch.
          at_space = true;
          const unsigned later_kept = kept_bits >> good;
          next = pos + (later_kept != 0 ? static_cast<unsigned>(std::countr_zero(later_kept)) + good : ascii);
        } else {
          at_space = ((dropped >> (good - 1)) & 1u) != 0;
        }
        const bool at_high = next == pos + ascii && ascii < count;
        pos = next;
        if (at_high) break;
      }
#endif
      while (pos < size && data[pos] < 0x80) ascii_byte(data[pos++]);
      // Non-ASCII characters one after another: well-formed two- and
      // three-byte forms straight through the table, the rest (four bytes,
      // ill-formed) through ICU's decoder. A single ASCII byte between them
      // (the space between two words of another script) is taken here too.
      while (pos < size) {
        const unsigned lead = data[pos];
        if (lead < 0x80) {
          if (pos + 1 == size || data[pos + 1] < 0x80) break;
          ascii_byte(data[pos++]);
          continue;
        }
        std::uint32_t packed;
        std::size_t next;
        if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < size && (data[pos + 1] & 0xC0) == 0x80) {
          packed = table[((lead & 0x1Fu) << 6) | (data[pos + 1] & 0x3Fu)];
          next = pos + 2;
        } else if ((lead & 0xF0) == 0xE0 && pos + 2 < size && (data[pos + 1] & 0xC0) == 0x80 &&
                   (data[pos + 2] & 0xC0) == 0x80 && (lead != 0xE0 || data[pos + 1] >= 0xA0) &&
                   (lead != 0xED || data[pos + 1] < 0xA0)) {  // not overlong, no surrogate
          const std::uint32_t cp3 = ((lead & 0x0Fu) << 12) | ((data[pos + 1] & 0x3Fu) << 6) | (data[pos + 2] & 0x3Fu);
          packed = table[cp3];
          next = pos + 3;
        } else {
          int32_t i = static_cast<int32_t>(pos);
          UChar32 c = 0;
          U8_NEXT(data, i, static_cast<int32_t>(size), c);
          next = static_cast<std::size_t>(i);
          if (c < 0) {
            packed = PACKED_CONTEXTUAL;  // ill-formed: let ICU decide what it does with it
          } else if (c < 0x10000) {
            packed = table[c];
          } else {
            // No character outside the BMP has a special lower-case mapping.
            const UChar32 lowered = u_tolower(c);
            if (keeps_character_slow(static_cast<char32_t>(lowered))) {
              w = write_utf8(w, static_cast<char32_t>(lowered));
              at_space = false;
            } else if (!at_space) {
              *w++ = ' ';
              at_space = true;
            }
            pos = next;
            continue;
          }
        }
        if ((packed & PACKED_SPECIAL) == 0) {
          packed_character(packed);
        } else if (packed == PACKED_DOTTED_CAPITAL_I) {
          std::memcpy(w, LOWER_DOTTED_I.data(), LOWER_DOTTED_I.size());
          w += LOWER_DOTTED_I.size();
          at_space = false;
        } else {
          // The part again up to the start of this word (no ICU word before
          // it), then the word through ICU.
          std::size_t word_in = pos;
          while (word_in > 0 && !is_ascii_space(data[word_in - 1])) --word_in;
          std::size_t end = next;
          while (end < size && !is_ascii_space(data[end])) ++end;
          feed_part(text.substr(0, word_in));
          slow_word(text.substr(word_in, end - word_in));
          return text.substr(end);
        }
        pos = next;
      }
    }
    // A separator written last is only owed to a kept character that may
    // still come: take it back.
    if (at_space && w != start) --w;
    pending_space_ = at_space;
    len_ += static_cast<std::size_t>(w - start);
    return {};
  }

  // For each ASCII byte: its lower case when it is a letter or digit, else a
  // space.
  static constexpr auto ASCII_OUT = [] {
    std::array<char, 128> t{};
    for (int c = 0; c < 128; ++c) {
      t[c] = ' ';
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) t[c] = static_cast<char>(c);
      if (c >= 'A' && c <= 'Z') t[c] = static_cast<char>(c - 'A' + 'a');
    }
    return t;
  }();

  static char* write_utf8(char* w, char32_t cp) {
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (cp >> 18));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
  }

  void append(const char* bytes, std::size_t n) {
    std::memcpy(room(n), bytes, n);
    len_ += n;
  }

  // The word through ICU, then the character filter.
  void slow_word(std::string_view word) {
    std::string& lower = slow_buffer();
    lower.clear();
    std::vector<std::size_t>& dots = slow_dots();
    dots.clear();
    bool done = false;
    if (word.find("\xC4\xB0") != std::string_view::npos) {
      // Lower-casing U+0130 gives "i" and a combining dot that stays in the
      // word: ICU's record of its edits says where each one went.
      icu::StringByteSink<std::string> sink(&lower);
      icu::Edits edits;
      UErrorCode status = U_ZERO_ERROR;
      icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(word.data(), static_cast<int32_t>(word.size())), sink, &edits,
                                status);
      for (auto it = edits.getFineIterator(); U_SUCCESS(status) && it.next(status);) {
        if (it.hasChange() && it.oldLength() == 2 &&
            word.substr(static_cast<std::size_t>(it.sourceIndex()), 2) == "\xC4\xB0")
          dots.push_back(static_cast<std::size_t>(it.destinationIndex()) + 1);
      }
      done = U_SUCCESS(status);
      if (!done) {
        lower.clear();
        dots.clear();
      }
    } else if (UCaseMap* map = thread_case_map(); map != nullptr) {
      lower.resize(word.size() * 3 + 16);
      UErrorCode status = U_ZERO_ERROR;
      int32_t n = ucasemap_utf8ToLower(map, lower.data(), static_cast<int32_t>(lower.size()), word.data(),
                                       static_cast<int32_t>(word.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(n));
        status = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(map, lower.data(), static_cast<int32_t>(lower.size()), word.data(),
                                 static_cast<int32_t>(word.size()), &status);
      }
      if (U_SUCCESS(status)) {
        lower.resize(static_cast<std::size_t>(n));
        done = true;
      }
    }
    if (!done) lower = ascii_lower(word);
    auto dot = dots.begin();
    std::size_t pos = 0;
    while (pos < lower.size()) {
      const std::size_t at = pos;
      const char32_t cp = next_code_point(lower, pos);
      while (dot != dots.end() && *dot < at) ++dot;
      const bool dot_of_capital = dot != dots.end() && *dot == at;
      if (!keeps_character(cp) && !dot_of_capital) {
        pending_space_ = true;
        continue;
      }
      if (pending_space_ && len_ > 0) append(" ", 1);
      pending_space_ = false;
      append(lower.data() + at, pos - at);
    }
  }
  static std::vector<std::size_t>& slow_dots() {
    thread_local std::vector<std::size_t> dots;
    return dots;
  }
  static std::string& slow_buffer() {
    thread_local std::string buffer;
    return buffer;
  }

  std::string& out_;
  std::size_t len_;  // bytes of text in out_
  const std::uint32_t* table_;
  bool pending_space_ = false;
};

// A reused buffer per thread for the page's content text.
std::string& thread_content_buffer() {
  thread_local std::string buffer;
  return buffer;
}

// The content text of the page, excluded parts removed, into `content`.
void build_page_content(const HtmlDocument& doc, const Selector* content_area, std::span<const Selector> exclusions,
                        std::string& content) {
  {
    // The buffer's old bytes are room to write over, not text.
    ContentNormalizer normalizer(content, 0);
    auto feed_below = [&](NodeId id) {
      doc.for_each_descendant_text(id, [&](std::string_view t) { normalizer.feed(t); });
    };
    if (content_area != nullptr) {
      for (NodeId id : content_area->select_all(doc)) feed_below(id);
    } else if (const NodeId body = body_selector().select_first(doc); body != NO_NODE) {
      feed_below(body);
    }
    normalizer.finish();
  }
  bool replaced = false;
  std::string excluded;
  for (const Selector& exclusion : exclusions) {
    for (NodeId id : exclusion.select_all(doc)) {
      ContentNormalizer normalizer(excluded, 0);
      doc.for_each_descendant_text(id, [&](std::string_view t) { normalizer.feed(t); });
      normalizer.finish();
      if (excluded.empty() || content.find(excluded) == std::string::npos) continue;
      content = replace_with_space(content, excluded);
      replaced = true;
    }
  }
  // Normalising is idempotent: only replacements leave anything to redo.
  if (replaced) content = normalize_content(content);
}

// The fixed part of the extraction script (lines 3 to 28). It runs in the
// rendered page as the body of an asynchronous function.
constexpr std::array<std::string_view, 26> EXTRACTION_SCRIPT_BODY = {
    "const output = {};",
    "const clean = (value) => (value === null || value === undefined ? '' : String(value).trim());",
    "const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;",
    "for (const rule of rules) {",
    "  let values = [];",
    "  try {",
    "    if (rule.mode === 'css') {",
    "      values = Array.from(document.querySelectorAll(rule.expression)).slice(0, 100)",
    "        .map((el) => el.getAttribute('content') || el.getAttribute('href') || clean(el.textContent));",
    "    } else if (rule.mode === 'xpath') {",
    "      const snapshot = document.evaluate(rule.expression, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, "
    "null);",
    "      for (let i = 0; i < Math.min(snapshot.snapshotLength, 100); i += 1) {",
    "        const node = snapshot.snapshotItem(i);",
    "        values.push(clean(node.nodeValue) || clean(node.textContent));",
    "      }",
    "    } else if (rule.mode === 'regex') {",
    "      const html = document.documentElement ? document.documentElement.outerHTML : '';",
    "      values = Array.from(html.matchAll(new RegExp(rule.expression, 'gims'))).slice(0, 100).map((m) => "
    "clean(m.length > 1 ? m[1] : m[0]));",
    "    } else if (rule.mode === 'javascript') {",
    "      const result = await new AsyncFunction(rule.expression)();",
    "      values = Array.isArray(result) ? result : [result];",
    "    }",
    "  } catch (error) { values = []; }",
    "  output[rule.name] = values.filter((v) => v !== null && v !== undefined && String(v).trim() !== '').map((v) => "
    "String(v)).join(' | ').slice(0, 100000);",
    "}",
    "return output;",
};

}  // namespace

std::string text(const HtmlDocument& doc, const Selector& selector) {
  const NodeId first = selector.select_first(doc);
  if (first == NO_NODE) return {};
  return collapse_white_space(doc.descendant_text(first, " "));
}

std::string text(const HtmlDocument& doc, std::string_view selector) {
  auto compiled = Selector::compile(selector);
  return compiled.ok() ? text(doc, *compiled) : std::string();
}

std::string page_title(const HtmlDocument& doc) {
  for (NodeId id : doc.elements_named("title"))
    if (doc.node(id).html_namespace) return collapse_white_space(doc.descendant_text(id, " "));
  return {};
}

std::size_t page_title_count(const HtmlDocument& doc) {
  const auto titles = doc.elements_named("title");
  return static_cast<std::size_t>(
      std::count_if(titles.begin(), titles.end(), [&](NodeId id) { return doc.node(id).html_namespace; }));
}

std::string attr(const HtmlDocument& doc, const Selector& selector, std::string_view name) {
  const NodeId first = selector.select_first(doc);
  if (first == NO_NODE) return {};
  auto value = doc.attribute(first, name);
  return value ? std::string(*value) : std::string();
}

std::string attr(const HtmlDocument& doc, std::string_view selector, std::string_view name) {
  auto compiled = Selector::compile(selector);
  return compiled.ok() ? attr(doc, *compiled, name) : std::string();
}

std::string normalize_content(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  ContentNormalizer normalizer(out);
  normalizer.feed(input);
  normalizer.finish();
  return out;
}

std::string page_content_text(const HtmlDocument& doc, const Selector* content_area,
                              std::span<const Selector> exclusions) {
  std::string content;
  build_page_content(doc, content_area, exclusions, content);
  return content;
}

ContentSummary page_content_summary(const HtmlDocument& doc, const Selector* content_area,
                                    std::span<const Selector> exclusions) {
  std::string& content = thread_content_buffer();
  // A very large page's buffer is not kept for the thread's lifetime.
  if (content.capacity() > (std::size_t{4} << 20)) std::string().swap(content);
  build_page_content(doc, content_area, exclusions, content);
  ContentSummary summary;
  summary.hash = content_hash(content);
  // Normalised text has single spaces between words and nothing else to
  // split at. The spaces of sixteen bytes at a time become a bit mask and
  // the words between them are hashed in place; words of up to sixteen bytes
  // through the thread's table of recent words.
  SimHashCounter counter;
  SimHashCounter::Lanes lanes;
  ShortWordHashes& recent = thread_short_word_hashes();
  const char* const text = content.data();
  const std::size_t size = content.size();
  const char* const end = text + size;
  std::size_t word_start = 0;
  const auto add_word = [&](std::size_t word_end) {
    if (word_end <= word_start) {  // no word between two spaces
      word_start = word_end + 1;
      return;
    }
    const std::size_t n = word_end - word_start;
    const char* const word = text + word_start;
    word_start = word_end + 1;
    lanes.add(n <= ShortWordHashes::MAX_SIZE && end - word >= 16
                  ? recent.hash(word, n)
                  : SipHasher13::hash_in_buffer_with_final_byte(std::string_view(word, n), 0xFF, end));
    if (lanes.words == SimHashCounter::Lanes::CAPACITY) {
      counter.add(lanes);
      lanes = {};
    }
  };
  for (std::size_t block = 0; block < size; block += 16) {
    const std::size_t count = std::min<std::size_t>(size - block, 16);
    std::uint32_t spaces = 0;
#if defined(__SSE2__)
    if (count == 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + block));
      spaces = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    } else
#endif
    {
      for (std::size_t k = 0; k < count; ++k) spaces |= static_cast<std::uint32_t>(text[block + k] == ' ') << k;
    }
    for (; spaces != 0; spaces &= spaces - 1) add_word(block + static_cast<std::size_t>(std::countr_zero(spaces)));
  }
  add_word(size);
  counter.add(lanes);
  summary.word_count = counter.words();
  summary.fingerprint = counter.fingerprint();
  summary.text = content;
  return summary;
}

std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  for_each_word(text, [&](std::string_view) { ++n; });
  return n;
}

std::string content_hash(std::string_view text) { return hex(text_hash(text)); }

std::string simhash(std::string_view text) {
  SimHashCounter counter;
  for_each_word(text, [&](std::string_view word) { counter.add(word); });
  return counter.fingerprint();
}

std::string detect_cdn(std::span<const HttpHeader> headers) {
  auto find = [&](std::string_view name) -> const std::string* {
    for (const HttpHeader& h : headers)
      if (ascii_iequals(h.name, name)) return &h.value;
    return nullptr;
  };
  auto has = [&](std::string_view name) { return find(name) != nullptr; };
  std::string server;
  if (const std::string* value = find("server")) {
    bool visible = true;
    for (char c : *value) {
      const auto b = static_cast<unsigned char>(c);
      if (!((b >= 32 && b <= 126) || b == '\t')) visible = false;
    }
    if (visible) server = ascii_lower(*value);
  }
  auto server_has = [&](std::string_view word) { return server.find(word) != std::string::npos; };
  if (has("cf-ray") || server_has("cloudflare")) return "Cloudflare";
  if (has("x-vercel-id") || server_has("vercel")) return "Vercel";
  if (has("x-amz-cf-id") || server_has("cloudfront")) return "Amazon CloudFront";
  if (has("x-fastly-request-id") || has("fastly-debug-digest")) return "Fastly";
  if (has("akamai-grn") || has("x-akamai-transformed")) return "Akamai";
  if (server_has("bunnycdn") || has("cdn-pullzone")) return "Bunny CDN";
  return {};
}

Result<std::string> extraction_script(std::span<const ExtractionRuleView> rules) {
  for (const ExtractionRuleView& rule : rules) {
    if (is_blank(rule.name) || is_blank(rule.expression))
      return Error{"Custom extraction names and expressions cannot be empty"};
    if (rule.mode != "css" && rule.mode != "xpath" && rule.mode != "regex" && rule.mode != "javascript")
      return Error{"Unsupported extraction mode: " + std::string(rule.mode)};
  }
  std::string script = "\nconst rules = [";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) script.push_back(',');
    script += "{\"name\":";
    write_json_string(script, rules[i].name);
    script += ",\"mode\":";
    write_json_string(script, rules[i].mode);
    script += ",\"expression\":";
    write_json_string(script, rules[i].expression);
    script.push_back('}');
  }
  script += "];\n";
  for (std::string_view line : EXTRACTION_SCRIPT_BODY) {
    script.append(line);
    script.push_back('\n');
  }
  return script;
}

std::map<std::string, std::string> custom_extractions_from_result(const JsonValue* extraction_result) {
  std::map<std::string, std::string> out;
  if (extraction_result == nullptr || !extraction_result->is_object()) return out;
  for (const auto& [name, value] : extraction_result->members()) {
    const std::string* text = value.to_string();
    out.insert_or_assign(name, text != nullptr ? *text : to_json_text(value));
  }
  return out;
}

Result<ContentSettings> prepare_content_settings(std::span<const ExtractionRuleView> rules,
                                                 const std::optional<std::string>& content_area_selector,
                                                 std::span<const std::string> exclude_content_selectors) {
  ContentSettings settings;
  if (!rules.empty()) {
    TRY_ASSIGN(settings.extraction_script, extraction_script(rules));
  }
  if (content_area_selector && !is_blank(*content_area_selector)) {
    auto compiled = Selector::compile(*content_area_selector);
    if (!compiled.ok()) return Error{"Invalid content area selector: " + *content_area_selector};
    settings.content_area = std::move(compiled).value();
  }
  for (const std::string& entry : exclude_content_selectors) {
    if (is_blank(entry)) continue;
    auto compiled = Selector::compile(entry);
    if (!compiled.ok()) return Error{"Invalid content exclusion selector: " + entry};
    settings.exclusions.push_back(std::move(compiled).value());
  }
  return settings;
}

}  // namespace pellark
