// Every record that has a reader reads back what its writer wrote, from
// text, from a parsed value, and from its array form.
#include <gtest/gtest.h>

#include "record_fill.hpp"
#include "records/crawl_jobs.hpp"
#include "records/crawl_options.hpp"
#include "records/crawl_row.hpp"
#include "records/project_inputs.hpp"
#include "records/service_replies.hpp"

namespace pellark {
namespace {

// The same record as a JSON array of its field values in field order.
template <typename T>
std::string array_form(const std::string& object_text) {
  // The text must be one the writer produced: the parse is assumed to succeed and every field key
  // to be present, since both results are dereferenced unchecked.
  auto object = parse_json(object_text);
  JsonValue array = JsonValue::array();
  // Field order comes from RecordInfo<T>::fields(), so the array holds one value per field, in the
  // order the array reader takes them.
  for (const auto& field : json_field::RecordInfo<T>::fields()) array.push_back(*object->find(field.key));
  return to_json_text(array);
}

template <typename T>
void check_round_trips(const char* name) {
  // A fixed seed makes every run build the same 300 records, so a reported failure can be
  // reproduced.
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 300; ++i) {
    // Even iterations build wide records, which are checked from text only; odd ones go through
    // text, parsed value and array form.
    const bool wide = i % 2 == 0;  // parsed values hold 64-bit integers only
    T record = test::random_record<T>(rng, wide);
    std::string text = to_json(record);
    auto from_text = from_json<T>(text);
    ASSERT_TRUE(from_text.ok()) << name << " " << text << ": " << from_text.error();
    EXPECT_EQ(*from_text, record) << name << " " << text;
    if (wide) continue;
    auto value = parse_json(text);
    ASSERT_TRUE(value.ok()) << value.error();
    auto from_value = from_json<T>(*value);
    ASSERT_TRUE(from_value.ok()) << name << " " << text << ": " << from_value.error();
    EXPECT_EQ(*from_value, record) << name << " " << text;
    // Reading the record back from its array of field values must give the same record, so array
    // positions and field order agree.
    std::string array = array_form<T>(text);
    auto from_array = from_json<T>(array);
    ASSERT_TRUE(from_array.ok()) << name << " " << array << ": " << from_array.error();
    EXPECT_EQ(*from_array, record) << name << " " << array;
  }
}

TEST(RecordRoundTrip, EveryReadRecordReadsBackWhatWasWritten) {
// #T turns the type into its name for failure messages; the macro brings its own semicolon, so the
// uses have none.
#define CHECK_ROUND_TRIP(T) check_round_trips<T>(#T);
  CHECK_ROUND_TRIP(TechnicalAudit)
  CHECK_ROUND_TRIP(CrawlRow)
  CHECK_ROUND_TRIP(CrawlExtractionRule)
  CHECK_ROUND_TRIP(CrawlOptions)
  CHECK_ROUND_TRIP(AuthProfileInput)
  CHECK_ROUND_TRIP(LocalMonitorInput)
  CHECK_ROUND_TRIP(RequirementFindingInput)
  CHECK_ROUND_TRIP(CrawlFacetIssue)
  CHECK_ROUND_TRIP(CrawlFacets)
  CHECK_ROUND_TRIP(CrawlViewFacets)
  CHECK_ROUND_TRIP(RequirementResult)
  CHECK_ROUND_TRIP(RenderOutput)
  CHECK_ROUND_TRIP(PacOutput)
  CHECK_ROUND_TRIP(BrowserSessionCookie)
  CHECK_ROUND_TRIP(BrowserSessionOutput)
  CHECK_ROUND_TRIP(LanguageToolContext)
  CHECK_ROUND_TRIP(LanguageToolReplacement)
  CHECK_ROUND_TRIP(LanguageToolRule)
  CHECK_ROUND_TRIP(LanguageToolMatch)
  CHECK_ROUND_TRIP(LanguageToolResponse)
  CHECK_ROUND_TRIP(Notification)
  CHECK_ROUND_TRIP(Notifications)
#undef CHECK_ROUND_TRIP
}

// The optional and list wrappers: an empty optional comes back empty, a set one comes back equal,
// and lists of requirement results and rows keep every element in order.
TEST(RecordRoundTrip, OptionalOptionsAndListsOfRecords) {
  EXPECT_EQ(*crawl_options_from_json(crawl_options_to_json(std::nullopt)), std::nullopt);
  std::mt19937_64 rng(5);
  auto options = test::random_record<CrawlOptions>(rng, false);
  auto back = crawl_options_from_json(crawl_options_to_json(options));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, options);
  std::vector<RequirementResult> results = {test::random_record<RequirementResult>(rng, false),
                                            test::random_record<RequirementResult>(rng, false)};
  EXPECT_EQ(*requirement_results_from_json(requirement_results_to_json(results)), results);
  // A wide random row next to a default row; the list functions go through text, so integers wider
  // than 64 bits can be included.
  std::vector<CrawlRow> rows = {test::random_record<CrawlRow>(rng, true), CrawlRow{}};
  EXPECT_EQ(*crawl_rows_from_json(crawl_rows_to_json(rows)), rows);
}

}  // namespace
}  // namespace pellark

namespace pellark {
namespace {

// Damaged texts (bytes replaced, dropped or cut off) give a row or an error
// with its position, never a crash; the same holds for the untyped parser.
TEST(RecordRoundTrip, DamagedTextIsRefusedCleanly) {
  // Fixed seed; the wide row also gives integers past 64 bits for the damage to land in.
  std::mt19937_64 rng(99);
  const std::string text = to_json(test::random_record<CrawlRow>(rng, true));
  // Replacement bytes are mostly characters with a meaning in JSON text, plus whitespace and two
  // bytes outside printable ASCII; sizeof BYTES - 1 keeps the terminating NUL out of the draw.
  static const char BYTES[] = "{}[]\",:\\0123456789.eE+-tfnul \n\x01\xff";
  for (int i = 0; i < 20000; ++i) {
    std::string damaged = text;
    // One to three damages per text, each of three kinds: replace one byte, erase 1 to 8 bytes
    // (erase stops at the end of the text), or cut the text at the chosen position.
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
      std::size_t at = rng() % damaged.size();
      switch (rng() % 3) {
        case 0:
          damaged[at] = BYTES[rng() % (sizeof BYTES - 1)];
          break;
        case 1:
          damaged.erase(at, 1 + rng() % 8);
          break;
        default:
          damaged.resize(at);
          break;
      }
      // A cut at position 0 empties the text, and the next pass would take rng() % 0; a lone "{"
      // keeps the size at least one.
      if (damaged.empty()) damaged = "{";
    }
    auto row = crawl_row_from_json(damaged);
    if (!row.ok()) {
      // Every refusal from text must say where it happened.
      EXPECT_NE(row.error().find(" at line "), std::string::npos) << damaged;
    }
    auto value = parse_json(damaged);
    if (value.ok()) {
      (void)crawl_row_from_json(*value);
    } else {
      EXPECT_NE(value.error().find(" at line "), std::string::npos) << damaged;
    }
  }
}

}  // namespace
}  // namespace pellark
