/*
 * Checks read_crawl_fields, which returns chosen members of a stored crawl's rows as a JSON array
 * of arrays, limited by offset and limit, together with the crawl's total row count. SetUp stores
 * seven classified rows through store_crawl. The tests compare values with load_stored_crawl,
 * check row windows, reject bad field lists, skip unreadable stored rows, and answer empty for a
 * crawl without rows.
 */
#include "store/crawl_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/json.hpp"
#include "store/crawl_store.hpp"
#include "store_fixture.hpp"

namespace pellark {
namespace {

using testing_support::classified;
using testing_support::page_row;

class CrawlFieldsTest : public testing_support::StoreTest {
 protected:
  std::vector<CrawlRow> rows_;
  std::int64_t crawl_ = 0;

  void SetUp() override {
    for (int i = 0; i < 7; ++i) {
      CrawlRow row = page_row("https://s.test/p" + std::to_string(i));
      // Row 3's title mixes escaped bytes, a double quote and a backslash, so values must survive
      // JSON escaping.
      row.title = i == 3 ? "Caf\xC3\xA9 \"quoted\" \\ title" : "Page " + std::to_string(i);
      row.depth = i;
      row.outgoingUrls = {"https://s.test/p0", "https://s.test/p" + std::to_string(i + 1)};
      // Values such as 0.1 + 1/3.0 (about 0.4333) do not terminate in decimal, so number
      // formatting must match the whole-row output.
      row.carbonEstimateGrams = 0.1 + i / 3.0;
      row.responseTimeMs = i * 37;
      rows_.push_back(classified(std::move(row)));
    }
    auto stored = store_crawl(conn(), "p1", "https://s.test/", rows_);
    ASSERT_TRUE(stored.ok()) << stored.error();
    crawl_ = *stored;
  }

  Result<CrawlFieldRows> read(const std::vector<std::string>& fields, std::uint64_t offset, std::uint64_t limit) {
    return read_crawl_fields(conn(), crawl_, fields, offset, limit);
  }
};

// Every value is the one the whole row carries as load_crawl answers it.
TEST_F(CrawlFieldsTest, ValuesAreThoseOfTheWholeRowsInCrawlOrder) {
  auto whole = load_stored_crawl(conn(), crawl_);
  ASSERT_TRUE(whole.ok()) << whole.error();
  // Nested members (issues, audit, tabs), a single field, and an order unlike the row's own, since
  // values follow the requested order.
  const std::vector<std::vector<std::string>> cases = {
      {"url", "title", "depth", "outgoingUrls", "carbonEstimateGrams", "responseTimeMs", "issues", "audit", "tabs"},
      {"title"},
      {"indexability", "url"},
  };
  for (const auto& fields : cases) {
    auto answer = read(fields, 0, 100);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->total, rows_.size());
    auto parsed = parse_json(answer->rows_json);
    ASSERT_TRUE(parsed.ok()) << parsed.error() << answer->rows_json;
    ASSERT_EQ(parsed->array_items().size(), whole->size());
    for (std::size_t r = 0; r < whole->size(); ++r) {
      // Both sides are parsed, so the comparison is between JSON values and does not depend on
      // text formatting.
      auto expected = parse_json(to_json((*whole)[r]));
      ASSERT_TRUE(expected.ok());
      const auto& values = parsed->array_items()[r].array_items();
      ASSERT_EQ(values.size(), fields.size()) << answer->rows_json;
      for (std::size_t f = 0; f < fields.size(); ++f)
        EXPECT_EQ(values[f], *expected->find(fields[f])) << fields[f] << " of row " << r;
    }
  }
}

TEST_F(CrawlFieldsTest, RunsOfRowsAndTheirLimits) {
  struct Case {
    std::uint64_t offset, limit;
    std::string rows;
  };
  // Windows at the end are clipped, so offset 5 with limit 10 gives two rows. Offsets at or beyond
  // seven give none, and the total stays 7 in every case.
  const std::vector<Case> cases = {
      {0, 2, R"([["https://s.test/p0"],["https://s.test/p1"]])"},
      {5, 10, R"([["https://s.test/p5"],["https://s.test/p6"]])"},
      {6, 0, R"([["https://s.test/p6"]])"},  // 0 asks one row
      {7, 5, "[]"},
      {99, 5, "[]"},
  };
  for (const Case& c : cases) {
    auto answer = read({"url"}, c.offset, c.limit);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->rows_json, c.rows) << c.offset << "+" << c.limit;
    EXPECT_EQ(answer->total, 7u);
  }
  // The serialized answer carries fields, rows and total; depth stays a number.
  EXPECT_EQ(to_json(*read({"depth", "url"}, 1, 1)),
            R"({"fields":["depth","url"],"rows":[[1,"https://s.test/p1"]],"total":7})");
}

TEST_F(CrawlFieldsTest, OnlyFieldsOfARowEachOnce) {
  // Only distinct top-level row members are accepted; a storage column name or a JSON path is
  // rejected.
  EXPECT_EQ(read({}, 0, 1).error(), "Name at least one row field");
  EXPECT_EQ(read({"url", "row_json"}, 0, 1).error(), "\"row_json\" is not a field of a crawl row");
  EXPECT_EQ(read({"$.url"}, 0, 1).error(), "\"$.url\" is not a field of a crawl row");
  EXPECT_EQ(read({"url", "title", "url"}, 0, 1).error(), "The row field \"url\" is named twice");
}

// A stored value that is no row object shortens its run; the total stays.
TEST_F(CrawlFieldsTest, UnreadableStoredRowsAreLeftOut) {
  // Row 1 becomes invalid JSON and row 2 valid JSON that is not an object.
  ASSERT_TRUE(conn().execute("UPDATE crawl_rows SET row_json='{broken' WHERE crawl_id=?1 AND position=1", crawl_).ok());
  ASSERT_TRUE(conn().execute("UPDATE crawl_rows SET row_json='[1,2]' WHERE crawl_id=?1 AND position=2", crawl_).ok());
  auto answer = read({"url"}, 0, 4);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The window covers positions 0 to 3. The two unreadable rows are dropped and not replaced by
  // later ones.
  EXPECT_EQ(answer->rows_json, R"([["https://s.test/p0"],["https://s.test/p3"]])");
  EXPECT_EQ(answer->total, 7u);
}

TEST_F(CrawlFieldsTest, ACrawlWithoutRowsHasNone) {
  // The next id has no stored rows; the answer is empty, not an error.
  auto answer = read_crawl_fields(conn(), crawl_ + 1, {"url"}, 0, 10);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->rows_json, "[]");
  EXPECT_EQ(answer->total, 0u);
}

}  // namespace
}  // namespace pellark
