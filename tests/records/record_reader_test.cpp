// Readers of every record that is read, from stored text and from parsed
// command-argument values: required keys, defaults, null refusal, type
// names, the array form's length rules, repeated keys.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "records/crawl_jobs.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "records/service_replies.hpp"

namespace pellark {
namespace {

// Runs one reader on one input and folds the outcome into a single string: "OK " followed by the
// record written back out by to_json, or the bare error text. With from_value false the reader
// sees the raw text; with it true the text is first parsed into an untyped value and the typed
// reader works from that value instead.
template <typename T>
std::string read_as(std::string_view text, bool from_value) {
  // Starts as an error only so that both branches can assign over it; this empty message is never
  // returned.
  Result<T> r = Error{""};
  if (from_value) {
    // The untyped parse runs first on the value path, so any text it refuses never reaches the
    // typed reader.
    auto value = parse_json(text);
    // A parse failure is returned as is, position included, before any typed reading; that is why
    // the trailing-characters case expects the same positioned message from both paths.
    if (!value.ok()) return value.error();
    r = from_json<T>(*value);
  } else {
    r = from_json<T>(text);
  }
  // Writing a success back out lets a case check filled defaults and key order, e.g. "{}" read as
  // CrawlOptions comes back starting {"userAgent":null,.
  return r.ok() ? "OK " + to_json(*r) : r.error();
}

using Reader = std::function<std::string(std::string_view, bool)>;

// Maps the record names used in the case table to readers. CrawlOptions is read as an optional, so
// the text null reads to an empty value and writes back as null, and RequirementResults is read as
// a list of records.
const std::map<std::string, Reader>& readers() {
  // Built once, on the first call, and shared by every case.
  static const std::map<std::string, Reader> table = {
      {"CrawlRow", read_as<CrawlRow>},
      {"CrawlOptions", read_as<std::optional<CrawlOptions>>},
      {"AuthProfileInput", read_as<AuthProfileInput>},
      {"LocalMonitorInput", read_as<LocalMonitorInput>},
      {"RequirementFindingInput", read_as<RequirementFindingInput>},
      {"CrawlFacetIssue", read_as<CrawlFacetIssue>},
      {"CrawlFacets", read_as<CrawlFacets>},
      {"CrawlViewFacets", read_as<CrawlViewFacets>},
      {"RequirementResults", read_as<std::vector<RequirementResult>>},
      {"RenderOutput", read_as<RenderOutput>},
      {"PacOutput", read_as<PacOutput>},
      {"BrowserSessionOutput", read_as<BrowserSessionOutput>},
      {"LanguageToolResponse", read_as<LanguageToolResponse>},
      {"Notifications", read_as<Notifications>},
  };
  return table;
}

// The 12 required keys of a row, to build row texts from.
const std::string ROW_KEYS =
    R"("url":"u","status":200,"contentType":"text/html","title":"t","description":"d","h1":"h",)"
    R"("canonical":"c","wordCount":1,"depth":0,"internalLinks":2,"externalLinks":3,"indexability":"Indexable")";
// Only the required keys; h2, inlinks and every later key are left out, so the reader has to fill
// their defaults.
const std::string ROW = "{" + ROW_KEYS + "}";
// Appends extra keys after the twelve required ones, which is why the error columns of those cases
// all land past the required part, around column 200.
std::string row_with(std::string_view extra) { return "{" + ROW_KEYS + "," + std::string(extra) + "}"; }
// Builds a JSON array of n nulls: array_of(3) gives [null,null,null] and array_of(0) gives []. For
// 34 the text is 1 + 4 + 33×5 + 1 = 171 characters long, so the length error is reported at column
// 171, the closing bracket.
std::string array_of(int n) {
  std::string out = "[";
  // Only the first element has no comma before it.
  for (int i = 0; i < n; ++i) out += i ? ",null" : "null";
  return out + "]";
}
// ROW in array form: values in field order up to indexability, the last required field, with ""
// for h2 in position 7 and 0 for inlinks in position 13. Fourteen is the shortest length the row
// reader accepts; the cases refuse 13 and 36.
const std::string ROW_ARRAY_14 = R"(["u",200,"text/html","t","d","h","","c",1,0,2,3,0,"Indexable"])";
const std::string MATCH = R"({"message":"m","rule":{"id":"R"})";

// One reader check: record picks the reader from readers(), and input is read both from text and
// from a parsed value.
struct Case {
  std::string record;
  // Used as is for the text reading and parsed first for the value reading.
  std::string input;
  // "OK", "OK {exact text}", "OK~substring", or the error read from text.
  std::string from_text;
  // The error read from a parsed value, when it is not the text error
  // without its position.
  std::string from_value = "";
};

// Expected outcomes in the table's notation. Read from text, errors carry "at line L column C"
// with C counting from 1; from a parsed value the same error loses its position unless from_value
// says otherwise. Some inputs differ between paths: a repeated "status" is refused from text but
// the parsed value keeps the later 65535; a 20-digit responseTimeMs reads whole from text but
// becomes a floating-point number once parsed; 36 row elements give trailing characters from text
// but a length error from the value.
const std::vector<Case>& cases() {
  // Rules the cases pin down: a missing key is reported for the first one in field order, so the
  // second case names h1 although indexability is missing too; null is refused for a string even
  // where the key may be left out; unknown or differently spelled keys such as "Url" or
  // "user_agent" are ignored; in maps the later of two repeated keys wins; a match takes
  // short_message over shortMessage whichever comes first; and CrawlFacets accepts an array
  // holding only its first field.
  static const std::vector<Case> table = {
      // Rows: required keys in table order, defaults, null refused, ranges.
      {"CrawlRow", "{}", "missing field `url` at line 1 column 2"},
      {"CrawlRow",
       R"({"url":"u","status":1,"contentType":"","title":"","description":"","canonical":"",)"
       R"("wordCount":1,"depth":0,"internalLinks":2,"externalLinks":3})",
       "missing field `h1` at line 1 column 142"},
      {"CrawlRow", R"({"status":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 15"},
      {"CrawlRow", row_with(R"("status":65535)"), "duplicate field `status` at line 1 column 200",
       "OK~\"status\":65535,"},
      {"CrawlRow", R"({"status":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 12"},
      {"CrawlRow", R"({"wordCount":-1})", "invalid value: integer `-1`, expected usize at line 1 column 15"},
      {"CrawlRow", R"({"depth":3.0})", "invalid type: floating point `3`, expected usize at line 1 column 12"},
      {"CrawlRow", row_with(R"("h2":null)"), "invalid type: null, expected a string at line 1 column 201"},
      {"CrawlRow", row_with(R"("cdnProvider":null)"), "invalid type: null, expected a string at line 1 column 210"},
      {"CrawlRow", row_with(R"("carbonEstimateGrams":0)"), "OK~\"carbonEstimateGrams\":0.0,"},
      {"CrawlRow", row_with(R"("audit":[])"), "OK~\"audit\":{\"hreflangIssues\":[],"},
      {"CrawlRow", row_with(R"("audit":{"grammarError":null})"),
       "invalid type: null, expected a string at line 1 column 220"},
      {"CrawlRow", row_with(R"("customExtractions":{"price":5})"),
       "invalid type: integer `5`, expected a string at line 1 column 222"},
      {"CrawlRow", row_with(R"("issues":{"Titles":["a"],"Titles":["b","c"]})"),
       "OK~\"issues\":{\"Titles\":[\"b\",\"c\"]}"},
      {"CrawlRow", row_with(R"("responseTimeMs":36893488147419103232)"), "OK~\"responseTimeMs\":36893488147419103232,",
       "invalid type: floating point `36893488147419103000`, expected u128"},
      {"CrawlRow", row_with(R"("Url":"x","h_2":"y","extra":{"a":[1,{"b":null}]})"), "OK~\"url\":\"u\","},
      {"CrawlRow", R"(["u",200,"text/html","t","d","h","","c",1,0,2,3,0])",
       "invalid length 13, expected struct CrawlRow with 35 elements at line 1 column 50"},
      {"CrawlRow", R"(["u",200,"text/html","t","d","h"])",
       "invalid length 7, expected struct CrawlRow with 35 elements at line 1 column 33"},
      {"CrawlRow", ROW_ARRAY_14, "OK~\"indexability\":\"Indexable\",\"robots\":\"\","},
      {"CrawlRow",
       ROW_ARRAY_14.substr(0, ROW_ARRAY_14.size() - 1) +
           R"(,"","",0,0,"",0.0,"",[],[],"","",0,0,0,"",[],[],{},{},[],{},1])",
       "trailing characters at line 1 column 122", "invalid length 36, expected fewer elements in array"},
      {"CrawlRow", R"("row")", "invalid type: string \"row\", expected struct CrawlRow at line 1 column 5"},

      // Options: every key optional; the array form needs all 35.
      {"CrawlOptions", " null ", "OK null"},
      {"CrawlOptions", "{}", "OK~{\"userAgent\":null,"},
      {"CrawlOptions", R"({"user_agent":"x","UserAgent":"y"})", "OK~{\"userAgent\":null,"},
      {"CrawlOptions", R"({"respectRobots":false,"timeout":0,"customExtractions":[]})",
       "OK~\"timeout\":0,\"respectRobots\":false,"},
      {"CrawlOptions", R"({"timeout":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 14"},
      {"CrawlOptions", R"({"timeout":"20"})", "invalid type: string \"20\", expected u64 at line 1 column 15"},
      {"CrawlOptions", R"({"timeout":-5})", "invalid value: integer `-5`, expected u64 at line 1 column 13"},
      {"CrawlOptions", R"({"maxDepth":-1})", "invalid value: integer `-1`, expected usize at line 1 column 14"},
      {"CrawlOptions", R"({"customHeaders":{"X":"1","X":"2"}})", "OK~\"customHeaders\":{\"X\":\"2\"},"},
      {"CrawlOptions", R"({"customExtractions":[["price","css",".p"]]})",
       "OK~\"customExtractions\":[{\"name\":\"price\",\"mode\":\"css\",\"expression\":\".p\"}],"},
      {"CrawlOptions", R"({"customExtractions":[{"name":"p","mode":null,"expression":"e"}]})",
       "invalid type: null, expected a string at line 1 column 45"},
      {"CrawlOptions", R"({"customExtractions":[{"name":"p","mode":"css"}]})",
       "missing field `expression` at line 1 column 47"},
      {"CrawlOptions", array_of(34),
       "invalid length 34, expected struct CrawlOptions with 35 elements at line 1 column 171"},
      {"CrawlOptions", array_of(35), "OK~{\"userAgent\":null,"},
      {"CrawlOptions", "5", "invalid type: integer `5`, expected struct CrawlOptions at line 1 column 1"},

      // Project inputs: every key required.
      {"AuthProfileInput", R"({"projectId":"p","name":"n","loginFields":{},"cookies":""})",
       "missing field `loginUrl` at line 1 column 58"},
      {"AuthProfileInput", R"({"projectId":"p","name":"n","loginUrl":null,"loginFields":{},"cookies":""})",
       "invalid type: null, expected a string at line 1 column 43"},
      {"AuthProfileInput", R"({"projectId":"p","name":"n","loginUrl":"","loginFields":{"user":1},"cookies":""})",
       "invalid type: integer `1`, expected a string at line 1 column 65"},
      {"AuthProfileInput", R"(["p","n","",{},"c"])",
       R"(OK {"projectId":"p","name":"n","loginUrl":"","loginFields":{},"cookies":"c"})"},
      {"AuthProfileInput", R"(["p","n","",{}])",
       "invalid length 4, expected struct AuthProfileInput with 5 elements at line 1 column 15"},
      {"LocalMonitorInput",
       R"({"projectId":"p","name":"n","url":"u","expectedStatus":200,"intervalMinutes":-5,"alertChannels":[]})",
       "OK~\"intervalMinutes\":-5,"},
      {"LocalMonitorInput", R"({"expectedStatus":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 23"},
      {"LocalMonitorInput", R"({"intervalMinutes":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 38"},
      {"LocalMonitorInput", R"({"intervalMinutes":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 22"},
      {"RequirementFindingInput", R"({"source":"s","name":"n","severity":"High","fix":"f","urls":["a"]})",
       R"(OK {"source":"s","name":"n","severity":"High","fix":"f","urls":["a"],"confidence":null,"effort":null,"fixability":null})"},
      {"RequirementFindingInput", R"({"source":"s","name":"n","severity":"High","fix":"f"})",
       "missing field `urls` at line 1 column 53"},
      {"RequirementFindingInput", R"(["s","n","High","f",[]])",
       "invalid length 5, expected struct RequirementFindingInput with 8 elements at line 1 column 23"},

      // Facets and requirement results.
      {"CrawlFacetIssue", R"({"label":"x"})", "missing field `count` at line 1 column 13"},
      {"CrawlFacetIssue", R"(["x"])",
       "invalid length 1, expected struct CrawlFacetIssue with 2 elements at line 1 column 5"},
      {"CrawlFacets", "{}", "OK~\"tabPositions\":{},\"issuePositions\":{},\"successCount\":0,"},
      {"CrawlFacets", R"([{"All":2}])", "OK~{\"tabCounts\":{\"All\":2},"},
      {"CrawlViewFacets", "{}", "missing field `tabCounts` at line 1 column 2"},
      {"CrawlViewFacets",
       R"({"tabCounts":{"All":1},"tabIssueCounts":{},"issueSummaries":{"Titles":[{"label":"Missing","count":1}]},)"
       R"("tabPositions":{"All":[0]},"issuePositions":{"Titles":{"Missing":[0]}},"successCount":1,"redirectCount":0,"issueCount":1})",
       R"(OK {"tabCounts":{"All":1},"tabIssueCounts":{},"issueSummaries":{"Titles":[{"label":"Missing","count":1}]},"successCount":1,"redirectCount":0,"issueCount":1})"},
      {"RequirementResults", R"([["Descriptive title",[]],{"name":"x","urls":["u"]}])",
       R"(OK [{"name":"Descriptive title","urls":[]},{"name":"x","urls":["u"]}])"},
      {"RequirementResults", R"([{"name":"x"}])", "missing field `urls` at line 1 column 13"},

      // Renderer replies.
      {"RenderOutput", R"({"html":"<p>","finalUrl":"f","status":200})",
       R"(OK {"html":"<p>","finalUrl":"f","status":200,"accessibilityIssues":[],"javascriptErrors":[],"screenshotDataUrl":"","extractionResult":null,"extractionError":"","cookiesLeftOut":[]})"},
      {"RenderOutput", R"({"html":"","finalUrl":"f"})", "missing field `status` at line 1 column 26"},
      {"RenderOutput", R"({"html":"","finalUrl":"f","status":"200"})",
       "invalid type: string \"200\", expected u16 at line 1 column 40"},
      {"RenderOutput", R"({"html":"","finalUrl":"f","status":200,"screenshotDataUrl":null})",
       "invalid type: null, expected a string at line 1 column 63"},
      {"RenderOutput", R"({"html":"","finalUrl":"f","status":200,"extractionResult":{"z":1,"a":[2.5]}} x)",
       "trailing characters at line 1 column 78", "trailing characters at line 1 column 78"},
      {"RenderOutput", R"({"html":"","finalUrl":"f","status":200,"extractionResult":{"z":1,"a":[2.5]}})",
       "OK~\"extractionResult\":{\"a\":[2.5],\"z\":1},\"extractionError\":\"\",\"cookiesLeftOut\":[]}"},
      {"RenderOutput", R"({"html":"","finalUrl":"f","status":200,"cookiesLeftOut":[{"name":"__Host-a","reason":"r"}]})",
       "OK~\"cookiesLeftOut\":[{\"name\":\"__Host-a\",\"reason\":\"r\"}]}"},
      {"PacOutput", R"({"result":"PROXY p:1; DIRECT","extra":1})", R"(OK {"result":"PROXY p:1; DIRECT"})"},
      {"BrowserSessionOutput", R"({"finalUrl":"f","cookies":[{"name":"n","value":"v"}],"screenshotDataUrl":""})",
       "missing field `domain` at line 1 column 51"},

      // Grammar replies; the short description is read under both names.
      {"LanguageToolResponse", "{}", R"(OK {"matches":[]})"},
      {"LanguageToolResponse", R"({"matches":[{"message":"m"}]})", "missing field `rule` at line 1 column 27"},
      {"LanguageToolResponse", R"({"matches":[{"message":"m","rule":{}}]})", "missing field `id` at line 1 column 36"},
      {"LanguageToolResponse", R"({"matches":[{"message":"m","shortMessage":"s","rule":{"id":"R"}}]})",
       "OK~\"short_message\":\"s\","},
      {"LanguageToolResponse",
       R"({"matches":[{"message":"m","short_message":"a","shortMessage":"b","rule":{"id":"R"}}]})",
       "OK~\"short_message\":\"a\","},
      {"LanguageToolResponse",
       R"({"matches":[{"message":"m","shortMessage":"b","short_message":"a","rule":{"id":"R"}}]})",
       "OK~\"short_message\":\"a\","},
      {"LanguageToolResponse", R"({"matches":[{"message":"m","short":"s","rule":{"id":"R"}}]})",
       "OK~\"short_message\":\"\","},
      {"LanguageToolResponse", R"({"matches":[{"message":"m","short_message":null,"rule":{"id":"R"}}]})",
       "invalid type: null, expected a string at line 1 column 47"},

      // Notifications feed.
      {"Notifications",
       R"({"items":[{"id":"1","title":"t","body":"b","published_at":"p","expires_at":"e","version":null}],"next_cursor":""})",
       R"(OK {"items":[{"id":"1","title":"t","body":"b","published_at":"p","expires_at":"e","version":null,"category":null,"blocks":[]}],"next_cursor":""})"},
      {"Notifications",
       R"({"items":[{"id":"1","title":"t","body":"b","published_at":"p","expires_at":"e","version":-1}],"next_cursor":""})",
       "invalid value: integer `-1`, expected u32 at line 1 column 91"},
      {"Notifications",
       R"({"items":[{"id":"1","title":"t","body":"b","published_at":"p","expires_at":"e","version":4294967296}],"next_cursor":""})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 99"},
      {"Notifications", R"({"items":[],"next_cursor":null})",
       "invalid type: null, expected a string at line 1 column 30"},
      {"Notifications", R"({"items":[]})", "missing field `next_cursor` at line 1 column 12"},
  };
  return table;
}

// Parsed-value errors carry no position, so this strips a trailing " at line N column M" from a
// text error to get the value error; a message without that ending is returned unchanged, and the
// $ anchor leaves any position earlier in a message alone.
std::string without_position(const std::string& error) {
  static const std::regex position(" at line [0-9]+ column [0-9]+$");
  return std::regex_replace(error, position, "");
}

// Compares one reader outcome with an expected string in the table's notation, tagging any failure
// with where.
void expect_read(const std::string& got, const std::string& want, const std::string& where) {
  if (want.rfind("OK~", 0) == 0) {
    // ASSERT_EQ returns from expect_read only, so a failed read skips the substring search instead
    // of searching an error message, and the test goes on to the next read.
    ASSERT_EQ(got.substr(0, 3), "OK ") << where << ": " << got;
    // The text after "OK~" may sit anywhere in the written record, so a case can check one key
    // without spelling out all of a record's fields.
    EXPECT_NE(got.find(want.substr(3)), std::string::npos) << where << ": " << got;
  } else if (want == "OK") {
    // A bare "OK" checks only that reading succeeded.
    EXPECT_EQ(got.substr(0, 3), "OK ") << where << ": " << got;
  } else {
    // Covers both error texts and "OK {exact text}", since got is "OK " followed by the whole
    // written record.
    EXPECT_EQ(got, want) << where;
  }
}

// Each case is read twice, from text and from a parsed value, so both entry points are held to the
// same rules.
TEST(RecordReader, FromTextAndFromValue) {
  for (const auto& c : cases()) {
    // at throws for a record name missing from readers(), which fails the test rather than
    // silently skipping the case.
    const Reader& read = readers().at(c.record);
    // The text path is held to from_text exactly as written in the table.
    expect_read(read(c.input, false), c.from_text, c.record + " text " + c.input);
    // An empty from_value means the value path must give the text error minus its position.
    std::string value_want = c.from_value.empty() ? without_position(c.from_text) : c.from_value;
    // The "value" in the tag tells which of the two paths a failure came from.
    expect_read(read(c.input, true), value_want, c.record + " value " + c.input);
  }
}

// Reading only the twelve required keys must give a default CrawlRow with just those fields set;
// depth is left at its default because ROW gives 0.
TEST(RecordReader, RowWithOnlyRequiredKeysTakesDefaults) {
  // crawl_row_from_json is the row's own entry point, apart from the generic from_json that
  // read_as uses.
  auto row = crawl_row_from_json(ROW);
  // ASSERT stops the test here, since the comparison dereferences row.
  ASSERT_TRUE(row.ok()) << row.error();
  CrawlRow want;
  want.url = "u";
  want.status = 200;
  want.contentType = "text/html";
  want.title = "t";
  want.description = "d";
  want.h1 = "h";
  want.canonical = "c";
  want.wordCount = 1;
  want.internalLinks = 2;
  want.externalLinks = 3;
  want.indexability = "Indexable";
  EXPECT_EQ(*row, want);
  // The 14-element array form must read to the same row, its "" and 0 matching the defaults of h2
  // and inlinks.
  EXPECT_EQ(*crawl_row_from_json(ROW_ARRAY_14), want);
  // A failed fetch writes and reads back like any row.
  want.status = 0;
  want.indexability = "Connection error";
  // Status 0 and that indexability text must survive the row's own writer and reader unchanged.
  EXPECT_EQ(*crawl_row_from_json(crawl_row_to_json(want)), want);
}

// A list may mix the object and array forms of a row, and one bad element fails the whole read
// instead of being dropped.
TEST(RecordReader, ListOfRowsFailsWhole) {
  auto rows = crawl_rows_from_json("[" + ROW + "," + ROW_ARRAY_14 + "]");
  ASSERT_TRUE(rows.ok()) << rows.error();
  // Both elements are counted, so the array-form row is read like the object one.
  EXPECT_EQ(rows->size(), 2u);
  auto bad = crawl_rows_from_json("[" + ROW + ",{}]");
  ASSERT_FALSE(bad.ok());
  // The column points at the closing brace of the bad {}: "[" is column 1, ROW fills columns 2 to
  // ROW.size()+1, the comma is ROW.size()+2, "{" is +3 and "}" is +4, matching the column 2 that a
  // lone {} row reports.
  EXPECT_EQ(bad.error(), "missing field `url` at line 1 column " + std::to_string(ROW.size() + 4));
  // An object where a list is expected is reported at column 0.
  EXPECT_EQ(crawl_rows_from_json("{}").error(), "invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace
}  // namespace pellark
