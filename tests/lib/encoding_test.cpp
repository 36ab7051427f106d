#include "lib/encoding.hpp"

#include <gtest/gtest.h>

#include <random>

#include "mini_json.hpp"

namespace pellark {
namespace {

TEST(Encoding, EveryLabelOfTheStandardMapsToItsEncoding) {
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
  EXPECT_GT(labels, 200);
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
  for (const auto& c : cases) {
    EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text) << c.name;
    // The taking form, which hands valid UTF-8 back without copying, decodes alike.
    EXPECT_EQ(decode_body(std::string(c.bytes), c.content_type), c.text) << c.name << " (taken)";
  }
  EXPECT_EQ(decode_body(std::string("\xEF\xBB\xBF\xC3\xA9 ok"), "text/html; charset=utf-8"), "\u00E9 ok");
  EXPECT_EQ(decode_body(std::string("ok \xC3"), "text/html; charset=utf-8"), "ok \uFFFD");
}

// The validity test behind the taking decoder agrees with the lossy decoder on
// what is already well-formed: over random bytes near the sequence boundaries
// (lengths crossing the eight- and sixteen-byte ASCII steps) and every
// two-byte lead.
TEST(Encoding, ValidUtf8IsWhatTheDecoderKeeps) {
  const unsigned char kBytes[] = {'a',  ' ',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly ASCII, as in markup, with the interesting bytes mixed in.
      s += rng() % 3 == 0 ? static_cast<char>(kBytes[rng() % std::size(kBytes)]) : 'x';
    }
    std::string decoded;
    append_utf8_lossy(decoded, s);
    ASSERT_EQ(is_valid_utf8(s), decoded == s) << ::testing::PrintToString(s);
  }
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int next = 0; next < 0x100; ++next) {
      const std::string s = {static_cast<char>(lead), static_cast<char>(next), '\x80', '\x80'};
      std::string decoded;
      append_utf8_lossy(decoded, s);
      ASSERT_EQ(is_valid_utf8(s), decoded == s) << lead << " " << next;
    }
  }
}

TEST(Encoding, Utf8DecoderReplacesMaximalSubparts) {
  // Truncated sequence, surrogate, overlong form, lone continuation byte.
  std::string out;
  append_utf8_lossy(out, "\xF0\x9F\x98 \xED\xA0\x80 \xC0\xAF \x80 ok \xF0\x9F\x98\x80");
  EXPECT_EQ(out, "\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD \uFFFD ok \U0001F600");
}

TEST(Encoding, MimeCharsetParameter) {
  EXPECT_EQ(mime_charset("text/html; Charset=\"UTF\\-8\""), "UTF-8");
  EXPECT_EQ(mime_charset("text/html;charset=utf-8 ;x=1"), "utf-8");
  EXPECT_EQ(mime_charset("text/html"), std::nullopt);
  EXPECT_EQ(mime_charset("text/ html; charset=utf-8"), "utf-8");
  EXPECT_EQ(mime_charset("text/h tml; charset=utf-8"), std::nullopt);
  EXPECT_EQ(mime_charset("/html; charset=utf-8"), std::nullopt);
}

}  // namespace
}  // namespace pellark
