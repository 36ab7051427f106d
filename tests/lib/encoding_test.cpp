/*
 * Tests the encoding library. It covers label lookup against the standard's table, body decoding
 * from the Content-Type charset with BOM precedence, the lossy UTF-8 decoder's replacements, and
 * charset parameter parsing. is_valid_utf8 is checked two ways. First, against append_utf8_lossy:
 * input counts as valid when the lossy decode gives it back unchanged. Second, against
 * reference_valid_utf8, a plain byte-by-byte validator written out here. The random tests use
 * fixed mt19937 seeds, so every run checks the same inputs.
 */
#include "lib/encoding.hpp"

#include <gtest/gtest.h>

#include <random>

#include "mini_json.hpp"

namespace pellark {
namespace {

TEST(Encoding, EveryLabelOfTheStandardMapsToItsEncoding) {
  // The table is read from the test data directory; each heading holds encodings, and each
  // encoding has a name and a list of labels.
  const auto data = testing::read_json_file(std::string(PELLARK_TEST_DATA_DIR) + "/encoding/encodings.json");
  int labels = 0;
  for (const auto& heading : data.items) {
    for (const auto& enc : heading["encodings"].items) {
      for (const auto& label : enc["labels"].items) {
        ++labels;
        EXPECT_EQ(encoding_for_label(label.str), enc["name"].str) << label.str;
        // Every encoding decodes plain ASCII text unchanged, except the
        // ones that are not ASCII-compatible.
        const std::string& name = enc["name"].str;
        if (name != "replacement" && name != "UTF-16BE" && name != "UTF-16LE" && name != "ISO-2022-JP") {
          EXPECT_EQ(decode_as("<p>a=1</p>", name), "<p>a=1</p>") << name;
        }
      }
    }
  }
  // Guards against the loops passing vacuously on a short or empty table.
  EXPECT_GT(labels, 200);
  // Labels are matched after trimming white space and ignoring case.
  EXPECT_EQ(encoding_for_label("  Latin1\t"), "windows-1252");
  EXPECT_EQ(encoding_for_label("bogus"), std::nullopt);
  EXPECT_EQ(encoding_for_label(""), std::nullopt);
}

TEST(Encoding, DecodesBodiesLikeBrowsers) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    const char* content_type;
    const char* text;
  };
  const Case cases[] = {
      {"windows-1252 euro", "\x80 \xE9", "text/html; charset=windows-1252", "\u20AC \u00E9"},
      {"iso-8859-1 means windows-1252", "\x80", "text/html; charset=ISO-8859-1", "\u20AC"},
      {"ascii means windows-1252", "\x93q\x94", "text/plain;charset=\"us-ascii\"", "\u201Cq\u201D"},
      {"iso-8859-2", "\xB1", "text/html; charset=iso-8859-2", "\u0105"},
      {"iso-8859-16 without ICU data", "\xA1\xA4", "text/html; charset=iso-8859-16", "\u0104\u20AC"},
      {"gb2312 means GBK", "\xC4\xE3\xBA\xC3", "text/html; charset=gb2312", "\u4F60\u597D"},
      {"shift_jis", "\x82\xA0", "text/html; charset=shift_jis", "\u3042"},
      {"shift_jis invalid bytes",
       "a\xFF"
       "b\x82",
       "text/html; charset=Shift_JIS", "a\uFFFDb\uFFFD"},
      {"shift_jis unmapped pair gives its ASCII byte back", "\x85\x40!", "text/html; charset=sjis", "\uFFFD@!"},
      {"euc-kr", "\xB0\xA1", "text/html; charset=euc-kr", "\uAC00"},
      {"utf-8 BOM beats the label", "\xEF\xBB\xBF\xC3\xA9", "text/html; charset=windows-1252", "\u00E9"},
      {"utf-16le BOM beats the label",
       "\xFF\xFE"
       "A\x00\xE9\x00"s,
       "text/html; charset=utf-8", "A\u00E9"},
      {"utf-16be BOM",
       "\xFE\xFF\x00"
       "A"s,
       "", "A"},
      {"unknown label is utf-8", "\xC3\xA9", "text/html; charset=klingon", "\u00E9"},
      {"no charset is utf-8", "\xC3\xA9\xFF", "text/html", "\u00E9\uFFFD"},
      {"invalid media type is utf-8", "\xC3\xA9", "charset=windows-1252", "\u00E9"},
      {"no header is utf-8", "\xE2\x82", "", "\uFFFD"},
      {"first charset parameter wins", "\x80", "text/html; charset=windows-1252; charset=utf-8", "\u20AC"},
      {"empty charset is skipped", "\x80", "text/html; charset=; charset=windows-1252", "\u20AC"},
      {"replacement encoding", "abc", "text/html; charset=iso-2022-kr", "\uFFFD"},
      {"x-user-defined", "a\x80", "text/html; charset=x-user-defined", "a\uF780"},
  };
  // Each case runs through both overloads: one takes a const reference and one takes the string by
  // value.
  for (const auto& c : cases) {
    EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text) << c.name;
    // The taking form, which hands valid UTF-8 back without copying, decodes alike.
    EXPECT_EQ(decode_body(std::string(c.bytes), c.content_type), c.text) << c.name << " (taken)";
  }
  // The taking form still strips a UTF-8 BOM and replaces a truncated final sequence.
  EXPECT_EQ(decode_body(std::string("\xEF\xBB\xBF\xC3\xA9 ok"), "text/html; charset=utf-8"), "\u00E9 ok");
  EXPECT_EQ(decode_body(std::string("ok \xC3"), "text/html; charset=utf-8"), "ok \uFFFD");
}

// The validity test behind the taking decoder agrees with the lossy decoder on
// what is already well-formed: over random bytes near the sequence boundaries
// (lengths crossing the eight- and sixteen-byte ASCII steps) and every
// two-byte lead.
TEST(Encoding, ValidUtf8IsWhatTheDecoderKeeps) {
  // ASCII plus bytes at the edges of UTF-8's lead and continuation ranges.
  const unsigned char BYTES[] = {'a',  ' ',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    // Lengths from 0 to 39.
    const std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly ASCII, as in markup, with the interesting bytes mixed in.
      s += rng() % 3 == 0 ? static_cast<char>(BYTES[rng() % std::size(BYTES)]) : 'x';
    }
    std::string decoded;
    append_utf8_lossy(decoded, s);
    // Valid exactly when lossy decoding changes nothing.
    ASSERT_EQ(is_valid_utf8(s), decoded == s) << ::testing::PrintToString(s);
  }
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int next = 0; next < 0x100; ++next) {
      // Two trailing 0x80 continuation bytes let three- and four-byte leads complete, so validity
      // turns on the first two bytes.
      const std::string s = {static_cast<char>(lead), static_cast<char>(next), '\x80', '\x80'};
      std::string decoded;
      append_utf8_lossy(decoded, s);
      ASSERT_EQ(is_valid_utf8(s), decoded == s) << lead << " " << next;
    }
  }
}

// The byte-sequence validator the vectorised check replaced: the oracle for
// the tests below.
bool reference_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  // Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
  auto continuation = [](unsigned char d) { return (d & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      // The length is checked before any byte past p is read. The continuation test for p[1] is
      // left to the range check below, since every allowed range lies within 0x80–0xBF.
      if (end - p < 3 || !continuation(p[2])) return false;
      // E0 needs a second byte of at least 0xA0, which rules out overlong forms. ED allows at most
      // 0x9F, which rules out the surrogates, so ED A0 80 fails.
      const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (p[1] < lo || p[1] > hi) return false;
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (end - p < 4 || !continuation(p[2]) || !continuation(p[3])) return false;
      // F0 needs at least 0x90, which rules out overlong forms. F4 allows at most 0x8F, so nothing
      // above U+10FFFF passes; F4 90 80 80 fails.
      const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      if (p[1] < lo || p[1] > hi) return false;
      p += 4;
    } else {
      // Stray continuation bytes 0x80–0xBF and leads 0xF5–0xFF.
      return false;
    }
  }
  return true;
}

// Every sequence of one to three bytes, and every four-byte sequence whose
// last two bytes are boundary values (leads below 0xC0 fail or pass on
// their own and leave a shorter sequence, covered already).
TEST(Encoding, ValidUtf8AgreesWithTheSequenceValidatorOnShortInputs) {
  // Covers 256 one-byte inputs, 65,536 two-byte inputs and, for the 128 non-ASCII first bytes,
  // 8,388,608 three-byte inputs.
  for (int a = 0; a < 0x100; ++a) {
    const std::string one = {static_cast<char>(a)};
    ASSERT_EQ(is_valid_utf8(one), reference_valid_utf8(one)) << a;
    for (int b = 0; b < 0x100; ++b) {
      std::string s = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(is_valid_utf8(s), reference_valid_utf8(s)) << a << " " << b;
      // An ASCII first byte passes on its own, leaving a two-byte rest that is already covered.
      if (a < 0x80) continue;
      s.push_back('\0');
      for (int c = 0; c < 0x100; ++c) {
        s[2] = static_cast<char>(c);
        ASSERT_EQ(is_valid_utf8(s), reference_valid_utf8(s)) << a << " " << b << " " << c;
      }
    }
  }
  // Boundary values for the last two bytes: ASCII, edges of the continuation ranges, and lead
  // bytes.
  const unsigned char EDGES[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F,
                                 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xF4, 0xFF};
  std::string s(4, '\0');
  // Leads from 0xC0: 64 × 256 × 16 × 16 = 1,048,576 four-byte inputs.
  for (int a = 0xC0; a < 0x100; ++a) {
    for (int b = 0; b < 0x100; ++b) {
      for (unsigned char c : EDGES) {
        for (unsigned char d : EDGES) {
          s[0] = static_cast<char>(a);
          s[1] = static_cast<char>(b);
          s[2] = static_cast<char>(c);
          s[3] = static_cast<char>(d);
          ASSERT_EQ(is_valid_utf8(s), reference_valid_utf8(s)) << a << " " << b << " " << int{c} << " " << int{d};
        }
      }
    }
  }
}

// The vectorised check works on blocks and carries state from one to the
// next: each boundary sequence, and every truncation of it, at every offset
// across several blocks, after ASCII and after multi-byte text, at the end of
// the input and followed by more text; then random text in many scripts,
// intact and with one byte changed, dropped or cut off.
TEST(Encoding, ValidUtf8AgreesWithTheSequenceValidatorAcrossBlocks) {
  // The smallest and largest sequence of each length, overlong forms, surrogate edges, values past
  // U+10FFFF, stray bytes, two valid CJK characters, and é followed by a stray continuation byte.
  const std::string SEQUENCES[] = {"\xC2\x80",
                                   "\xDF\xBF",
                                   "\xC0\x80",
                                   "\xC1\xBF",
                                   "\xE0\xA0\x80",
                                   "\xE0\x9F\xBF",
                                   "\xE2\x82\xAC",
                                   "\xED\x9F\xBF",
                                   "\xED\xA0\x80",
                                   "\xED\xBF\xBF",
                                   "\xEF\xBF\xBF",
                                   "\xF0\x90\x80\x80",
                                   "\xF0\x8F\xBF\xBF",
                                   "\xF4\x8F\xBF\xBF",
                                   "\xF4\x90\x80\x80",
                                   "\xF5\x80\x80\x80",
                                   "\xF8\x88\x80\x80",
                                   "\xFF",
                                   "\x80",
                                   "\xBF\xBF",
                                   "\xE6\x9D\xB1\xE4\xBA\xAC",
                                   "\xC3\xA9\x80"};
  // Fills of one, two, three and four bytes shift where the sequence lands relative to block
  // edges.
  const std::string FILLS[] = {"a", "\xD0\xB6", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80"};
  for (const std::string& fill : FILLS) {
    for (const std::string& seq : SEQUENCES) {
      for (std::size_t cut = 1; cut <= seq.size(); ++cut) {
        const std::string_view part = std::string_view(seq).substr(0, cut);
        for (std::size_t offset = 0; offset < 140; ++offset) {
          std::string s;
          while (s.size() < offset) s += fill;
          s.append(part);
          ASSERT_EQ(is_valid_utf8(s), reference_valid_utf8(s)) << ::testing::PrintToString(s);
          // The same input again with text after it, so a cut sequence is followed by ASCII
          // instead of the end of the input.
          s += "tail";
          s += fill;
          ASSERT_EQ(is_valid_utf8(s), reference_valid_utf8(s)) << ::testing::PrintToString(s);
        }
      }
    }
  }
  // Code-point ranges for every UTF-8 length; 0x800–0xD7FF and 0xE000–0xFFFF step around the
  // surrogates, so every generated string is valid.
  const char32_t RANGES[][2] = {{0x20, 0x7E},       {0x80, 0x7FF},       {0x400, 0x4FF},   {0x370, 0x3FF},
                                {0x600, 0x6FF},     {0x800, 0xD7FF},     {0x4E00, 0x9FFF}, {0xE000, 0xFFFF},
                                {0x10000, 0x1FFFF}, {0x100000, 0x10FFFF}};
  std::mt19937 rng(11);
  for (int round = 0; round < 30000; ++round) {
    std::string s;
    const std::size_t chars = rng() % 160;
    for (std::size_t i = 0; i < chars; ++i) {
      const auto& range = RANGES[rng() % std::size(RANGES)];
      const char32_t cp = range[0] + rng() % (range[1] - range[0] + 1);
      // UTF-8 encoding by hand; for example, U+20AC becomes E2 82 AC.
      if (cp < 0x80) {
        s += static_cast<char>(cp);
      } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    ASSERT_TRUE(reference_valid_utf8(s));
    ASSERT_TRUE(is_valid_utf8(s)) << ::testing::PrintToString(s);
    // An empty string has no byte to damage, and rng() % 0 would divide by zero.
    if (s.empty()) continue;
    const std::size_t at = rng() % s.size();
    // The round number picks the damage: replace one byte with a random one, drop that byte, or
    // cut the string there.
    switch (round % 3) {
      case 0:
        s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.erase(at, 1);
        break;
      default:
        s.resize(at);
        break;
    }
    ASSERT_EQ(is_valid_utf8(s), reference_valid_utf8(s)) << ::testing::PrintToString(s);
  }
}

TEST(Encoding, Utf8DecoderReplacesMaximalSubparts) {
  // Truncated sequence, surrogate, overlong form, lone continuation byte.
  std::string out;
  // Each ill-formed run is replaced per maximal subpart. The truncated F0 9F 98 gives one U+FFFD;
  // the surrogate ED A0 80 gives three, since ED cannot take A0. The overlong C0 AF gives two, and
  // the stray 80 gives one.
  append_utf8_lossy(out, "\xF0\x9F\x98 \xED\xA0\x80 \xC0\xAF \x80 ok \xF0\x9F\x98\x80");
  EXPECT_EQ(out, "\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD \uFFFD ok \U0001F600");
}

TEST(Encoding, MimeCharsetParameter) {
  // Parameter names match without regard to case, and a quoted value is unquoted with its
  // backslash escape removed.
  EXPECT_EQ(mime_charset("text/html; Charset=\"UTF\\-8\""), "UTF-8");
  // White space before the ; ends the value.
  EXPECT_EQ(mime_charset("text/html;charset=utf-8 ;x=1"), "utf-8");
  EXPECT_EQ(mime_charset("text/html"), std::nullopt);
  // White space after the slash is accepted; a space inside the subtype, or a missing type, makes
  // the media type invalid, so no charset is returned.
  EXPECT_EQ(mime_charset("text/ html; charset=utf-8"), "utf-8");
  EXPECT_EQ(mime_charset("text/h tml; charset=utf-8"), std::nullopt);
  EXPECT_EQ(mime_charset("/html; charset=utf-8"), std::nullopt);
}

}  // namespace
}  // namespace pellark
