/*
 * UTF-8 helpers built on ICU's decoder and property tables. Every decode goes through
 * next_code_point, which turns each invalid byte into U+FFFD and steps one byte, so each loop over
 * a text moves forward and stops at its end. trim walks inward from both ends, using
 * previous_start to find the character that ends at a given offset, and tests White_Space on each
 * decoded character. Counting and truncation use the same decoder. Lower-casing takes an
 * ASCII-only path when no byte is 0x80 or above and otherwise calls ICU's root-locale case map.
 */
#include "lib/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace pellark {

// U8_NEXT takes int32_t indexes, moves i past the sequence it read, and sets c negative when the
// sequence is ill-formed.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  if (c < 0) {
    // Only one byte is skipped on error, not the whole ill-formed run, so each bad byte yields its
    // own U+FFFD and counts as one character.
    pos += 1;
    return 0xFFFD;
  }
  pos = static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

// Picks the length by range: U+00E9 gives 0xC3 0xA9 (0xC0|0x03, then 0x80|0x29).
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Every value from 0x10000 up takes the four-byte form.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

bool is_white_space(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

// Start of the UTF-8 sequence that ends just before `end`, or end-1 when the
// bytes there do not form one.
std::size_t previous_start(std::string_view text, std::size_t end) {
  // A UTF-8 sequence is at most 4 bytes long, so the backward scan over continuation bytes goes no
  // further than 4 bytes before end.
  std::size_t start = end - 1;
  std::size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  next_code_point(text, pos);
  // The candidate start is accepted only if decoding from it ends exactly at end. For "é" (C3 A9)
  // with end 2, start reaches 0 and the decode ends at 2, so 0 is returned. For 'a' followed by a
  // lone A9, the decode from 0 stops at 1, so 1 is returned and the stray byte stands alone.
  return pos == end ? start : end - 1;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    char32_t cp = next_code_point(text, pos);
    if (!is_white_space(cp)) break;
    begin = pos;
  }
  std::size_t end = text.size();
  // Stops at begin, so a text that is all white space trims to an empty view at its end without
  // both loops counting the same characters.
  while (end > begin) {
    std::size_t start = previous_start(text, end);
    std::size_t pos = start;
    char32_t cp = next_code_point(text, pos);
    // U+FFFD, from an invalid byte, is not White_Space, so trimming stops there and invalid bytes
    // at either edge are kept.
    if (pos != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // One increment per decode: "a\xFF" counts 2.
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

std::string_view truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  // Stops after max_chars decodes or at the end of the text; the cut always falls where a decode
  // ended. max_chars 0 gives an empty view.
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  // Only exactly 1 takes the singular; 0 takes the plural, as in "0 bytes".
  if (count == 1) return std::string(one);
  if (!many.empty()) return std::string(many);
  // Without a given plural, "s" is appended: "link" becomes "links".
  return std::string(one) + "s";
}

std::string count_text(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + plural(count, one, many);
}

std::string ascii_lower(std::string_view text) {
  // Only A-Z change; bytes of 0x80 and above are untouched, so UTF-8 sequences stay intact.
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Texts of different length never match, whatever their case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Pure ASCII skips ICU, since lowering ASCII in the root locale maps only A-Z.
  if (ascii) return ascii_lower(text);
  UErrorCode status = U_ZERO_ERROR;
  // A case map is opened on each call, and the unique_ptr closes it on every return path.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return ascii_lower(text);
  // The first guess is the input size plus 16 bytes, because lowering can lengthen UTF-8 text.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    // On overflow ICU returns the length it needs, and the second attempt uses exactly that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return ascii_lower(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  // Reached only if the second attempt also overflows; the ASCII lowering is the fallback, as on
  // every ICU failure.
  return ascii_lower(text);
}

}  // namespace pellark
