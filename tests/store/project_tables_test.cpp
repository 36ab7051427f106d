/*
 * Tests validation and storage for per-project segments, extraction schemas, crawl configuration
 * profiles and Google property ids, each through its save, list and delete functions over a
 * TempDb. Segment and schema names and values are trimmed before they are checked and stored.
 * Profile JSON and property ids are kept as given. Saving under an existing trimmed name updates
 * that row and keeps its id, and deletes touch only the given project. Validation errors return
 * before any statement runs, and database failures, including a poisoned lock, come back as their
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/temp_db.hpp"
#include "store/project_tables.hpp"

namespace pellark {
namespace {

using testing_support::TempDb;

// One row of the segment validation table. An empty error string means the save must succeed.
struct SegmentCase {
  const char* project;
  const char* name;
  const char* field;
  const char* op;
  const char* value;
  const char* error;  // "" when accepted
};

TEST(ProjectTables, SegmentValidation) {
  // Only regex values are checked, so the nonsense range value is accepted. A blank project or
  // name is reported before the bad field "nope". Fields and operators must match exactly, with no
  // trimming or case folding.
  const std::vector<SegmentCase> cases = {
      {"p1", "Blog", "url", "contains", "/blog", ""},
      {"p1", "Codes", "status", "range", "not even a range", ""},
      {"p1", "Re", "title", "regex", "  ^Shop  ", ""},
      {" ", "Blog", "url", "contains", "x", "Project, segment name and value are required"},
      {"p1", "", "nope", "contains", "x", "Project, segment name and value are required"},
      {"p1", "Blog", "url", "contains", " \t", "Project, segment name and value are required"},
      {"p1", "Blog", "URL", "contains", "x", "Unsupported segment field"},
      {"p1", "Blog", " url", "contains", "x", "Unsupported segment field"},
      {"p1", "Blog", "url", "Contains", "x", "Unsupported segment operator"},
      {"p1", "Blog", "url", "regex", "(abc", "Invalid segment regex: missing ): (abc"},
  };
  TempDb t;
  for (const auto& c : cases) {
    auto saved = save_crawl_segment(t.db(), c.project, c.name, c.field, c.op, c.value);
    // Tests the first character, so an empty error string takes the accepting branch.
    if (*c.error) {
      ASSERT_FALSE(saved.ok()) << c.name << " " << c.field << " " << c.op;
      EXPECT_EQ(saved.error(), c.error);
    } else {
      EXPECT_TRUE(saved.ok()) << saved.error();
    }
  }
  // Only the first three cases were stored.
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM crawl_segments"), 3);
  // The stored regex value has its surrounding spaces removed.
  EXPECT_EQ(t.value<std::string>("SELECT value FROM crawl_segments WHERE name='Re'"), "^Shop");
}

TEST(ProjectTables, SegmentsKeepIdAndPositionAndAppendAfterTheLargest) {
  TempDb t;
  auto& db = t.db();
  // The name is trimmed, so "Blog" below matches this row.
  auto a = save_crawl_segment(db, "p1", "  Blog ", "url", "contains", "/blog");
  auto b = save_crawl_segment(db, "p1", "Shop", "url", "startsWith", "/shop");
  auto other = save_crawl_segment(db, "p2", "Blog", "url", "contains", "/x");
  ASSERT_TRUE(a.ok() && b.ok() && other.ok());
  // Same trimmed name: an update of the first row, which keeps id and position.
  auto a2 = save_crawl_segment(db, "p1", "Blog", "title", "equals", " Home ");
  ASSERT_TRUE(a2.ok());
  EXPECT_EQ(*a2, *a);

  ASSERT_TRUE(delete_crawl_segment(db, "p1", *a).ok());
  ASSERT_TRUE(delete_crawl_segment(db, "p1", 999).ok());     // missing id
  ASSERT_TRUE(delete_crawl_segment(db, "p1", *other).ok());  // another project's id: untouched
  // Docs gets position 2, one past the largest remaining position (Shop's 1), not the row count.
  auto c = save_crawl_segment(db, "p1", "Docs", "url", "contains", "/docs");
  ASSERT_TRUE(c.ok());

  auto list = list_crawl_segments(db, "p1");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "Shop");
  EXPECT_EQ((*list)[0].position, 1);
  EXPECT_EQ((*list)[1].name, "Docs");
  EXPECT_EQ((*list)[1].position, 2);  // gap left by the deleted first segment
  EXPECT_EQ((*list)[1].projectId, "p1");
  EXPECT_EQ(list_crawl_segments(db, "p2")->size(), 1u);
  // Positions are counted per project, so p2's only segment sits at 0.
  EXPECT_EQ((*list_crawl_segments(db, "p2"))[0].position, 0);

  // The update changed field, operator and trimmed value.
  auto again = save_crawl_segment(db, "p1", "Shop", "title", "equals", " Home ");
  ASSERT_TRUE(again.ok());
  auto updated = (*list_crawl_segments(db, "p1"))[0];
  // The update under Shop keeps Shop's id.
  EXPECT_EQ(updated.id, *b);
  EXPECT_EQ(updated.field, "title");
  EXPECT_EQ(updated.operator_, "equals");
  EXPECT_EQ(updated.value, "Home");
}

TEST(ProjectTables, ExtractionSchemaValidation) {
  // Sizes sit at the limits: a 120-byte name and a 20,000-byte expression pass, and one more byte
  // fails.
  const std::string name120(120, 'n');
  const std::string expr20000(20'000, 'e');
  std::string two_byte_61;
  // 61 two-byte sequences make 122 bytes. This name is refused, so the name limit counts bytes.
  for (int i = 0; i < 61; ++i) two_byte_61 += "\xC3\xA9";
  struct Case {
    std::string name, mode, expression, error;
  };
  // Surrounding whitespace is trimmed before measuring. The blank name is reported before the
  // bogus mode, and mode names must match exactly.
  const std::vector<Case> cases = {
      {name120, "css", "h1", ""},
      {"  " + name120 + "\n", "xpath", "  " + expr20000 + "  ", ""},
      {name120 + "n", "css", "h1", "Extraction schema exceeds the allowed size"},
      {two_byte_61, "css", "h1", "Extraction schema exceeds the allowed size"},
      {"Title", "regex", expr20000 + "e", "Extraction schema exceeds the allowed size"},
      {"Title", "CSS", "h1", "Unsupported extraction mode"},
      {" ", "bogus", "h1", "Project, schema name and expression are required"},
      {"Title", "css", " ", "Project, schema name and expression are required"},
  };
  TempDb t;
  for (const auto& c : cases) {
    auto saved = save_extraction_schema(t.db(), "p1", c.name, c.mode, c.expression);
    if (c.error.empty()) {
      EXPECT_TRUE(saved.ok()) << saved.error();
    } else {
      ASSERT_FALSE(saved.ok()) << c.name.size() << " " << c.mode;
      EXPECT_EQ(saved.error(), c.error);
    }
  }
  EXPECT_EQ(save_extraction_schema(t.db(), "", "Title", "css", "h1").error(),
            "Project, schema name and expression are required");
  // Both accepted saves used the same trimmed name: one row, trimmed expression.
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM extraction_schemas"), 1);
  EXPECT_EQ(t.value<std::int64_t>("SELECT length(expression) FROM extraction_schemas"), 20'000);
}

TEST(ProjectTables, ExtractionSchemasListByNameIgnoringCaseAndKeepTheirIds) {
  TempDb t;
  auto& db = t.db();
  auto beta = save_extraction_schema(db, "p1", "beta", "css", "h1");
  auto alpha = save_extraction_schema(db, "p1", "Alpha", "xpath", "//h2");
  auto gamma = save_extraction_schema(db, "p1", "Gamma", "javascript", "1");
  ASSERT_TRUE(beta.ok() && alpha.ok() && gamma.ok());
  auto beta2 = save_extraction_schema(db, "p1", " beta ", "regex", " a+ ");
  ASSERT_TRUE(beta2.ok());
  // Saving " beta " updates the existing beta row and keeps its id.
  EXPECT_EQ(*beta2, *beta);
  ASSERT_TRUE(delete_extraction_schema(db, *gamma, "p2").ok());  // wrong project: kept

  auto list = list_extraction_schemas(db, "p1");
  ASSERT_TRUE(list.ok()) << list.error();
  std::vector<std::string> names;
  for (const auto& s : *list) names.push_back(s.name);
  // Names are ordered ignoring case: Alpha, beta, Gamma.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  EXPECT_EQ((*list)[1].mode, "regex");
  EXPECT_EQ((*list)[1].expression, "a+");
  EXPECT_EQ((*list)[1].updatedAt.size(), 19u);  // "YYYY-MM-DD HH:MM:SS"

  ASSERT_TRUE(delete_extraction_schema(db, *gamma, "p1").ok());
  EXPECT_EQ(list_extraction_schemas(db, "p1")->size(), 2u);
}

TEST(ProjectTables, CrawlConfigProfileValidation) {
  // A JSON object padded to an exact byte size.
  auto object_of = [](std::size_t bytes, const std::string& filler) {
    // Appends filler until one more would overshoot the target. With single-byte filler the object
    // ends at exactly the requested size.
    std::string text = "{\"a\":\"";
    while (text.size() + filler.size() + 2 <= bytes) text += filler;
    text += "\"}";
    return text;
  };
  const std::string exact = object_of(100'000, "x");
  ASSERT_EQ(exact.size(), 100'000u);
  std::string over = exact;
  over.insert(over.size() - 2, "x");
  // Three-byte filler stops up to two bytes short of 99,998. Single-byte padding then brings the
  // object to exactly 100,001 bytes.
  std::string over_few_chars = object_of(99'998, "\xE2\x82\xAC");  // fewer than 100,000 characters
  over_few_chars.insert(over_few_chars.size() - 2, std::string(100'001 - over_few_chars.size(), 'y'));
  ASSERT_EQ(over_few_chars.size(), 100'001u);

  struct Case {
    std::string name, config, error;
  };
  // Exact passes at 100,000 bytes and Wide fails at 100,001, so the limit counts bytes. A secret
  // key nested under options is accepted, and a top-level one is refused even when null. When
  // several are present, cookies is named though proxyUrl comes first in the text.
  const std::vector<Case> cases = {
      {"Exact", exact, ""},
      {"Nested", R"({"options":{"cookies":"a=b"},"depth":3})", ""},
      {"Over", over, "Crawl configuration exceeds 100,000 characters"},
      {"Wide", over_few_chars, "Crawl configuration exceeds 100,000 characters"},
      {"Array", "[1,2]", "Crawl configuration must be a JSON object"},
      {"Number", "42", "Crawl configuration must be a JSON object"},
      {"NullProxy", R"({"depth":1,"proxyUrl":null})", "Crawl profiles must not contain secret field proxyUrl"},
      {"Both", R"({"proxyUrl":"http://p","cookies":""})", "Crawl profiles must not contain secret field cookies"},
      {"Headers", R"({"customHeaders":{},"loginFields":{}})",
       "Crawl profiles must not contain secret field loginFields"},
      {" ", "{}", "Project and profile name are required"},
  };
  TempDb t;
  for (const auto& c : cases) {
    auto saved = save_crawl_config_profile(t.db(), "p1", c.name, c.config);
    if (c.error.empty()) {
      EXPECT_TRUE(saved.ok()) << c.name << ": " << saved.error();
    } else {
      ASSERT_FALSE(saved.ok()) << c.name;
      EXPECT_EQ(saved.error(), c.error) << c.name;
    }
  }
  // Unreadable JSON carries the reader's own text after the prefix.
  for (const char* bad : {"{", "{} x", ""}) {
    auto saved = save_crawl_config_profile(t.db(), "p1", "Bad", bad);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().rfind("Invalid crawl configuration JSON: ", 0), 0u) << saved.error();
    EXPECT_GT(saved.error().size(), std::string("Invalid crawl configuration JSON: ").size());
  }
  // Only Exact and Nested were stored.
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM crawl_config_profiles"), 2);
}

TEST(ProjectTables, CrawlConfigProfilesKeepTheTextAndListTheNewestFifty) {
  TempDb t;
  auto& db = t.db();
  // The whitespace and the escaped quote must come back unchanged, showing the text is stored, not
  // re-serialised.
  const std::string text = "{ \"z\" : 1,\n  \"a\" : [ \"q\\\"uote\" ] }";
  auto first = save_crawl_config_profile(db, "p1", " Full ", text);
  ASSERT_TRUE(first.ok()) << first.error();
  auto list = list_crawl_config_profiles(db, "p1");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].configJson, text);  // byte for byte
  EXPECT_EQ((*list)[0].name, "Full");

  // Together with Full, this makes 52 profiles for p1.
  for (int i = 0; i < 51; ++i) ASSERT_TRUE(save_crawl_config_profile(db, "p1", "n" + std::to_string(i), "{}").ok());
  // Saving under an existing name keeps the id.
  auto again = save_crawl_config_profile(db, "p1", "Full", "{\"x\":1}");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  // Same second for all: newest id first; the oldest saves fall off.
  t.exec("UPDATE crawl_config_profiles SET updated_at='2026-01-01 00:00:00'");
  t.exec("UPDATE crawl_config_profiles SET updated_at='2026-01-01 00:00:01' WHERE id=?1", *first);
  list = list_crawl_config_profiles(db, "p1");
  // The list stops at 50, so n0 and n1 fall off the end.
  ASSERT_EQ(list->size(), 50u);
  EXPECT_EQ((*list)[0].name, "Full");
  EXPECT_EQ((*list)[1].name, "n50");
  EXPECT_EQ((*list)[49].name, "n2");

  ASSERT_TRUE(delete_crawl_config_profile(db, "p1", *first).ok());
  // Deleting an id that is already gone still succeeds.
  ASSERT_TRUE(delete_crawl_config_profile(db, "p1", *first).ok());
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM crawl_config_profiles"), 51);
}

TEST(ProjectTables, GooglePropertyIds) {
  TempDb t;
  auto& db = t.db();
  auto none = load_project_google_properties(db, "p1");
  ASSERT_TRUE(none.ok()) << none.error();
  // A project with nothing stored reads as two empty strings.
  EXPECT_EQ(none->gscProperty, "");
  EXPECT_EQ(none->ga4Property, "");

  ASSERT_TRUE(save_project_google_properties(db, "p1", "sc-domain:example.com", " G-123 ").ok());
  ASSERT_TRUE(save_project_google_properties(db, "p2", "other", "").ok());
  auto p1 = load_project_google_properties(db, "p1");
  ASSERT_TRUE(p1.ok());
  EXPECT_EQ(p1->gscProperty, "sc-domain:example.com");
  // Property ids are stored untrimmed.
  EXPECT_EQ(p1->ga4Property, " G-123 ");
  // Each property is an app_state row keyed by project and property kind.
  EXPECT_EQ(t.value<std::string>("SELECT value FROM app_state WHERE key='google_property:p1:ga4'"), " G-123 ");

  // Empty texts are stored as empty values, not removed.
  ASSERT_TRUE(save_project_google_properties(db, "p1", "", "").ok());
  EXPECT_EQ(t.value<std::int64_t>("SELECT COUNT(*) FROM app_state WHERE key LIKE 'google_property:p1:%' AND value=''"),
            2);
  // Saving p1's properties never touches p2's.
  EXPECT_EQ(load_project_google_properties(db, "p2")->gscProperty, "other");
}

TEST(ProjectTables, PoisonedLockAndFailingStatementsAnswerTheirText) {
  TempDb t;
  t.exec("DROP TABLE crawl_segments");
  auto saved = save_crawl_segment(t.db(), "p1", "Blog", "url", "contains", "x");
  ASSERT_FALSE(saved.ok());
  // The database error comes back as SQLite's text.
  EXPECT_EQ(saved.error(), "no such table: crawl_segments");
  // Validation comes before the database.
  EXPECT_EQ(save_crawl_segment(t.db(), "p1", "Blog", "URL", "contains", "x").error(), "Unsupported segment field");

  // Throwing while the lock is held poisons it. Every later call then returns the poisoned-lock
  // text instead of running.
  try {
    auto held = t.db().lock();
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(list_extraction_schemas(t.db(), "p1").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(save_project_google_properties(t.db(), "p1", "a", "b").error(),
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace pellark
