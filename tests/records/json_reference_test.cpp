// Runs the shared reference table of record reads and writes against small
// records of every value kind, in both reading modes (text and parsed value).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "records/record.hpp"
#include "records/record_define.hpp"

namespace pellark {

// Audit is the nested record that Row holds as its audit field, and all of its fields are
// kDefault.
#define REF_AUDIT_FIELDS(F)            \
  F(List<Text>, brokenLinks, kDefault) \
  F(List<Text>, missingAlt, kDefault)  \
  F(Text, note, kDefault)
// Each declaration is paired further down with a PELLARK_RECORD_DEFINE over the same field list.
PELLARK_RECORD(Audit, ref_audit, REF_AUDIT_FIELDS)

#define REF_ROW_FIELDS(F)               \
  F(Text, url, kRequired)               \
  F(U16, status, kRequired)             \
  F(Text, h2, kDefault)                 \
  F(U64, inlinks, kDefault)             \
  F(Usize, depth, kDefault)             \
  F(I64, id, kDefault)                  \
  F(U128, responseTimeMs, kDefault)     \
  F(F64, carbon, kDefault)              \
  F(F32, ratio, kDefault)               \
  F(Flag, ok, kDefault)                 \
  F(List<Text>, tags, kDefault)         \
  F(Map<List<Text>>, issues, kDefault)  \
  F(Rec<Audit>, audit, kDefault)        \
  F(Optional<Text>, optText, kOptional) \
  F(Text, last, kRequired)
PELLARK_RECORD(Row, ref_row, REF_ROW_FIELDS)

#define REF_ALL_DEFAULT_FIELDS(F) \
  F(Text, name, kDefault)         \
  F(List<U32>, list, kDefault)
PELLARK_RECORD(AllDefault, ref_all_default, REF_ALL_DEFAULT_FIELDS)

#define REF_OPT_FIELDS(F)              \
  F(Optional<Text>, optStr, kOptional) \
  F(Optional<U32>, optNum, kOptional)  \
  F(Optional<List<Text>>, optList, kOptional)
PELLARK_RECORD(Opt, ref_opt, REF_OPT_FIELDS)

PELLARK_RECORD_DEFINE(Audit, ref_audit, REF_AUDIT_FIELDS)
PELLARK_RECORD_DEFINE(Row, ref_row, REF_ROW_FIELDS)
PELLARK_RECORD_DEFINE(AllDefault, ref_all_default, REF_ALL_DEFAULT_FIELDS)
PELLARK_RECORD_DEFINE(Opt, ref_opt, REF_OPT_FIELDS)

namespace {

// One table row: its row number in the file for messages, the record name, the mode, the input and
// the expected result.
struct ReferenceCase {
  int line;
  std::string record, mode, input, expected;
};

// Reads the tab-separated table, skipping the header and blank rows; a missing file yields no
// cases, which the size check in the read test catches.
std::vector<ReferenceCase> load_cases() {
  std::ifstream in(std::string(PELLARK_TEST_DATA_DIR) + "/json-reader-reference.tsv");
  std::vector<ReferenceCase> cases;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (n == 1 || line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Pads short rows with empty strings, since getline drops a trailing empty column, and drops
    // any extra columns.
    cols.resize(4);
    cases.push_back({n, cols[0], cols[1], cols[2], cols[3]});
  }
  return cases;
}

// Mode "text" reads the record straight from text; any other mode first parses a JSON value and
// reads from that, returning a parse error as is. Success comes back as "OK " followed by the
// record written again, and failure as the error message, so one string compares both outcomes.
template <typename T>
std::string run(const std::string& mode, const std::string& text) {
  Result<T> r = Error{""};
  if (mode == "text") {
    r = from_json<T>(text);
  } else {
    auto value = parse_json(text);
    if (!value.ok()) return value.error();
    r = from_json<T>(*value);
  }
  return r.ok() ? "OK " + to_json(*r) : r.error();
}

// Where our rules part from the reference reader on purpose.
const std::map<std::string, std::string>& overrides() {
  // Keyed by mode, a bar and the record text; a matching value replaces the table's expected
  // result.
  static const std::map<std::string, std::string> table = {
      // A 128-bit field refuses a wrong kind like every other field does.
      {R"(text|{"url":"u","status":200,"last":"L","responseTimeMs":null})",
       "invalid type: null, expected u128 at line 1 column 56"},
      {R"(text|{"url":"u","status":200,"last":"L","responseTimeMs":"5"})",
       "invalid type: string \"5\", expected u128 at line 1 column 55"},
      {R"(text|{"url":"u","status":200,"last":"L","responseTimeMs":-1})",
       "invalid value: integer `-1`, expected u128 at line 1 column 54"},
      {R"(text|{"url":"u","status":200,"last":"L","responseTimeMs":1.5})",
       "invalid type: floating point `1.5`, expected u128 at line 1 column 55"},
      {R"(text|{"url":"u","status":200,"last":"L","responseTimeMs":340282366920938463463374607431768211456})",
       "invalid type: floating point `340282366920938500000000000000000000000`, expected u128 at "
       "line 1 column 91"},
  };
  return table;
}

// Floats are read correctly rounded; the reference is one unit off on these.
const char* const ROUNDED[] = {
    "0.42522307041984508", "0.23129246788452618", "2.948537404e-19", "7.3e-27", "2e-26", "9.6006e54"};

// from_chars rounds to the nearest double, and write_json_f64 then writes it the same way the
// writer under test does.
std::string correctly_rounded(std::string_view digits) {
  double d = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), d);
  std::string out;
  write_json_f64(out, d);
  return out;
}

TEST(JsonReference, EveryReadMatchesTheTable) {
  auto cases = load_cases();
  ASSERT_GT(cases.size(), 400u);
  int checked = 0;
  for (const auto& c : cases) {
    if (c.mode == "serialize") continue;
    // The input column holds the record text as a JSON string literal; it is parsed, and its
    // string value is the text to read.
    auto literal = parse_json(c.input);
    ASSERT_TRUE(literal.ok()) << c.line;
    const std::string text = literal->string();
    std::string expected = c.expected;
    if (auto it = overrides().find(c.mode + "|" + text); it != overrides().end()) expected = it->second;
    for (std::string input : ROUNDED) {
      // Only texts whose last field is carbon with one of these digit strings are patched. The
      // expected carbon number, which starts after the nine characters of "carbon": and runs to
      // the next comma, is swapped for the correctly rounded form, and EXPECT_NE flags an entry
      // the table no longer gets wrong.
      if (text.find("\"carbon\":" + input + "}") == std::string::npos) continue;
      std::size_t at = expected.find("\"carbon\":") + 9;
      std::string ours = correctly_rounded(input);
      std::size_t end = expected.find(',', at);
      EXPECT_NE(expected.substr(at, end - at), ours);
      expected.replace(at, end - at, ours);
    }
    std::string got;
    // An unknown record name leaves got empty, so the case fails unless its expected text is empty
    // too.
    if (c.record == "Row") got = run<Row>(c.mode, text);
    if (c.record == "AllDefault") got = run<AllDefault>(c.mode, text);
    if (c.record == "Opt") got = run<Opt>(c.mode, text);
    EXPECT_EQ(got, expected) << "line " << c.line << " " << c.mode << ": " << text.substr(0, 200);
    ++checked;
  }
  EXPECT_GT(checked, 380);
}

TEST(JsonReference, WritesMatchTheTable) {
  std::map<std::string, std::string> want;
  for (const auto& c : load_cases())
    if (c.mode == "serialize") want[c.record + "|" + c.input] = c.expected;

  Row defaults;
  EXPECT_EQ(to_json(defaults), want.at(R"x(Row|"all fields default (url \"\", status 0, optText None)")x"));

  Row full;
  full.url = "\x01";
  full.h2 = "/";
  full.tags = {"é", "\"", "\\", "\t", "\n\r\b\f\x1f\x7f\u2028"};
  full.issues = {{"k\"", {"v"}}};
  full.audit.note = std::string(1, '\0');
  full.optText = "😀";
  full.last = "<&>'";
  full.carbon = 0.1;
  full.ratio = 0.1f;
  full.responseTimeMs = u128{1} << 100;
  full.id = std::numeric_limits<std::int64_t>::min();
  full.inlinks = std::numeric_limits<std::uint64_t>::max();
  // This row is found by prefix, through rfind at position 0, because only the start of its
  // description is fixed here.
  auto full_key =
      std::find_if(want.begin(), want.end(), [](auto& kv) { return kv.first.rfind("Row|\"url \\\\u0001", 0) == 0; });
  ASSERT_NE(full_key, want.end());
  EXPECT_EQ(to_json(full), full_key->second);

  Row odd;
  // NaN and infinity have no JSON number form, so the table holds what the writer emits for them
  // instead.
  odd.carbon = std::nan("");
  odd.ratio = std::numeric_limits<float>::infinity();
  EXPECT_EQ(to_json(odd), want.at(R"x(Row|"carbon NaN, ratio f32 +inf")x"));
  EXPECT_EQ(to_json(Opt{}), want.at(R"x(Opt|"all None")x"));
  // to_json_as writes a bare value through a field type, here a 128-bit unsigned value with every
  // bit set.
  EXPECT_EQ(to_json_as<json_field::U128>(~u128{0}), want.at(R"x(u128|"u128 max")x"));
}

}  // namespace
}  // namespace pellark
