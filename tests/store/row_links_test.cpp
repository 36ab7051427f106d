#include "store/row_links.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/crawl_store.hpp"
#include "store_fixture.hpp"

namespace pellark {
namespace {

using testing_support::page_row;

// The rows that count as linking to a URL, as the rows' `inlinks` count
// them: a link to the URL itself; where the URL is a row's, also a link
// without a row of its own that differs from it only in trailing slashes,
// and a link to a redirect that only adds or drops the slash on its way to
// the URL. In crawl order, each row once.
std::vector<std::string> oracle(const std::vector<CrawlRow>& rows, const std::string& url) {
  auto bare = [](std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
  };
  std::set<std::string> row_urls;
  for (const CrawlRow& row : rows) row_urls.insert(row.url);
  auto counts_for_url = [&](const std::string& link) {
    if (link == url) return true;
    if (!row_urls.contains(url) || bare(link) != bare(url)) return false;
    if (!row_urls.contains(link)) return true;
    for (const CrawlRow& row : rows)
      if (row.url == link && row.status >= 300 && row.status < 400 && row.finalUrl == url) return true;
    return false;
  };
  std::vector<std::string> from;
  for (const CrawlRow& row : rows) {
    for (const SharedText& out : row.outgoingUrls) {
      if (counts_for_url(out.str())) {
        from.push_back(row.url);
        break;
      }
    }
  }
  return from;
}

// A site whose pages link to a menu shared by all, to random pages (with and
// without a trailing slash, some twice, some to themselves) and to pages
// that were never crawled; a few pages are reached through a redirect that
// adds their trailing slash.
std::vector<CrawlRow> linked_site(std::size_t pages, std::uint32_t seed) {
  std::mt19937 random(seed);
  auto page_url = [](std::size_t i) { return "https://s.test/p" + std::to_string(i) + (i % 3 ? "/" : ""); };
  std::vector<CrawlRow> rows;
  for (std::size_t i = 0; i < pages; ++i) {
    CrawlRow row = page_row(page_url(i));
    row.status = i % 7 == 0 ? 404 : 200;
    row.outgoingUrls = {"https://s.test/p0", "https://s.test/p1/"};
    for (int k = 0; k < 6; ++k) {
      const std::size_t to = random() % (pages + 3);
      std::string link = to < pages ? page_url(to) : "https://s.test/never" + std::to_string(to);
      if (random() % 2) link += "/";
      row.outgoingUrls.push_back(link);
      if (random() % 5 == 0) row.outgoingUrls.push_back(link);
    }
    if (i % 4 == 0) row.outgoingUrls.push_back(row.url);
    rows.push_back(classify_crawl_row(std::move(row)));
  }
  for (std::size_t i = 12; i < pages; i += 15) {
    CrawlRow redirect = page_row(page_url(i) + "/");
    redirect.status = 301;
    redirect.finalUrl = page_url(i);
    redirect.outgoingUrls.clear();
    rows.push_back(classify_crawl_row(std::move(redirect)));
  }
  return rows;
}

// Every incoming link of `url`, read page by page.
std::vector<std::string> read_all(LocalDb& db, std::int64_t crawl_id, const std::string& url, std::uint64_t size,
                                  std::uint64_t* total = nullptr) {
  std::vector<std::string> from;
  for (std::uint64_t offset = 0;; offset += size) {
    auto page = load_incoming_links(db, crawl_id, url, offset, size);
    EXPECT_TRUE(page.ok()) << page.error();
    if (!page.ok()) return from;
    if (total) *total = page->total;
    EXPECT_LE(page->rows.size(), size);
    for (const IncomingLink& link : page->rows) from.push_back(link.url);
    if (page->rows.empty() || offset + size >= page->total) return from;
  }
}

class RowLinksTest : public testing_support::StoreTest {};

TEST_F(RowLinksTest, AnswersEveryUrlAsTheWholeCrawlRuleDoesPageByPage) {
  const std::vector<CrawlRow> rows = linked_site(300, 7);
  auto id = save_crawl(*db_, "p1", "https://s.test/", rows);
  ASSERT_TRUE(id.ok()) << id.error();

  std::vector<std::string> asked;
  for (const CrawlRow& row : rows) asked.push_back(row.url);
  for (std::string url : {"https://s.test/p0/", "https://s.test/p1", "https://s.test/never300",
                          "https://s.test/nowhere", "https://s.test/p2//"}) {
    asked.push_back(url);
  }
  for (const std::string& url : asked) {
    const std::vector<std::string> expected = oracle(rows, url);
    for (std::uint64_t size : {std::uint64_t{7}, CRAWL_PAGE_MAX_ROWS}) {
      std::uint64_t total = 0;
      EXPECT_EQ(read_all(*db_, *id, url, size, &total), expected) << url << " in pages of " << size;
      EXPECT_EQ(total, expected.size()) << url;
    }
  }

  // The menu target: every row, with the fields of the paging index.
  auto menu = load_incoming_links(*db_, *id, "https://s.test/p0", 14, 2);
  ASSERT_TRUE(menu.ok()) << menu.error();
  EXPECT_EQ(menu->total, 300u);
  ASSERT_EQ(menu->rows.size(), 2u);
  EXPECT_EQ(menu->rows[0].url, rows[14].url);
  EXPECT_EQ(menu->rows[0].status, 404);
  EXPECT_EQ(menu->rows[0].indexability, rows[14].indexability);
  EXPECT_EQ(menu->rows[1].position, 15u);

  struct Case {
    std::uint64_t offset, limit, rows;
  };
  for (const Case c :
       {Case{0, 0, 1}, Case{0, 100000, 300}, Case{299, 5, 1}, Case{300, 5, 0}, Case{~std::uint64_t{0}, 5, 0}}) {
    auto page = load_incoming_links(*db_, *id, "https://s.test/p0", c.offset, c.limit);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->rows.size(), c.rows) << c.offset << " " << c.limit;
    EXPECT_EQ(page->total, 300u);
  }
}

// A broken /en/howto lists only the page that links to it, not the pages
// that link to its working twin /en/howto/; a link to a redirect that only
// adds the slash counts for where it leads too.
TEST_F(RowLinksTest, SlashTwinsListOnlyThePagesLinkingToThemAsInlinksCounts) {
  const std::string site = "https://s.test";
  auto row = [&](const std::string& path, std::uint16_t status, std::vector<std::string> links,
                 const std::string& final_path = {}) {
    CrawlRow r = page_row(site + path);
    r.status = status;
    if (!final_path.empty()) r.finalUrl = site + final_path;
    r.outgoingUrls.clear();
    for (const std::string& link : links) r.outgoingUrls.push_back(site + link);
    return classify_crawl_row(std::move(r));
  };
  std::vector<CrawlRow> rows = {
      row("/", 200, {"/en/howto", "/en/howto/", "/docs"}),
      row("/en/howto", 404, {}),
      row("/en/howto/", 200, {}),
      row("/docs", 301, {}, "/docs/"),
      row("/docs/", 200, {}),
      row("/old", 200, {"/docs/", "/gone/"}),
  };
  for (int i = 0; i < 11; ++i) rows.push_back(row("/p" + std::to_string(i), 200, {"/en/howto/"}));
  auto id = save_crawl(*db_, "p1", site + "/", rows);
  ASSERT_TRUE(id.ok()) << id.error();

  std::vector<std::string> twin_sources = {site + "/"};
  for (int i = 0; i < 11; ++i) twin_sources.push_back(site + "/p" + std::to_string(i));
  struct Case {
    std::string path;
    std::vector<std::string> from;
  } cases[] = {
      {"/en/howto", {site + "/"}},
      {"/en/howto/", twin_sources},
      {"/docs", {site + "/"}},
      {"/docs/", {site + "/", site + "/old"}},
      {"/gone/", {site + "/old"}},  // no row: the links to it exactly
      {"/gone", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(*db_, *id, site + c.path, 5), c.from) << c.path;
    EXPECT_EQ(oracle(rows, site + c.path), c.from) << c.path;
  }
}

// An index written by the earlier rule (trailing slashes folded) is built
// again on first use.
TEST_F(RowLinksTest, AnIndexOfTheEarlierRuleIsBuiltAgain) {
  const std::vector<CrawlRow> rows = linked_site(60, 13);
  auto id = save_crawl(*db_, "p1", "https://s.test/", rows);
  ASSERT_TRUE(id.ok()) << id.error();
  temp_db_.exec("DELETE FROM crawl_link_source_format");
  temp_db_.exec("UPDATE crawl_link_sources SET source_count=1,sources=x'00' WHERE crawl_id=?1", *id);
  for (const std::string url : {"https://s.test/p0", "https://s.test/p5/", "https://s.test/p12"})
    EXPECT_EQ(read_all(*db_, *id, url, 50), oracle(rows, url)) << url;
}

TEST_F(RowLinksTest, BuildsTheIndexOnFirstUseForCrawlsStoredWithoutIt) {
  const std::vector<CrawlRow> rows = linked_site(120, 11);
  auto id = save_crawl(*db_, "p1", "https://s.test/", rows);
  ASSERT_TRUE(id.ok()) << id.error();
  // As a crawl stored before the index existed: no entries, no mark.
  temp_db_.exec("DELETE FROM crawl_link_sources WHERE crawl_id=?1", *id);
  temp_db_.exec("DELETE FROM crawl_link_source_crawls WHERE crawl_id=?1", *id);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_link_sources WHERE crawl_id=?1", *id), 0);

  for (const std::string url : {"https://s.test/p0", "https://s.test/p5/", "https://s.test/p9"}) {
    EXPECT_EQ(read_all(*db_, *id, url, 50), oracle(rows, url)) << url;
  }
  EXPECT_GT(value<std::int64_t>("SELECT COUNT(*) FROM crawl_link_sources WHERE crawl_id=?1", *id), 100);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_link_source_crawls WHERE crawl_id=?1", *id), 1);
}

TEST_F(RowLinksTest, AnUnknownCrawlIsAnErrorAndDeletingACrawlDropsItsLinks) {
  auto unknown = load_incoming_links(*db_, 99, "https://s.test/p0", 0, 10);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Crawl 99 does not exist");

  auto id = save_crawl(*db_, "p1", "https://s.test/", linked_site(20, 3));
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(delete_crawl(*db_, *id).ok());
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_link_sources WHERE crawl_id=?1", *id), 0);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM crawl_link_source_crawls WHERE crawl_id=?1", *id), 0);
  EXPECT_FALSE(load_incoming_links(*db_, *id, "https://s.test/p0", 0, 10).ok());
}

TEST_F(RowLinksTest, AWholeCrawlIsReadWhileTheSharedConnectionIsHeldAndWriting) {
  const std::vector<CrawlRow> rows = linked_site(200, 5);
  auto id = save_crawl(*db_, "p1", "https://s.test/", rows);
  ASSERT_TRUE(id.ok()) << id.error();

  auto reader = open_reading_connection(*db_);
  ASSERT_TRUE(reader.ok()) << reader.error();
  ASSERT_TRUE(reader->has_value());
  // The shared connection stays locked, in the middle of a write, for the
  // whole read.
  sql::Connection& shared = conn();
  ASSERT_TRUE(shared.execute_batch("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(shared.execute("DELETE FROM crawl_rows WHERE crawl_id=?1", *id).ok());
  auto loaded = load_stored_crawl(**reader, *id);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->size(), rows.size());
  EXPECT_EQ(loaded->back().url, rows.back().url);
  ASSERT_TRUE(shared.execute_batch("ROLLBACK").ok());
}

}  // namespace
}  // namespace pellark
