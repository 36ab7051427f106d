/*
 * Tests the program's JSON layer: the writer's number, string and container output, the parser's
 * numbers, duplicate names, error positions and nesting limit, and the two object checkers built
 * beside it. parse_json serves as the reference throughout. json_object_members and
 * JsonObjectStream must give its exact error string for every fault text, and for valid objects
 * they must give byte slices that substr back to each value's text. stream_in_pieces drives a
 * JsonObjectStream through its room, take and finish cycle with random piece sizes. A random-tree
 * round trip checks that writer and parser agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "lib/json.hpp"
#include "lib/json_source.hpp"
#include "lib/text.hpp"

namespace pellark {
namespace {

// write_json_f64 appends to a string, so this wrapper starts from an empty one and returns it for
// comparison.
std::string f64(double x) {
  std::string out;
  write_json_f64(out, x);
  return out;
}

std::string f32(float x) {
  std::string out;
  write_json_f32(out, x);
  return out;
}

// Integral values keep a trailing ".0" so they read back as floats.
TEST(JsonWriter, FloatsInShortestForm) {
  const double inf = std::numeric_limits<double>::infinity();
  // The cases pin where plain decimal gives way to exponent form. 1e15 and 9999999999999998.0 stay
  // plain while 1e16 and 1e20 switch, and 1e-6 takes an exponent while 1e-5 and 1.5e-5 stay plain.
  // Non-finite values have no JSON form and become null.
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {123.0, "123.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e21, "1e21"},
      {1e20, "1e20"},
      {1e-7, "1e-7"},
      {1e-6, "1e-6"},
      {1.5e-5, "0.000015"},
      {1e-5, "0.00001"},
      {9.999999999999998e15, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {0.30000000000000004, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-2.5e-9, "-2.5e-9"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
      {double(0.1f), "0.10000000149011612"},
  };
  // The expected text is streamed on failure so the failing case is named in the report.
  for (auto [x, want] : cases) EXPECT_EQ(f64(x), want) << want;
  // f32 writes the shortest text that reads back as the same float, so 0.1f gives "0.1", while the
  // same value widened to double above needs seventeen digits.
  EXPECT_EQ(f32(0.1f), "0.1");
  EXPECT_EQ(f32(1e16f), "1e16");
  EXPECT_EQ(f32(3.4028235e38f), "3.4028235e38");
  EXPECT_EQ(f32(1e-7f), "1e-7");
  // 16777217 has no exact float form and rounds to 16777216 (2^24) before the call, so the written
  // text shows the stored value.
  EXPECT_EQ(f32(16777217.0f), "16777216.0");
  EXPECT_EQ(f32(std::numeric_limits<float>::quiet_NaN()), "null");
}

TEST(JsonWriter, IntegersStringsAndContainers) {
  // 2^100 and the all-ones u128 exceed every 64-bit type, so these check that the 128-bit path
  // writes all of its digits.
  u128 big = u128{1} << 100;
  EXPECT_EQ(to_json_text(JsonValue(big)), "1267650600228229401496703205376");
  EXPECT_EQ(to_json_text(JsonValue(~u128{0})), "340282366920938463463374607431768211455");
  EXPECT_EQ(to_json_text(JsonValue(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(to_json_text(JsonValue(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  // Only the quote, the backslash and control characters are escaped.
  std::string raw = std::string("q\"b\\t\tn\nr\rb\bf\fz") + '\0' + "\x1f\x7f/é\u2028";
  EXPECT_EQ(to_json_text(JsonValue(raw)), "\"q\\\"b\\\\t\\tn\\nr\\rb\\bf\\fz\\u0000\\u001f\x7f/é\u2028\"");
  // Members are written sorted by the bytes of their names, not in insertion order, so "B"
  // precedes "a" and "b", and the nested "y" precedes "z".
  JsonValue object = JsonValue::object();
  object.set("b", JsonValue::Array{1, nullptr, true, "x"});
  object.set("a", JsonValue::Object{{"z", 1.5}, {"y", JsonValue::object()}});
  object.set("B", -3);
  EXPECT_EQ(to_json_text(object), R"({"B":-3,"a":{"y":{},"z":1.5},"b":[1,null,true,"x"]})");
}

// In each case below, every byte of an invalid or broken sequence becomes its own U+FFFD. The
// overlong pair gives two, the encoded surrogate three and the sequence above U+10FFFF four, while
// valid text, including an existing U+FFFD, is copied unchanged.
TEST(JsonWriter, TextThatIsNotUtf8BecomesReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"Command \xff\xfe not found", "Command " + R + R + " not found"},
      {"cut \xe2\x82", "cut " + R + R},                // truncated sequence
      {"over\xc0\xaflong", "over" + R + R + "long"},   // overlong "/"
      {"sur\xed\xa0\x80", "sur" + R + R + R},          // UTF-16 surrogate
      {"big\xf4\x90\x80\x80", "big" + R + R + R + R},  // above U+10FFFF
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + R, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + R},
  };
  for (const Case& c : cases) {
    std::string out;
    write_json_string(out, c.text);
    EXPECT_EQ(out, "\"" + c.expected + "\"") << c.text;
    // Parsing the written string back must give the replaced text, so the writer's output is
    // itself valid JSON.
    EXPECT_EQ(*parse_json(out)->to_string(), c.expected) << c.text;
  }
  // Escapes and replacements side by side.
  std::string out;
  write_json_string(out, "a\"\x01\xff\n");
  EXPECT_EQ(out, "\"a\\\"\\u0001" + R + "\\n\"");
}

// Long texts are scanned many bytes at a time: every byte that is escaped or
// not ASCII is still found wherever it stands in such a text.
TEST(JsonWriter, FindsEveryEscapeAtEveryOffsetOfALongText) {
  struct Special {
    std::string raw, written;
  } specials[] = {{"\"", "\\\""},
                  {"\\", "\\\\"},
                  {"\n", "\\n"},
                  {std::string(1, '\0'), "\\u0000"},
                  {"\x1f", "\\u001f"},
                  {"\xc3\xa9", "\xc3\xa9"},
                  {"\xe2\x82\xac", "\xe2\x82\xac"},
                  {"\xff", "\xEF\xBF\xBD"},
                  {"\xe2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"}};
  for (const Special& special : specials) {
    // Sliding each special byte run from offset 0 to 40 inside 40 filler bytes puts it at the
    // start, the end and across any block boundary a wide scan could use.
    for (std::size_t at = 0; at <= 40; ++at) {
      const std::string before(at, 'a'), after(40 - at, 'z');
      std::string out;
      write_json_string(out, before + special.raw + after);
      EXPECT_EQ(out, "\"" + before + special.written + after + "\"") << at;
    }
  }
  std::string out;
  write_json_string(out, std::string(33, '~') + "\x7f");  // the last ASCII byte needs no escape
  EXPECT_EQ(out, "\"" + std::string(33, '~') + "\x7f\"");
}

TEST(JsonParser, KeepsNumbersExact) {
  // The array holds u64 max, i64 min, one past u64 max, negative zero, zero, a fraction and an
  // exponent form. Integers keep exact integer types, while -0 must become a float so its sign
  // survives.
  auto v = parse_json(R"([18446744073709551615,-9223372036854775808,18446744073709551616,-0,0,1.5,1E+2])");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& a = v->array_items();
  EXPECT_EQ(a[0].to_u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(a[1].to_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(a[2].is_float());  // beyond 64 bits: a float, as command arguments arrive
  EXPECT_TRUE(a[3].is_float());
  EXPECT_TRUE(std::signbit(*a[3].to_double()));
  EXPECT_EQ(a[4].to_u64(), 0u);
  EXPECT_EQ(a[5].to_double(), 1.5);
  EXPECT_EQ(a[6].to_double(), 100.0);
  // 1.5 has no u64 form, so to_u64 gives an empty result rather than a truncated 1.
  EXPECT_FALSE(a[5].to_u64());
}

TEST(JsonParser, LaterNameWinsAndAccessorsWork) {
  // Name "a" appears twice. The object keeps two members, and the later value [2] replaces the
  // first while "a" keeps its place ahead of "b" in the written text.
  auto v = parse_json(R"({"a":1,"b":{"c":"d"},"a":[2]})");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->members().size(), 2u);
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_EQ(to_json_text(*v->find("a")), "[2]");
  EXPECT_EQ(*v->find("b")->find("c")->to_string(), "d");
  EXPECT_EQ(v->find("zz"), nullptr);
  EXPECT_EQ(to_json_text(*v), R"({"a":[2],"b":{"c":"d"}})");
}

TEST(JsonParser, ErrorsCarryLineAndByteColumn) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\n\"é\":tru}", "expected ident at line 2 column 9"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
  };
  for (auto [text, want] : cases) {
    auto v = parse_json(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error(), want) << text;
  }
}

// 127 levels parse, and the error names column 128, the first bracket past the limit. The
// million-bracket text must fail there rather than recurse a million deep.
TEST(JsonParser, RefusesDeepNestingWithoutOverflowingTheStack) {
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  std::string deep(1000000, '[');
  auto v = parse_json(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
}

// A text is checked as parse_json checks it, to the byte of every error,
// wherever the fault lies (a member's value, deep inside one, between
// members, after the object), and an object's members are its values'
// exact slices, in document order, a repeated name listed each time.
TEST(JsonObjectMembers, CheckTheTextAsParseJsonDoesAndSliceTheValues) {
  // Counting the object as one level, 126 arrays inside reach the same 127 levels as the plain
  // test above, so one more array must fail.
  std::string deepest = "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}";
  std::string too_deep = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
  ASSERT_TRUE(parse_json(deepest).ok());
  EXPECT_TRUE(json_object_members(deepest).ok());
  // The last before too_deep: faults after a long plain run of a string, and
  // a number out of range without an exponent.
  const std::string faults[] = {"",
                                " ",
                                "{",
                                "{\"a\"",
                                "{\"a\":",
                                "{\"a\":1,}",
                                "{\"a\":1 \"b\":2}",
                                "{a:1}",
                                "{\"a\":tru}",
                                "{\"a\":1} x",
                                "{\"a\":1}}",
                                "{\"a\":\"\\ud800x\"}",
                                "{\"a\":[\"\\udc00\"]}",
                                "{\"\\udc00\":1}",
                                "{\"a\":1e400}",
                                "{\"a\":{\"b\":[1,2}}",
                                "{\"a\":\"x\ny\"}",
                                "{\"a\":\"\\q\"}",
                                "{\"a\":01}",
                                "{\"a\":-}",
                                "{\"a\":1.}",
                                "[1,]",
                                "nul",
                                "\"abc",
                                "[{\"a\":1e999}]",
                                "{\"a\":\"" + std::string(37, 'x') + "\x01\"}",
                                "{\"a\":[\"" + std::string(40, 'x') + "\\udc00\"]}",
                                "{\"a\":\"" + std::string(33, 'x') + "\\ud800" + std::string(20, 'y') + "\"}",
                                "{\"a\":\"" + std::string(50, 'x'),
                                "{\"a\":-" + std::string(400, '9') + "}",
                                too_deep};
  // Only the error string is compared, so json_object_members must report the same message, line
  // and column as the full parser, for non-objects and the empty text too.
  for (const std::string& text : faults) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed.ok()) << text;
    auto members = json_object_members(text);
    ASSERT_FALSE(members.ok()) << text;
    EXPECT_EQ(members.error(), parsed.error()) << text;
  }

  // Long strings with escapes past their first sixteen bytes, bytes of any
  // value above the control characters, long numbers within range.
  const std::string long_string = "\"" + std::string(20, 'x') + "\\\"" + std::string(17, 'y') +
                                  "\\ud83d\\ude00\xC3\xA9\x7F" + std::string(31, 'z') + "\"";
  // 299 nines exceed a double's exact digits, but ".5e-3" keeps the value in range. tiny, about
  // 1e-401, lies below the smallest double yet must be accepted, unlike 1e400.
  const std::string long_number = std::string(299, '9') + ".5e-3";
  const std::string tiny = "0." + std::string(400, '0') + "1";
  for (const std::string& value : {long_string, long_number, tiny}) {
    const std::string object = "{\"v\":" + value + "}";
    ASSERT_TRUE(parse_json(object).ok()) << object;
    auto member = json_object_members(object);
    ASSERT_TRUE(member.ok()) << member.error();
    ASSERT_EQ(member->size(), 1u);
    // offset and size index into the checked text, so substr must return the value's exact bytes
    // with no white space around them.
    EXPECT_EQ(object.substr((*member)[0].offset, (*member)[0].size), value);
  }

  // White space around colons and commas and the line feed fall outside the slices. The repeated
  // "a" is listed twice here, where parse_json keeps only the later value.
  const std::string text = " {\"a\" : [1, {\"b\":2}] ,\n\"c\":\"x\\\"y\",\"a\": null, \"d\":{}} ";
  auto members = json_object_members(text);
  ASSERT_TRUE(members.ok()) << members.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : *members) got.emplace_back(m.name, text.substr(m.offset, m.size));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"a", "[1, {\"b\":2}]"}, {"c", "\"x\\\"y\""}, {"a", "null"}, {"d", "{}"}};
  EXPECT_EQ(got, want);
  // Valid JSON that is not an object has no members.
  for (const char* other : {"[1,{\"a\":2}]", " 7 ", "null", "\"{}\""}) {
    auto none = json_object_members(other);
    ASSERT_TRUE(none.ok()) << other;
    EXPECT_TRUE(none->empty()) << other;
  }
}

// A text read in pieces through JsonObjectStream: whether it was blank,
// and what was kept or the error.
struct Streamed {
  // blank records whether the stream judged the whole text to be white space alone.
  bool blank = false;
  // kept starts as an empty Error and is replaced by finish's result.
  Result<JsonKeptMembers> kept = Error{""};
  // touched is the stream's own count, read before finish; HoldsAWindowOfWhatIsNotKept puts a
  // bound on it.
  std::size_t touched = 0;
};

// Moves text into the stream through the stream's own buffer. room() lends writable space, the
// copied bytes are committed with take(), and taken() tells how far the text has gone in. Piece
// sizes are drawn from 1 to 2*window+3 so that cuts fall both inside and across windows, and each
// piece is clipped to the room offered.
Streamed stream_in_pieces(std::string_view text, std::size_t window, std::mt19937& rng,
                          const JsonObjectStream::KeepName& keep) {
  // The stream is told the total length up front, and the test expects room() to be empty once
  // that many bytes are taken.
  JsonObjectStream stream(text.size(), keep, window);
  std::uniform_int_distribution<std::size_t> piece(1, 2 * window + 3);
  while (stream.taken() < text.size()) {
    const std::span<char> room = stream.room();
    EXPECT_FALSE(room.empty());
    // An empty room before the end would loop forever, so after recording the failure the loop
    // stops.
    if (room.empty()) break;
    const std::size_t count = std::min(room.size(), piece(rng));
    std::memcpy(room.data(), text.data() + stream.taken(), count);
    stream.take(count);
  }
  EXPECT_TRUE(stream.room().empty());
  Streamed out;
  // blank and touched are read before finish, which is the last call made on the stream.
  out.blank = stream.blank();
  out.touched = stream.touched();
  out.kept = stream.finish();
  return out;
}

// Wherever the text is cut and whatever the window, the stream gives
// parse_json's error (line and column over the whole text, faults past
// many windows and line feeds included) or the slices json_object_members
// gives of the members asked for; white space alone is told apart as
// is_blank tells it.
TEST(JsonObjectStream, ChecksATextInPiecesAsParseJsonDoesAndKeepsTheMembersAskedFor) {
  // The long string spans many small windows and holds an escape and a surrogate pair well past
  // its start.
  const std::string long_string = "\"" + std::string(300, 'x') + "\\n" + std::string(100, 'y') + "\\ud83d\\ude00\"";
  // The texts cover kept and dropped members, repeated and escaped names, and non-object values.
  // They also cover faults placed after many windows and line feeds, over-deep nesting, and white
  // space runs that is_blank must judge, including non-ASCII spaces and broken sequences.
  const std::vector<std::string> texts = {
      "{\"a\":1,\"keep\":[1,{\"b\":\"c\"}],\"c\":\"x\",\"keep\":  \"later\" }",
      " {\n \"keep\" : " + long_string + ",\n \"drop\": " + long_string +
          ", \"keep2\": -12.5e3, \"k\\u0065ep\": {\"keep\":2}, \"n\":123456789012345678901234567890}\n ",
      "[1,2,{\"keep\":3}]",
      "7",
      "-0.5e-3 ",
      "\"s\"",
      "{}",
      " {\"keep\":true}\t",
      "{\"keep\":" + std::string(126, '[') + std::string(126, ']') + "}",
      "{\n\"keep\": [1,\n2,\n3],\n\"drop\": tru\n}",
      "{\"drop\":" + long_string + ",\n\n  \"keep\":1,}",
      "{\"keep\":\"" + std::string(500, 'x') + "\\q\"}",
      "{\"keep\":1}\n\n x",
      "{\"keep\":1",
      "{\"keep\":123",
      "{\"keep\":\"abc",
      "{\"keep\":nul",
      "{\"keep\":1} }",
      "{\"keep\" 1}",
      "[1,\n]",
      "{\"keep\":[1,2,]}",
      "{\"keep\":\"\\ud800\\u0041\"}",
      "{\"keep\":[0.5e400]}",
      "{\"keep\":-" + std::string(400, '9') + "}",
      "{\"keep\":" + std::string(127, '[') + std::string(127, ']') + "}",
      "\v{}",
      "",
      " \t\r\n",
      "\v",
      "\xC2\xA0",
      "\xE3\x80\x80\n \xC2\x85",
      "\xE3\x80",
      "\xC2\xA0x",
      "\xC0\xA0",
  };
  // The prefix test keeps "keep2" as well as "keep", and the escaped name is judged by the name
  // json_object_members reports. A "keep" nested inside another value is not a member of the top
  // object.
  const auto keep = [](std::string_view name) { return name.starts_with("keep"); };
  std::mt19937 rng(7);
  for (const std::string& text : texts) {
    const auto parsed = parse_json(text);
    const auto members = json_object_members(text);
    std::vector<std::pair<std::string, std::string>> want;
    // Expected slices exist only for texts that json_object_members accepts; for faults only the
    // error strings are compared.
    if (members.ok())
      for (const auto& m : *members)
        if (keep(m.name)) want.emplace_back(m.name, text.substr(m.offset, m.size));
    for (std::size_t window :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}, JsonObjectStream::WINDOW}) {
      // Four runs per window draw fresh random cuts from the one generator, so each text is split
      // many different ways.
      for (int split = 0; split < 4; ++split) {
        Streamed got = stream_in_pieces(text, window, rng, keep);
        const std::string where = "window " + std::to_string(window) + ": " + text.substr(0, 80);
        // blank is checked against is_blank for every text, failing ones included.
        EXPECT_EQ(got.blank, is_blank(text)) << where;
        // Success must match parse_json exactly; on a mismatch the stream's error, if any, is
        // printed.
        ASSERT_EQ(got.kept.ok(), parsed.ok()) << where << "\n" << (got.kept.ok() ? "" : got.kept.error());
        if (!parsed.ok()) {
          EXPECT_EQ(got.kept.error(), parsed.error()) << where;
          continue;
        }
        std::vector<std::pair<std::string, std::string>> kept;
        for (const auto& m : got.kept->members) kept.emplace_back(m.name, got.kept->text.substr(m.offset, m.size));
        EXPECT_EQ(kept, want) << where;
      }
    }
  }
}

// A long text whose members are not kept is held a window at a time; a kept
// member is held whole, and so is a single value longer than the window
// while it is checked.
TEST(JsonObjectStream, HoldsAWindowOfWhatIsNotKept) {
  // 20000 members of about 120 bytes each make a text of over two million bytes. Yet touched must
  // stay under three windows plus the 1000-byte kept string and a margin.
  std::string text = "{";
  for (int i = 0; i < 20000; ++i) text += "\"m" + std::to_string(i) + "\":[\"" + std::string(100, 'x') + "\",1,{}],";
  text += "\"keep\":\"" + std::string(1000, 'k') + "\"}";
  std::mt19937 rng(3);
  const auto keep = [](std::string_view name) { return name == "keep"; };
  Streamed got = stream_in_pieces(text, 4096, rng, keep);
  ASSERT_TRUE(got.kept.ok()) << got.kept.error();
  EXPECT_LT(got.touched, 3 * 4096u + 1100) << text.size();
  ASSERT_EQ(got.kept->members.size(), 1u);
  // The kept text is the value's slice alone, without its name or the surrounding object.
  EXPECT_EQ(got.kept->text, "\"" + std::string(1000, 'k') + "\"");

  // One string of many windows is checked once more each time what has come
  // doubles, not once per piece: 8 MB through 4 KiB pieces.
  const std::string one_long = "{\"drop\":\"" + std::string(8 << 20, 'd') + "\",\"keep\":1}";
  // got is reused. Only the kept result is asserted, so any cost of rechecking the 8 MiB value
  // shows as run time.
  got = stream_in_pieces(one_long, 4096, rng, keep);
  ASSERT_TRUE(got.kept.ok()) << got.kept.error();
  EXPECT_EQ(got.kept->text, "1");
}

// Random trees: text written and parsed back gives the same tree.
JsonValue random_value(std::mt19937_64& rng, int depth) {
  // Past depth 3 only scalars and strings are drawn (0 to 5), so no container is made below depth
  // 3 and every tree ends by depth 4.
  std::uniform_int_distribution<int> pick(0, depth > 3 ? 5 : 7);
  switch (pick(rng)) {
    case 0:
      return nullptr;
    case 1:
      return bool(rng() & 1);
    case 2:
      return static_cast<unsigned long long>(rng());
    case 3:
      // Setting the top bit makes the value negative as long long, so the signed path is always
      // taken here.
      return static_cast<long long>(rng() | (1ull << 63));
    case 4: {
      double d;
      // Random bits cover any double, including subnormals and negative zero. NaN and the
      // infinities, which the writer turns into null, are replaced by 0.5 so the round trip can
      // compare equal.
      std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
      return std::isfinite(d) ? d : 0.5;
    }
    case 5: {
      std::string s;
      // Bytes 0 to 127 include control characters, the quote and the backslash, so escapes mix
      // with the appended multibyte text while the string stays valid UTF-8.
      for (int i = rng() % 8; i > 0; --i) s.push_back(static_cast<char>(rng() % 128));
      s += "é😀";
      return s;
    }
    case 6: {
      JsonValue a = JsonValue::array();
      for (int i = rng() % 4; i > 0; --i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      JsonValue o = JsonValue::object();
      // Names come from "0" to "9", so set often overwrites a name already present.
      for (int i = rng() % 4; i > 0; --i) o.set(std::to_string(rng() % 10), random_value(rng, depth + 1));
      return o;
    }
  }
}

TEST(JsonParser, ReadsBackWhatTheWriterWrote) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    JsonValue v = random_value(rng, 0);
    std::string text = to_json_text(v);
    auto back = parse_json(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    // Both the trees and the rewritten text must match, so the writer's output is stable across a
    // round trip.
    EXPECT_EQ(*back, v) << text;
    EXPECT_EQ(to_json_text(*back), text);
  }
}

}  // namespace
}  // namespace pellark
