// Text helpers used throughout: Unicode white-space trimming, UTF-8 character
// counting and truncation, ASCII and full Unicode lower-casing, counts with
// their nouns.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellark {

// Removes leading and trailing characters with the Unicode White_Space
// property (U+00A0 and U+3000 included). Invalid UTF-8 is kept as it is.
std::string_view trim(std::string_view text);
// True when the text is empty or only White_Space characters.
bool is_blank(std::string_view text);
// Number of Unicode scalar values (each invalid byte counts as one).
std::size_t char_count(std::string_view text);
// The first `max_chars` characters, never cutting a UTF-8 sequence.
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);
// ASCII-only lower-casing; other bytes are kept.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Full Unicode lower-casing (ICU, root locale) of UTF-8 text.
std::string unicode_lower(std::string_view text);

// The noun for `count`: `one` for 1, otherwise `many` (by default `one`
// with an "s").
std::string plural(std::size_t count, std::string_view one, std::string_view many = {});
// "1 link", "3 links", "0 bytes": a count with its noun, as every count the
// program words itself is written.
std::string count_text(std::size_t count, std::string_view one, std::string_view many = {});

// Decodes one UTF-8 scalar value at `pos`; advances `pos`. An invalid sequence
// yields U+FFFD and advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

}  // namespace pellark
