// The crawl order is a contract: a generated local site crawled under a few
// settings must give exactly the rows recorded in tests/data/crawl_golden/
// (every field, in order). Response times are set to 0 and the rows
// classified again, so that a slow machine cannot change them; the site's
// address is written as "{site}", so the files hold for any address.
//
// The site is served on port 80 (so that its URLs carry no port) of
// CRAWL_GOLDEN_ADDRESS, 127.0.26.10 when unset.
// Re-record after an intended change of the crawl with
//   CRAWL_GOLDEN_RECORD=1 build/test_crawl --gtest_filter='CrawlGolden.*'
// and say in the commit which rows changed and why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/http_fixture.hpp"
#include "analysis/classifier.hpp"
#include "crawl/crawl_loop.hpp"

namespace pellark {
namespace {

using test::FixtureServer;
using test::ScopedEnv;

std::string golden_address() {
  const char* address = std::getenv("CRAWL_GOLDEN_ADDRESS");
  return address && *address ? address : "127.0.26.10";
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Home, a trailing-slash redirect, a chain, an absolute redirect, robots
// rules, a nofollow page, duplicate links (fragments, repeats, a trailing
// slash), images, a 404, sitemaps (an index, a nested one, one from
// robots.txt) and forty generated pages that link to each other.
void serve_site(FixtureServer& site, const std::string& address) {
  const std::string origin = "http://" + address;
  site.page("/robots.txt",
            "User-agent: *\nDisallow: /private\nAllow: /private/open\n\nUser-agent: other\nDisallow: /\n\n"
            "Sitemap: " +
                origin + "/extra.xml\n",
            "text/plain")
      .page("/sitemap.xml", "<sitemapindex><sitemap><loc>" + origin + "/pages.xml</loc></sitemap></sitemapindex>",
            "application/xml")
      .page("/pages.xml",
            "<urlset><url><loc>" + origin + "/from-sitemap</loc></url><url><loc>" + origin +
                "/p/39#frag</loc></url><url><loc>" + origin + "/howto</loc></url></urlset>",
            "application/xml")
      .page("/extra.xml", "<urlset><url><loc>" + origin + "/only-extra</loc></url></urlset>", "application/xml")
      .page("/",
            "<html lang='en'><head><title>Home</title><meta name=description content='The home page'>"
            "<meta name=viewport content='width=device-width'></head><body><h1>Welcome</h1>"
            "<a href='/a'>A</a> <a href='/b'>B</a> <a href='/a'>A again</a> <a href='/a#part'>A part</a> "
            "<a href='/howto'>How to</a> <a href='/old'>Old</a> <a href='/r1'>Chain</a> "
            "<a href='/private/secret'>Secret</a> <a href='/private/open'>Open</a> <a href='/missing'>Missing</a> "
            "<a href='/nf'>Nofollow</a> <a href='https://elsewhere.example/page'>Out</a> <a href='/p/0'>Pages</a>"
            "<img src='/logo.png' alt='logo'><img src='/logo.png'><video><source src='/clip.mp4'></video>"
            "</body></html>")
      .page("/a",
            "<title>A</title><h1>A</h1><p>alpha words here</p><a href='/'>home</a><a href='/b'>b</a>"
            "<a href='/p/1'>one</a><a href='/a/'>a with slash</a><a href='/A'>upper</a>")
      .page("/b", "<title>B</title><link rel=canonical href='/b-canonical'><p>beta</p><a href='/p/2'>two</a>")
      .page("/A", "<title>Upper A</title><p>upper</p>")
      .redirect("/howto", "/howto/", 301)
      .page("/howto/", "<title>How to</title><h1>Steps</h1><a href='step1'>first</a><a href='/howto'>back</a>")
      .page("/howto/step1", "<title>Step 1</title><p>do this</p>")
      .redirect("/old", origin + "/new", 301)
      .page("/new", "<title>New</title><p>moved here</p>")
      .redirect("/r1", "/r2")
      .redirect("/r2", "/p/3")
      .page("/private/secret", "<title>Secret</title>")
      .page("/private/open", "<title>Open</title>")
      .page("/nf", "<meta name=robots content='nofollow'><title>NF</title><a href='/nf-child'>c</a><img src='/nf.png'>")
      .page("/nf-child", "<title>Never</title>")
      .page("/nf.png", "PNG", "image/png")
      .page("/logo.png", "PNG", "image/png")
      .page("/clip.mp4", "MP4", "video/mp4")
      .page("/from-sitemap", "<title>From the sitemap</title><a href='/p/20'>twenty</a>")
      .page("/only-extra", "<title>Extra</title>");
  constexpr int PAGES = 40;
  for (int i = 0; i < PAGES; ++i) {
    const std::string n = std::to_string(i);
    site.page("/p/" + n, "<html lang='en'><title>Page " + n + "</title><h1>Page " + n + "</h1><p>words of page " + n +
                             "</p><a href='/p/" + std::to_string((i * 7 + 1) % PAGES) + "'>next</a><a href='/p/" +
                             std::to_string((i * 3 + 2) % PAGES) + "'>other</a><a href='/p/" + n +
                             "'>self</a><a href='/p/" + n + "/'>self with slash</a><img src='/img/" +
                             std::to_string(i % 5) + ".png' alt='pic'></html>");
  }
  for (int k = 0; k < 5; ++k) site.page("/img/" + std::to_string(k) + ".png", "PNG" + std::to_string(k), "image/png");
}

std::string golden_text(std::vector<CrawlRow> rows, const std::string& address) {
  std::string out;
  for (CrawlRow& row : rows) {
    row.responseTimeMs = 0;
    row = classify_crawl_row(std::move(row));
    out += to_json(row);
    out += '\n';
  }
  replace_all(out, "http://" + address, "http://{site}");
  return out;
}

struct GoldenCase {
  const char* name;
  std::uint64_t limit;
  CrawlOptions options;
  const char* file = nullptr;  // another case's recording, when not its own
};

std::vector<GoldenCase> golden_cases() {
  CrawlOptions unfiltered;
  unfiltered.respectRobots = false;
  unfiltered.maxDepth = 2;
  unfiltered.maxRedirects = 1;
  unfiltered.concurrency = 1;
  // Many requests at once, spread over more than one transfer thread: the
  // same rows in the same order.
  CrawlOptions wide;
  wide.concurrency = 32;
  return {
      {"unlimited", 0, {}},  // sitemaps read
      {"limited", 12, {}},   // no sitemap; links bounded at three times the limit
      {"unfiltered", 0, unfiltered},
      {"unlimited, 32 at once", 0, wide, "unlimited"},
  };
}

TEST(CrawlGolden, RowsAndOrderMatchTheRecordedCrawl) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  const std::string address = golden_address();
  FixtureServer site(address, 80);
  serve_site(site, address);
  const bool record = std::getenv("CRAWL_GOLDEN_RECORD") != nullptr;

  for (const GoldenCase& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    auto rows = run_crawl("http://" + address + "/", c.limit, c.options);
    ASSERT_TRUE(rows.ok()) << rows.error();
    const std::string actual = golden_text(std::move(rows).value(), address);
    const std::string path =
        std::string(PELLARK_TEST_DATA_DIR) + "/crawl_golden/" + (c.file ? c.file : c.name) + ".jsonl";
    if (record) {
      if (c.file) continue;
      std::ofstream(path, std::ios::binary) << actual;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    // Line by line, so that a failure names the first row that differs.
    std::istringstream want(expected.str()), got(actual);
    std::string want_line, got_line;
    for (int line = 1;; ++line) {
      const bool more_want = static_cast<bool>(std::getline(want, want_line));
      const bool more_got = static_cast<bool>(std::getline(got, got_line));
      if (!more_want && !more_got) break;
      ASSERT_EQ(got_line, want_line) << "row " << line << " of " << path;
    }
  }
}

// A crawl stopped after some rows and resumed from them (with what their
// pages offered, as the observer saw it) ends with exactly the rows of the
// uninterrupted crawl: the same URLs, order, depths and fields. Stopped at
// batch boundaries and, by dropping the last rows, inside a batch.
class StoppingObserver : public CrawlObserver {
 public:
  explicit StoppingObserver(std::size_t after) : after_(after) {}
  CrawlGate gate() override { return offered.size() >= after_ ? CrawlGate::kStop : CrawlGate::kRun; }
  void queue_size(std::uint64_t, std::uint64_t) override {}
  void row_done(const std::vector<CrawlRow>&, const std::vector<std::string>& urls) override {
    offered.push_back(urls);
  }
  std::vector<std::vector<std::string>> offered;

 private:
  std::size_t after_;
};

TEST(CrawlGolden, AResumedCrawlEndsWithTheRowsOfAnUninterruptedOne) {
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  const char* own = std::getenv("CRAWL_GOLDEN_RESUME_ADDRESS");
  const std::string address = own && *own ? own : "127.0.26.11";
  FixtureServer site(address, 80);
  serve_site(site, address);
  std::ifstream in(std::string(PELLARK_TEST_DATA_DIR) + "/crawl_golden/unlimited.jsonl", std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();

  struct Stop {
    std::size_t after;  // rows before the stop
    std::size_t kept;   // rows the resumed crawl gets (fewer: stopped inside a batch)
  };
  for (const Stop stop : {Stop{1, 1}, Stop{4, 4}, Stop{13, 13}, Stop{13, 11}, Stop{30, 27}, Stop{61, 61}}) {
    SCOPED_TRACE(std::to_string(stop.after) + " rows, " + std::to_string(stop.kept) + " kept");
    StoppingObserver first(stop.after);
    auto begun = run_crawl("http://" + address + "/", 0, std::nullopt, {}, &first);
    ASSERT_TRUE(begun.ok()) << begun.error();
    std::vector<CrawlRow> rows = std::move(begun).value();
    ASSERT_GE(rows.size(), stop.kept);
    rows.resize(stop.kept);
    first.offered.resize(stop.kept);
    auto resumed =
        run_crawl("http://" + address + "/", 0, std::nullopt, std::move(rows), nullptr, std::move(first.offered));
    ASSERT_TRUE(resumed.ok()) << resumed.error();
    EXPECT_EQ(golden_text(std::move(resumed).value(), address), expected.str());
  }
}

}  // namespace
}  // namespace pellark
