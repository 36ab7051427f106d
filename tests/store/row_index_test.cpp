#include "store/row_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/classifier.hpp"
#include "analysis/facets.hpp"
#include "store/schema.hpp"
#include "store_fixture.hpp"

namespace pellark {
namespace {

// Stores rows the way a finished crawl is stored: rows, view indexes, row index.
void store_rows(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(conn.execute("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)", crawl_id,
                             static_cast<std::int64_t>(i), crawl_row_to_json(rows[i]))
                    .ok());
  }
  auto views = store_crawl_view_indexes(conn, crawl_id, build_crawl_facets(rows));
  ASSERT_TRUE(views.ok()) << views.error();
  auto index = store_crawl_row_index(conn, crawl_id, rows);
  ASSERT_TRUE(index.ok()) << index.error();
}

CrawlRow html_row(std::string url, std::uint16_t status, std::uint64_t words, std::uint64_t depth,
                  std::uint64_t inlinks, std::string indexability) {
  CrawlRow row;
  row.url = std::move(url);
  row.status = status;
  row.contentType = "text/html; charset=utf-8";
  row.title = std::string(40, 't');
  row.description = std::string(100, 'd');
  row.h1 = "h1";
  row.h2 = "h2";
  row.canonical = row.url;
  row.wordCount = words;
  row.depth = depth;
  row.internalLinks = 3;
  row.inlinks = inlinks;
  row.structuredDataCount = 1;
  row.indexability = std::move(indexability);
  return classify_crawl_row(row);
}

// Six rows with ties in every sort column.
std::vector<CrawlRow> sample_rows() {
  std::vector<CrawlRow> rows = {
      html_row("https://a.test/b", 200, 300, 1, 4, "Indexable"),
      html_row("https://a.test/a", 404, 300, 0, 4, "Non-indexable: noindex"),
      html_row("https://a.test/c", 200, 10, 2, 1, "Indexable"),
      html_row("https://a.test/été", 301, 500, 1, 9, "indexable"),
      html_row("https://a.test/a", 200, 10, 3, 4, "Indexable"),
      html_row("https://a.test/d", 200, 300, 1, 0, "Indexable"),
  };
  CrawlRow pdf;
  pdf.url = "https://a.test/file.pdf";
  pdf.status = 200;
  pdf.contentType = "application/pdf";
  pdf.indexability = "Indexable";
  rows.push_back(classify_crawl_row(pdf));
  return rows;
}

CrawlPageRequest request(std::string tab) {
  CrawlPageRequest r;
  r.crawlId = 7;
  r.tab = std::move(tab);
  r.issueFilter = "all";
  r.limit = 100;
  return r;
}

std::vector<std::string> urls_of(const CrawlPage& page) {
  std::vector<std::string> urls;
  for (const auto& row : page.rows) urls.push_back(row.url);
  return urls;
}

using PageAnswer = std::pair<std::uint64_t, std::vector<std::string>>;

// The page as the page query alone gives it: its count and position queries
// run on the tables as they are.
PageAnswer reference_page(sql::Connection& conn, const CrawlPageRequest& r, const std::vector<CrawlRow>& rows) {
  auto total =
      conn.query_value<std::int64_t>(crawl_page_count_sql(), r.crawlId, r.tab, r.issueFilter, r.query, r.segment);
  EXPECT_TRUE(total.ok()) << total.error();
  std::vector<std::string> urls;
  auto listed = conn.for_each_row(
      crawl_page_position_sql(r.sort, r.direction),
      [&](const sql::Row& row) -> Status {
        urls.push_back(rows.at(static_cast<std::size_t>(row.get<std::int64_t>(0).value())).url);
        return ok_status();
      },
      r.crawlId, r.tab, r.issueFilter, r.query, r.segment, r.limit, static_cast<std::int64_t>(r.offset));
  EXPECT_TRUE(listed.ok()) << listed.error();
  return {total.ok() ? static_cast<std::uint64_t>(*total) : 0, urls};
}

class CrawlPageTest : public testing_support::StoreTest {
 protected:
  void SetUp() override {
    rows_ = sample_rows();
    store_rows(conn(), 7, rows_);
  }
  CrawlPage load(const CrawlPageRequest& r) {
    auto page = read_crawl_page(conn(), r);
    EXPECT_TRUE(page.ok()) << page.error();
    return page.ok() ? std::move(page).value() : CrawlPage{};
  }
  std::vector<CrawlRow> rows_;
};

TEST_F(CrawlPageTest, EachSortColumnBothWaysWithPositionAsTieBreak) {
  using Key = std::function<bool(std::size_t, std::size_t)>;
  struct SortCase {
    const char* sort;
    Key less;
  };
  const auto& rows = rows_;
  const std::vector<SortCase> cases = {
      {"words", [&](auto a, auto b) { return rows[a].wordCount < rows[b].wordCount; }},
      {"depth", [&](auto a, auto b) { return rows[a].depth < rows[b].depth; }},
      {"status", [&](auto a, auto b) { return rows[a].status < rows[b].status; }},
      {"address", [&](auto a, auto b) { return rows[a].url < rows[b].url; }},
      {"inlinks", [&](auto a, auto b) { return rows[a].inlinks < rows[b].inlinks; }},
      {"indexability", [&](auto a, auto b) { return rows[a].indexability < rows[b].indexability; }},
      {"Words", [](auto a, auto b) { return a < b; }},  // not a sort word: by position
      {"", [](auto a, auto b) { return a < b; }},
  };
  for (const auto& c : cases) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.sort) + (descending ? " desc" : " asc"));
      std::vector<std::size_t> order(rows_.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return descending ? c.less(b, a) : c.less(a, b); });
      std::vector<std::string> expected;
      for (std::size_t i : order) expected.push_back(rows_[i].url);

      CrawlPageRequest r = request("Internal");
      r.sort = c.sort;
      r.direction = descending ? "desc" : "asc";
      const CrawlPage page = load(r);
      EXPECT_EQ(page.total, rows_.size());
      EXPECT_EQ(urls_of(page), expected);
    }
  }
  // Upper-case "DESC" is not the descending word.
  CrawlPageRequest r = request("Internal");
  r.sort = "words";
  r.direction = "DESC";
  EXPECT_EQ(load(r).rows.front().url, "https://a.test/file.pdf");
}

TEST_F(CrawlPageTest, LimitAndOffsetBounds) {
  CrawlPageRequest r = request("Internal");
  r.limit = 0;
  CrawlPage page = load(r);
  EXPECT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.total, rows_.size());

  r.limit = 3;
  r.offset = 5;
  EXPECT_EQ(load(r).rows.size(), 2u);
  for (std::uint64_t offset : {std::uint64_t{7}, std::uint64_t{1000}, std::numeric_limits<std::uint64_t>::max()}) {
    r.offset = offset;
    page = load(r);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(page.total, rows_.size());
  }
}

using CrawlPageSize = testing_support::StoreTest;

TEST_F(CrawlPageSize, AtMostFiveHundredRows) {
  std::vector<CrawlRow> rows;
  for (int i = 0; i < 620; ++i)
    rows.push_back(html_row("https://big.test/" + std::to_string(i), 200, 5, 1, 1, "Indexable"));
  store_rows(conn(), 7, rows);
  CrawlPageRequest r = request("Internal");
  r.limit = 10000;
  auto page = read_crawl_page(conn(), r);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->rows.size(), 500u);
  EXPECT_EQ(page->total, 620u);
}

TEST_F(CrawlPageTest, QuickFilters) {
  struct SegmentCase {
    const char* segment;
    std::uint64_t total;
  };
  // html: the 6 HTML rows; indexable: exact "Indexable" only; issues: all but
  // the clean first row and the clean PDF.
  for (const auto& c : std::vector<SegmentCase>{
           {"html", 6}, {"indexable", 5}, {"nonindexable", 2}, {"issues", 5}, {"HTML", 7}, {"all", 7}, {"", 7}}) {
    SCOPED_TRACE(c.segment);
    CrawlPageRequest r = request("Internal");
    r.segment = c.segment;
    EXPECT_EQ(load(r).total, c.total);
  }
}

TEST_F(CrawlPageTest, SearchIsLowerCasedTrimmedAndMatchedLiterally) {
  // A second crawl whose addresses hold the pattern characters themselves.
  std::vector<CrawlRow> marked = {html_row("https://b.test/100%25-off", 200, 1, 0, 0, "Indexable"),
                                  html_row("https://b.test/sale_2%_off", 200, 1, 0, 0, "Indexable"),
                                  html_row("https://b.test/a\\b", 200, 1, 0, 0, "Indexable"),
                                  html_row("https://b.test/axb", 200, 1, 0, 0, "Indexable")};
  store_rows(conn(), 8, marked);
  struct SearchCase {
    std::int64_t crawl;
    const char* query;
    std::uint64_t total;
  };
  for (const auto& c : std::vector<SearchCase>{{7, "%", 0},
                                               {7, "_", 0},
                                               {7, "   ", 7},
                                               {7, "  HTTPS://A.TEST/A ", 2},
                                               {7, "ÉTÉ", 1},
                                               {7, "a.test/_.pdf", 0},
                                               {7, "file_pdf", 0},
                                               {7, "file.pdf", 1},
                                               {7, "orphan candidate", 1},
                                               {7, "links: orphan", 1},
                                               {7, "no such text", 0},
                                               {8, "%", 2},
                                               {8, "%25", 1},
                                               {8, "2%_", 1},
                                               {8, "_", 1},
                                               {8, "sale_2", 1},
                                               {8, "sale%2", 0},
                                               {8, "a\\b", 1},
                                               {8, "\\", 1},
                                               {8, "a_b", 0},
                                               {8, "\\%", 0},
                                               {8, "\"\"\" OR b", 0}}) {  // the index's own query syntax is text
    SCOPED_TRACE(std::to_string(c.crawl) + " " + c.query);
    CrawlPageRequest r = request("Internal");
    r.crawlId = c.crawl;
    r.query = c.query;
    const CrawlPage page = load(r);
    EXPECT_EQ(page.total, c.total);
    EXPECT_EQ(page.rows.size(), c.total);
  }
  EXPECT_EQ(like_literal("a%b_c\\d"), "a\\%b\\_c\\\\d");
}

TEST_F(CrawlPageTest, TabWithIssueFilter) {
  CrawlPageRequest r = request("Directives");
  r.issueFilter = "Non-indexable: noindex";
  CrawlPage page = load(r);
  EXPECT_EQ(urls_of(page), std::vector<std::string>{"https://a.test/a"});
  EXPECT_EQ(page.total, 1u);

  r.issueFilter = "all";
  const std::uint64_t whole_tab = load(r).total;
  EXPECT_EQ(whole_tab, 2u);  // also the lower-case "indexable" row
  r.issueFilter = "";
  EXPECT_EQ(load(r).total, whole_tab);
  r.issueFilter = "Missing";
  EXPECT_EQ(load(r).total, 0u);

  r = request("Response Codes");
  r.issueFilter = "Redirect";
  r.segment = "nonindexable";
  EXPECT_EQ(urls_of(load(r)), std::vector<std::string>{"https://a.test/été"});
}

// The total counts the tab's entries that have a row-index row, however
// the index came to lack some (an interrupted rebuild, a foreign writer).
TEST_F(CrawlPageTest, TotalCountsOnlyEntriesWithARowIndexRow) {
  const std::uint64_t all = rows_.size();
  EXPECT_EQ(load(request("Internal")).total, all);
  struct Case {
    const char* change;
    std::uint64_t total;
  };
  const Case cases[] = {
      {"INSERT INTO crawl_row_facets(crawl_id,tab,label,position) VALUES(7,'Internal','',40)", all},
      {"DELETE FROM crawl_row_index WHERE crawl_id=7 AND position=6", all - 1},            // the last one
      {"DELETE FROM crawl_row_index WHERE crawl_id=7 AND position=0", all - 2},            // the first one
      {"UPDATE crawl_row_index SET position=0 WHERE crawl_id=7 AND position=3", all - 2},  // a gap in the middle
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(conn().execute(c.change).ok()) << c.change;
    const std::uint64_t joined = conn()
                                     .query_value<std::int64_t>(
                                         "SELECT COUNT(*) FROM crawl_row_facets f JOIN crawl_row_index i ON "
                                         "i.crawl_id=f.crawl_id AND i.position=f.position WHERE f.crawl_id=7 AND "
                                         "f.tab='Internal' AND f.label=''")
                                     .value();
    EXPECT_EQ(joined, c.total) << c.change;
    CrawlPageRequest r = request("Internal");
    r.limit = 0;
    auto page = read_crawl_page(conn(), r);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->total, c.total) << c.change;
  }
}

TEST_F(CrawlPageTest, UnreadableStoredRowShortensThePageOnly) {
  ASSERT_TRUE(conn().execute("UPDATE crawl_rows SET row_json='{' WHERE crawl_id=7 AND position=1").ok());
  CrawlPageRequest r = request("Internal");
  const CrawlPage page = load(r);
  EXPECT_EQ(page.rows.size(), rows_.size() - 1);
  EXPECT_EQ(page.total, rows_.size());

  ASSERT_TRUE(conn().execute("DELETE FROM crawl_rows WHERE crawl_id=7 AND position=2").ok());
  auto missing = read_crawl_page(conn(), r);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

// The indexes and planner statistics added beside the paging tables change
// how a page is found, never which rows: every page matches the page query
// run on the tables alone, and a quick filter's total (counted from the facet
// entries) matches the count query, also once the row index has a gap.
TEST_F(CrawlPageSize, SamePagesWithAndWithoutThePlanIndexesAndStatistics) {
  std::vector<CrawlRow> rows;
  for (int i = 0; i < 400; ++i) {
    CrawlRow row = testing_support::page_row("https://plan.test/" + std::to_string(i % 37) + "/" + std::to_string(i));
    row.status = i % 9 == 0 ? 404 : 200;
    row.wordCount = static_cast<std::uint64_t>(i % 13);
    row.depth = static_cast<std::uint64_t>(i % 4);
    row.inlinks = static_cast<std::uint64_t>((i * 7) % 11);
    row.indexability = i % 5 == 0 ? "Non-indexable" : "Indexable";
    if (i % 6 == 0) row.title.clear();
    if (i % 3 == 0) row.contentType = "image/png";
    rows.push_back(testing_support::classified(row));
  }
  store_rows(conn(), 7, rows);

  struct Filter {
    const char *tab, *label, *search, *segment;
  };
  const Filter filters[] = {{"Internal", "", "", ""},
                            {"Internal", "", "", "html"},
                            {"Internal", "", "", "nonindexable"},
                            {"Response Codes", "4xx client error", "", ""},
                            {"Internal", "", "/3/", ""},
                            {"Internal", "", "/1", "issues"},
                            {"Internal", "", "nothing", ""},
                            {"Response Codes", "4xx client error", "/1", ""},
                            {"Response Codes", "4xx client error", "/2", "issues"},
                            {"Response Codes", "4xx client error", "", "nonindexable"},
                            {"Internal", "", "3", ""},
                            {"Internal", "", "/4", "indexable"},
                            {"Response Codes", "4xx client error", "7", "issues"}};
  std::vector<CrawlPageRequest> requests;
  for (const Filter& f : filters) {
    for (const char* sort : {"", "words", "depth", "status", "address", "inlinks", "indexability"}) {
      for (const char* direction : {"asc", "desc"}) {
        for (std::uint64_t offset : {0, 30, 390}) {
          CrawlPageRequest r = request(f.tab);
          r.issueFilter = f.label;
          r.query = f.search;
          r.segment = f.segment;
          r.sort = sort;
          r.direction = direction;
          r.offset = offset;
          r.limit = 25;
          requests.push_back(r);
        }
      }
    }
  }
  auto pages = [&] {
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> out;
    for (const CrawlPageRequest& r : requests) {
      auto page = read_crawl_page(conn(), r);
      EXPECT_TRUE(page.ok()) << page.error();
      if (page.ok()) out.emplace_back(page->total, urls_of(*page));
    }
    return out;
  };
  // The page query alone, on the paging tables as their own definitions make them.
  auto reference_pages = [&] {
    std::vector<PageAnswer> out;
    for (const CrawlPageRequest& r : requests) out.push_back(reference_page(conn(), r, rows));
    return out;
  };

  // "Internal" holds every row: its pages are read from the row index alone.
  ASSERT_EQ(read_crawl_page(conn(), requests.front()).value().total, rows.size());
  const auto with_helpers = pages();
  for (const char* index : {"idx_crawl_row_index_words", "idx_crawl_row_index_position_sort"}) {
    EXPECT_EQ(conn().query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_schema WHERE name=?1", index).value(), 1)
        << index;
  }
  EXPECT_EQ(conn().query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_stat1").value(),
            static_cast<std::int64_t>(std::size(CRAWL_ROW_QUERY_STATS)));

  // A crawl stored before the sort orders were kept: the same pages, and the
  // orders they used are kept from then on.
  ASSERT_TRUE(conn().execute("DELETE FROM crawl_row_orders WHERE crawl_id=7").ok());
  EXPECT_EQ(pages(), with_helpers);
  EXPECT_EQ(conn().query_value<std::int64_t>("SELECT COUNT(DISTINCT sort) FROM crawl_row_orders").value(), 12);

  ASSERT_TRUE(conn()
                  .execute_batch("DROP INDEX idx_crawl_row_index_words;DROP INDEX idx_crawl_row_index_depth;"
                                 "DROP INDEX idx_crawl_row_index_inlinks;DROP INDEX idx_crawl_row_index_position_sort;"
                                 "DROP INDEX idx_crawl_row_index_status_desc;"
                                 "DROP INDEX idx_crawl_row_index_indexability;"
                                 "DROP INDEX idx_crawl_row_index_indexability_desc;"
                                 "DELETE FROM sqlite_stat1;ANALYZE sqlite_schema;")
                  .ok());
  EXPECT_EQ(with_helpers, reference_pages());

  // A row-index gap: the totals fall back to the count query.
  ASSERT_TRUE(conn().execute("DELETE FROM crawl_row_index WHERE crawl_id=7 AND position=200").ok());
  const auto reference_with_gap = reference_pages();
  EXPECT_NE(reference_with_gap, with_helpers);
  EXPECT_EQ(pages(), reference_with_gap);
}

// Past the first chunk of the kept sort orders, and searches whose text is
// in most rows (matched in memory rather than through the search index):
// the page query's own answers, also once the crawl's rows are rewritten.
TEST_F(CrawlPageSize, LargeCrawlAndCommonSearchesMatchThePageQuery) {
  auto make_rows = [](const std::string& host) {
    std::vector<CrawlRow> rows;
    for (int i = 0; i < 4200; ++i) {
      CrawlRow row = testing_support::page_row("https://" + host + "/" + std::to_string(i % 97) + "/p" +
                                               std::to_string(i) + (i % 10 == 0 ? "/Rare" : ""));
      row.wordCount = static_cast<std::uint64_t>(i % 7);
      row.indexability = i % 3 == 0 ? "Non-indexable" : "Indexable";
      rows.push_back(testing_support::classified(row));
    }
    return rows;
  };
  auto store = [&](const std::vector<CrawlRow>& rows) {
    ASSERT_TRUE(conn().execute_batch("BEGIN;DELETE FROM crawl_rows WHERE crawl_id=7;").ok());
    store_rows(conn(), 7, rows);
    ASSERT_TRUE(conn().execute_batch("COMMIT;").ok());
  };
  std::vector<CrawlRow> rows = make_rows("large.test");
  store(rows);

  std::vector<CrawlPageRequest> requests;
  for (const char* search : {"", "large.test/", "/p", "s://", "/rare", "/p41", "p", "9", "/r"}) {
    for (const char* sort : {"", "words", "address"}) {
      for (const char* direction : {"asc", "desc"}) {
        for (std::uint64_t offset : {0, 4090, 4195}) {
          CrawlPageRequest r = request("Internal");
          r.issueFilter = "";
          r.query = search;
          r.sort = sort;
          r.direction = direction;
          r.offset = offset;
          r.limit = 20;
          requests.push_back(r);
        }
      }
    }
  }
  // Quick filters, alone and narrowing a search: a first page alone looked
  // up along the sort's order (its list not read yet), later pages read
  // from the entry lists, which are kept between pages; "html" holds every
  // row, and narrows a search without its list read, until a change below
  // takes rows out of it.
  for (const char* segment : {"nonindexable", "indexable", "html"}) {
    for (const char* search : {"", "large.test", "p"}) {
      for (std::uint64_t offset : {0, 1390}) {
        CrawlPageRequest filtered = request("Internal");
        filtered.issueFilter = "";
        filtered.query = search;
        filtered.segment = segment;
        filtered.sort = "words";
        filtered.direction = "desc";
        filtered.offset = offset;
        filtered.limit = 20;
        requests.push_back(filtered);
      }
    }
  }

  auto check_all = [&] {
    for (const CrawlPageRequest& r : requests) {
      SCOPED_TRACE(r.query + " " + r.sort + " " + r.direction + " " + std::to_string(r.offset));
      auto page = read_crawl_page(conn(), r);
      ASSERT_TRUE(page.ok()) << page.error();
      EXPECT_EQ(PageAnswer(page->total, urls_of(*page)), reference_page(conn(), r, rows));
    }
  };
  check_all();

  // The search texts are read back from the copy written with the row
  // index. A crawl stored before the copy was kept, or whose copy is damaged
  // or was written for another row count, is read from the search index
  // instead, with the same answers, and gets its copy (again).
  const auto copy_chunks = [&] {
    return conn().query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_search_texts WHERE crawl_id=7").value();
  };
  const auto copy_bytes = [&] {
    return conn()
        .query_value<std::int64_t>("SELECT SUM(length(texts)) FROM crawl_search_texts WHERE crawl_id=7")
        .value();
  };
  ASSERT_EQ(copy_chunks(), 2);  // 4200 rows
  const std::int64_t bytes = copy_bytes();
  for (const char* change : {"DELETE FROM crawl_search_texts WHERE crawl_id=7",
                             "UPDATE crawl_search_texts SET texts=substr(texts,2) WHERE crawl_id=7 AND chunk=1",
                             "UPDATE crawl_search_texts SET ends=substr(ends,5) WHERE crawl_id=7 AND chunk=0",
                             "UPDATE crawl_search_texts SET row_count=row_count+1 WHERE crawl_id=7",
                             "DELETE FROM crawl_search_texts WHERE crawl_id=7 AND chunk=1"}) {
    SCOPED_TRACE(change);
    ASSERT_TRUE(conn().execute(change).ok());
    forget_cached_search_texts();
    check_all();
    EXPECT_EQ(copy_chunks(), 2);
    EXPECT_EQ(copy_bytes(), bytes);
  }

  // The same crawl rewritten: searches see the new texts.
  rows = make_rows("other.test");
  store(rows);
  for (CrawlPageRequest& r : requests) {
    if (r.query == "large.test/") r.query = "other.test/";
    if (r.query == "large.test") r.query = "other.test";
  }
  check_all();

  // Changed through another connection after the pages above: what they
  // counted is not taken for the tables as they are now (a row gone from
  // the row index goes from the search index with it).
  // The quick filters' changes take the first page's rows (the most words)
  // out of their lists, and put some back.
  for (const char* change : {"DELETE FROM crawl_row_facets WHERE crawl_id=7 AND tab='Internal' AND position=4100",
                             "DELETE FROM crawl_row_index WHERE crawl_id=7 AND position=2000;"
                             "DELETE FROM crawl_row_search WHERE rowid=7*4294967296+2000",
                             "DELETE FROM crawl_row_facets WHERE crawl_id=7 AND tab='__segment__' AND position IN "
                             "(SELECT position FROM crawl_row_index WHERE crawl_id=7 AND words=6 AND position<3000)"}) {
    SCOPED_TRACE(change);
    auto other = open_database(temp_db_.path());
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_TRUE(other->execute_batch(change).ok());
    check_all();
  }
  // ... and through this connection, outside a page's read.
  ASSERT_TRUE(conn()
                  .execute("INSERT INTO crawl_row_facets(crawl_id,tab,label,position) SELECT 7,'__segment__',"
                           "'nonindexable',position FROM crawl_row_index WHERE crawl_id=7 AND words=6 AND "
                           "position<1000")
                  .ok());
  check_all();
}

// The first search of a crawl reads its texts' copy a piece at a time and
// has them read into memory after it, apart: the pages it gives and those
// of the searches from the held texts are the page query's own. Searches of
// one and two characters and common ones (in memory), narrowed by quick
// filters, over texts read in several pieces a chunk, one text longer than
// a piece; and the crawl rewritten with as many rows right after a first
// search, while its texts may still be being read: the next pages are the
// new texts', not the old ones held; and rewritten again and searched
// before that commits. A crawl just stored has its texts held from the save.
TEST_F(CrawlPageSize, FirstSearchFromTheCopyAndSearchesOfTheHeldTextsMatchThePageQuery) {
  auto make_rows = [](const std::string& host) {
    std::vector<CrawlRow> rows;
    for (int i = 0; i < 4200; ++i) {
      CrawlRow row =
          testing_support::page_row("https://" + host + "/" + std::to_string(i % 89) + "/q" + std::to_string(i));
      row.wordCount = static_cast<std::uint64_t>(i % 5);
      row.indexability = i % 4 == 0 ? "Non-indexable" : "Indexable";
      if (i == 2050) row.description = std::string(300 << 10, 'x') + " " + host + " zq";
      rows.push_back(testing_support::classified(row));
    }
    return rows;
  };
  std::vector<CrawlRow> rows = make_rows("first.test");
  store_rows(conn(), 7, rows);

  std::vector<CrawlPageRequest> requests;
  for (const char* search : {"q", "zq", "/q", "first.test/", "x"}) {
    for (const char* segment : {"", "nonindexable", "html"}) {
      for (const char* sort : {"", "words"}) {
        for (std::uint64_t offset : {0, 3000}) {
          CrawlPageRequest r = request("Internal");
          r.issueFilter = "";
          r.query = search;
          r.segment = segment;
          r.sort = sort;
          r.direction = "desc";
          r.offset = offset;
          r.limit = 20;
          requests.push_back(r);
        }
      }
    }
  }
  auto page = [&](const CrawlPageRequest& r) {
    auto found = read_crawl_page(conn(), r);
    EXPECT_TRUE(found.ok()) << found.error();
    return found.ok() ? PageAnswer(found->total, urls_of(*found)) : PageAnswer{};
  };
  // Just stored: the texts written are held from the save on, and the
  // searches of them are the page query's.
  EXPECT_EQ(settle_cached_search_texts(), std::optional<std::int64_t>(7));
  for (const CrawlPageRequest& r : requests) {
    SCOPED_TRACE("held from the save: " + r.query + " " + r.segment + " " + r.sort + " " + std::to_string(r.offset));
    EXPECT_EQ(page(r), reference_page(conn(), r, rows));
  }
  for (const CrawlPageRequest& r : requests) {
    SCOPED_TRACE(r.query + " " + r.segment + " " + r.sort + " " + std::to_string(r.offset));
    forget_cached_search_texts();
    const PageAnswer first = page(r);
    EXPECT_EQ(settle_cached_search_texts(), std::optional<std::int64_t>(7));
    EXPECT_EQ(first, reference_page(conn(), r, rows));
    EXPECT_EQ(page(r), first);
  }

  forget_cached_search_texts();
  (void)page(requests.front());
  const std::vector<CrawlRow> rewritten = make_rows("other.test");
  ASSERT_TRUE(conn().execute_batch("BEGIN;DELETE FROM crawl_rows WHERE crawl_id=7;").ok());
  store_rows(conn(), 7, rewritten);
  ASSERT_TRUE(conn().execute_batch("COMMIT;").ok());
  (void)settle_cached_search_texts();
  for (CrawlPageRequest r : requests) {
    if (r.query == "first.test/") r.query = "other.test/";
    SCOPED_TRACE(r.query + " " + r.segment + " " + r.sort + " " + std::to_string(r.offset));
    EXPECT_EQ(page(r), reference_page(conn(), r, rewritten));
  }

  // Rewritten back and searched in the same transaction, before it commits:
  // another connection would read the texts as committed, the old ones, so
  // the search holds what it read itself.
  ASSERT_TRUE(conn().execute_batch("BEGIN;DELETE FROM crawl_rows WHERE crawl_id=7;").ok());
  store_rows(conn(), 7, rows);
  (void)page(requests.front());
  (void)settle_cached_search_texts();
  ASSERT_TRUE(conn().execute_batch("COMMIT;").ok());
  for (const CrawlPageRequest& r : requests) {
    SCOPED_TRACE(r.query + " " + r.segment + " " + r.sort + " " + std::to_string(r.offset));
    EXPECT_EQ(page(r), reference_page(conn(), r, rows));
  }
}

using CrawlViewTables = testing_support::StoreTest;

// A database from before the plan helpers gets them on first use, loses the
// second facet index, and stale statistics of the paging tables are
// replaced; other tables' are kept.
TEST_F(CrawlViewTables, OlderDatabaseGetsThePlanIndexesAndStatistics) {
  ASSERT_TRUE(conn()
                  .execute_batch(std::string(CRAWL_ROW_FACETS_TABLE) + std::string(CRAWL_ROW_INDEX_TABLE) +
                                 "CREATE INDEX idx_crawl_row_facets_page ON "
                                 "crawl_row_facets(crawl_id,tab,label,position);"
                                 "ANALYZE sqlite_schema;INSERT INTO sqlite_stat1 VALUES"
                                 "('crawl_row_facets','idx_crawl_row_facets_page','10 10 10 10 1'),"
                                 "('crawl_rows','idx_crawl_rows_crawl','5 5 1');")
                  .ok());
  ASSERT_TRUE(ensure_crawl_view_tables(conn()).ok());
  const auto stat_of = [&](std::string_view index) {
    auto stat = conn().query_value<std::string>("SELECT stat FROM sqlite_stat1 WHERE idx=?1", index);
    return stat.ok() ? *stat : std::string("missing");
  };
  for (const PlannerStat& row : CRAWL_ROW_QUERY_STATS) {
    EXPECT_EQ(stat_of(row.index), row.stat) << row.index;
    EXPECT_EQ(conn().query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_schema WHERE name=?1", row.index).value(),
              1)
        << row.index;
  }
  EXPECT_EQ(stat_of("idx_crawl_rows_crawl"), "5 5 1");
  EXPECT_EQ(stat_of("idx_crawl_row_facets_page"), "missing");
  EXPECT_EQ(conn()
                .query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_schema WHERE name='idx_crawl_row_facets_page'")
                .value(),
            0);
}

TEST(CrawlRowIndexFields, SearchTextAndQuickFilters) {
  CrawlRow row;
  row.url = "https://Ex.test/ÄB";
  row.title = "Title";
  row.indexability = "indexable";
  row.contentType = "TEXT/HTML";
  EXPECT_EQ(crawl_row_search_text(row), "https://ex.test/äb title   indexable ");
  EXPECT_EQ(crawl_row_quick_filters(row), std::vector<std::string_view>{"nonindexable"});

  row.contentType = "application/xhtml+xml, text/html";
  row.indexability = "Indexable";
  row.issues["H1"] = {};
  EXPECT_EQ(crawl_row_quick_filters(row), (std::vector<std::string_view>{"html", "indexable"}));
  row.issues["H1"] = {"Missing H1"};
  row.issues["Issue Pages"] = {"H1: Missing H1"};
  EXPECT_EQ(crawl_row_quick_filters(row), (std::vector<std::string_view>{"html", "indexable", "issues"}));
  const std::string text = crawl_row_search_text(row);
  EXPECT_NE(text.find("missing h1"), std::string::npos);
  EXPECT_NE(text.find("h1: missing h1"), std::string::npos);

  // An empty label still takes its blank.
  CrawlRow blank;
  blank.url = "U";
  blank.issues["A"] = {"", "Lab"};
  EXPECT_EQ(crawl_row_search_text(blank),
            "u    "
            "  lab");
}

}  // namespace
}  // namespace pellark
