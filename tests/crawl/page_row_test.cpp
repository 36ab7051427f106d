/*
 * Checks how a fetched response becomes a crawl row, first by feeding build_page_row hand-built
 * responses of each kind, then by crawling a fixture site end to end. In the end-to-end test each
 * row goes through classify_crawl_row, then materialize_cross_row_issues runs over all rows, and
 * the flagged URLs are compared with the set the site was built to break. issues_without_pages
 * drops the ISSUE_PAGES category, so both tests compare only the other categories. The per-label
 * counts printed from the crawl are diagnostics; only the flagged set is asserted.
 */
#include "crawl/page_row.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../support/http_fixture.hpp"
#include "analysis/classifier.hpp"
#include "analysis/facets.hpp"
#include "crawl/crawl_loop.hpp"

namespace pellark {
namespace {

using IssueMap = std::map<std::string, std::vector<std::string>>;
using test::FixtureServer;
using test::ScopedEnv;

// Copies every issue category except ISSUE_PAGES, so expectations never spell that category out.
// An empty map means the row has no other finding.
IssueMap issues_without_pages(const CrawlRow& row) {
  IssueMap out;
  for (const auto& [category, labels] : row.issues)
    if (category != ISSUE_PAGES) out[category] = labels;
  return out;
}

// A page with nothing to report but its own shortness.
const std::string GOOD_PAGE =
    "<!doctype html><html lang=en><head><meta charset=utf-8><meta name=viewport content='width=device-width'>"
    "<title>T</title></head><body><h1>H</h1><a href='/home'>home</a></body></html>";

// One case of the table-driven test: the response to fake, whether its body should be read as
// markup, and the issue map expected once ISSUE_PAGES is removed.
struct ResponseCase {
  const char* name;
  int status;
  std::string content_type;  // empty: no Content-Type header
  std::string body;
  std::vector<HttpHeader> headers;
  bool parsed;  // read as markup: its heading and links are the page's
  IssueMap expected;
};

// Responses that are not markup are measured from their bytes and headers;
// redirect and error responses carry their response findings, not the
// findings of a page's content.
TEST(PageRow, WhatAResponseIsDecidesWhatIsCheckedAndFound) {
  // A 3,000,000-byte body, reported as "Large response". A title and a link are planted at offset
  // 1000, so if the image were read as markup, the outgoingUrls check below would see the link.
  std::string image(3'000'000, '\x89');
  image.replace(1000, 40, "<title>x</title><a href='/from-image'>y</a>");
  const std::vector<ResponseCase> cases = {
      {"image", 200, "image/png", image, {}, false, {{"Delivery", {"Large response"}}}},
      {"document with noindex",
       200,
       "application/pdf",
       GOOD_PAGE,
       {{"X-Robots-Tag", "NoIndex"}},
       false,
       {{"Directives", {"Non-indexable: noindex"}}}},
      {"redirect with a page",
       301,
       "text/html",
       GOOD_PAGE,
       {{"Location", "/new"}},
       false,
       {{"Response Codes", {"Redirect"}}, {"Directives", {"Non-indexable: redirect"}}}},
      {"404 page",
       404,
       "text/html; charset=utf-8",
       GOOD_PAGE,
       {},
       true,
       {{"Response Codes", {"4xx client error"}}, {"Directives", {"Non-indexable: response"}}}},
      // The server's stock error page is not judged as a page of the site.
      {"410 page without a head",
       410,
       "text/html",
       "<h1>Gone</h1><a href='/home'>home</a>",
       {},
       true,
       {{"Response Codes", {"4xx client error"}}, {"Directives", {"Non-indexable: response"}}}},
      {"500 page",
       500,
       "text/html",
       GOOD_PAGE,
       {},
       true,
       {{"Response Codes", {"5xx server error"}}, {"Directives", {"Non-indexable: response"}}}},
      {"no content type", 200, "", GOOD_PAGE, {}, true, {}},
      {"XHTML", 200, "application/xhtml+xml", GOOD_PAGE, {}, true, {}},
      {"page",
       200,
       "text/html",
       GOOD_PAGE,
       {},
       true,
       {{"Page Titles", {"Too short"}},
        {"Meta Description", {"Missing"}},
        {"H2", {"Missing H2"}},
        {"Content", {"Thin content"}},
        {"Structured Data", {"Missing structured data"}},
        {"Links", {"Orphan candidate"}}}},
  };
  // Only the crawl host is set, so '/home' resolves on the same site and becomes the single offer
  // that parsed cases expect.
  PageRowSettings settings;
  settings.checks.crawl_host = "site.test";
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse response;
    response.status = c.status;
    response.url = "https://site.test/x";
    response.body = c.body;
    // The wire size equals the body length, so the sizeBytes check for unparsed 200 responses
    // compares against the bytes as sent.
    response.wire_body_bytes = c.body.size();
    response.headers = c.headers;
    if (!c.content_type.empty()) response.headers.push_back({"Content-Type", c.content_type});
    // Every case gets these security headers, so no expected map has to list security findings.
    response.headers.push_back({"Strict-Transport-Security", "max-age=63072000"});
    response.headers.push_back({"Content-Security-Policy", "default-src 'self'"});
    // The row is built with the same admission time the fetch carries.
    PageFetch fetch{*Url::parse("https://site.test/x"), 1, 0, std::chrono::steady_clock::now(), std::move(response)};
    const BuiltRow built = build_page_row(settings, fetch, fetch.admitted_at);
    const CrawlRow& row = built.row;

    EXPECT_EQ(issues_without_pages(row), c.expected);
    // A non-empty h1 shows the body was parsed. The 410 body without a head still counts as parsed
    // because its h1 is read.
    EXPECT_EQ(!row.h1.empty(), c.parsed);
    if (c.parsed) {
      ASSERT_EQ(built.offers.size(), 1u);
      EXPECT_EQ(built.offers[0].url.href(), "https://site.test/home");
      EXPECT_FALSE(row.contentHash.empty());
    } else {
      EXPECT_EQ(row.wordCount, 0u);
      EXPECT_EQ(row.contentHash, "");  // no content: never an exact duplicate
      EXPECT_EQ(row.contentFingerprint, "");
      EXPECT_TRUE(row.outgoingUrls.empty());
      EXPECT_TRUE(row.audit.accessibilityIssues.empty());
      EXPECT_TRUE(row.audit.htmlIssues.empty());
    }
    // Size is checked only for successful responses that were not read as markup.
    if (c.status == 200 && !c.parsed) {
      EXPECT_EQ(row.sizeBytes, c.body.size());  // bytes as sent
    }
  }
}

// A site the way real ones are: pages, old URLs redirecting to them (with
// the server's small HTML body), images, documents, a few broken links and
// an error. The site sends its security headers everywhere; it is served
// over plain HTTP, so "Insecure HTTP" is on every row and is left aside.
// Every row flagged must have a real issue: the redirects, the broken
// links, the error.
TEST(PageRow, OnARealSiteOnlyRowsWithRealIssuesAreFlagged) {
  // The fixture server listens on a loopback address, so the crawl can reach it only when private
  // outbound traffic is allowed.
  ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureServer site("127.0.48.31");
  const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Security-Policy", "default-src 'self'"}};
  // Chapter pages; each also has an /old/ redirect, giving 30 pages plus 30 redirects.
  constexpr int PAGES = 30;
  std::string words;
  // 240 words cycling through 50 distinct ones keep pages from being thin, and the chapter number
  // appended after them makes each page's text different.
  for (int w = 0; w < 240; ++w) words += "word" + std::to_string(w % 50) + " ";
  std::set<std::string> flagged_by_design;
  for (int i = 0; i < PAGES; ++i) {
    const std::string n = std::to_string(i);
    const std::string path = i == 0 ? "/" : "/guide/" + n;
    // Each page links home, to the next chapter, to its own old URL and to one of 15 images. The
    // next chapter is i % 29 + 1, so it wraps and never points at '/'. For example, i = 28 gives
    // /guide/29 and i = 29 gives /guide/1.
    std::string links = "<a href='/'>home</a><a href='/guide/" + std::to_string(i % (PAGES - 1) + 1) +
                        "'>next</a><a href='/old/" + n + "'>old</a><img src='/img/" + std::to_string(i % 15) +
                        ".png' alt='figure'>";
    // Pages 0, 10 and 20 add a link to a missing page and one to a PDF, giving three 404 rows and
    // three document rows.
    if (i % 10 == 0) links += "<a href='/missing/" + n + "'>gone</a><a href='/files/" + n + ".pdf'>pdf</a>";
    // Only page 7 links to the single 500 URL, so that row is reached exactly once.
    if (i == 7) links += "<a href='/broken'>broken</a>";
    site.page(
        path,
        "<!doctype html><html lang=en><head><meta charset=utf-8><meta name=viewport content='width=device-width'>"
        "<title>The guide to everything, chapter number " +
            n +
            " of it</title>"
            "<meta name=description content='Chapter " +
            n + " of the guide: " + std::string(80, 'x') +
            "'>"
            "<link rel=canonical href='" +
            path +
            "'><script type='application/ld+json'>{\"@context\":\"https://schema.org\",\"@type\":\"Thing\"}</script>"
            "</head><body><h1>Chapter " +
            n + "</h1><h2>Details</h2><p>" + words + n + " unique" + n + "</p>" + links + "</body></html>",
        "text/html; charset=utf-8", 200, headers);
    // Each old URL answers 301 with a small server-style HTML body and the same headers. A
    // redirect is a real finding, so each one joins flagged_by_design.
    site.on("/old/" + n, [path, headers](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", path);
      for (const auto& [k, v] : headers) res.set_header(k, v);
      res.set_content("<html><head><title>301 Moved Permanently</title></head><body>Moved</body></html>", "text/html");
    });
    flagged_by_design.insert(site.url("/old/" + n));
  }
  // Fifteen images, each filled with a different byte, served with the same headers as the pages.
  for (int k = 0; k < 15; ++k) {
    site.page("/img/" + std::to_string(k) + ".png", "\x89PNG\r\n\x1a\n" + std::string(5000, static_cast<char>(k)),
              "image/png", 200, headers);
  }
  for (int i = 0; i < PAGES; i += 10) {
    const std::string n = std::to_string(i);
    site.page("/files/" + n + ".pdf", "%PDF-1.4 " + words, "application/pdf", 200, headers);
    site.page("/missing/" + n, "<html><title>Not found</title><h1>Not found</h1></html>", "text/html", 404, headers);
    flagged_by_design.insert(site.url("/missing/" + n));
  }
  site.page("/broken", "<html><title>Error</title><p>Something broke</p></html>", "text/html", 500, headers);
  flagged_by_design.insert(site.url("/broken"));

  auto crawled = run_crawl(site.url("/"), 0, std::nullopt);
  ASSERT_TRUE(crawled.ok()) << crawled.error();
  std::vector<CrawlRow> rows = std::move(crawled).value();
  // A loaded machine makes no response slow.
  for (CrawlRow& row : rows) {
    // Response time is zeroed before classifying each row, so a slow machine adds no slowness
    // finding. Cross-row issues are then computed over the whole classified set.
    row.responseTimeMs = 0;
    row = classify_crawl_row(std::move(row));
  }
  materialize_cross_row_issues(rows);
  // 30 pages, 30 redirects, 15 images, 3 PDFs, 3 missing pages and the one 500 page make 82 rows.
  ASSERT_EQ(rows.size(), std::size_t{PAGES + PAGES + 15 + 3 + 3 + 1});

  std::set<std::string> flagged;
  std::map<std::string, std::size_t> label_rows;
  for (const CrawlRow& row : rows) {
    bool real = false;
    for (const auto& [category, labels] : issues_without_pages(row)) {
      for (const auto& label : labels) {
        // Counts rows per category-and-label pair for the printout only.
        ++label_rows[category + ": " + label];
        // A row is flagged once it carries any label other than Security's "Insecure HTTP", which
        // every row on this plain-HTTP site has.
        real = real || !(category == "Security" && label == "Insecure HTTP");
      }
    }
    if (real) flagged.insert(row.url);
  }
  const CrawlFacets facets = build_crawl_facets(rows);
  std::cout << "URLs with issues: " << facets.issueCount << " of " << rows.size()
            << "; besides Insecure HTTP: " << flagged.size() << "\n";
  for (const auto& [label, count] : label_rows) std::cout << "  " << label << ": " << count << "\n";
  // Exactly the redirects, the missing pages and the 500 page must be flagged; any extra or absent
  // URL fails here.
  EXPECT_EQ(flagged, flagged_by_design);
}

}  // namespace
}  // namespace pellark
