/*
 * Drives extract_page_fields through one helper that parses a page URL and wraps it at depth 2 in
 * PageFacts with a status, an x_robots string and HSTS/CSP flags. The helper returns the filled
 * CrawlRow together with the queue offers. Each test builds PageCheckSettings from a crawl host
 * and checks the measured fields, audit issue lists, link counts and offered URLs for one concern.
 * The concerns are general measurement, canonical and security defaults, browser-like parsing,
 * indexability and nofollow, link and size limits, hreflang, and the grammar check against a local
 * fixture server.
 */
#include "crawl/page_fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../support/http_fixture.hpp"
#include "crawl/page_extraction.hpp"

namespace pellark {
namespace {

// Holds the outputs of one extraction. offered() reduces the offers to their hrefs in queue order,
// so one vector comparison checks both the contents and the order.
struct Extracted {
  CrawlRow row;
  std::vector<QueueOffer> offers;
  std::vector<std::string> offered() const {
    std::vector<std::string> out;
    for (const auto& o : offers) out.push_back(o.url.href());
    return out;
  }
};

// Only crawl_host is set. It decides internal versus external: in MeasuresAPage, shop.test:8080
// counts as internal and other.test as external, so the port plays no part.
PageCheckSettings checks_for(std::string host) {
  PageCheckSettings s;
  s.crawl_host = std::move(host);
  return s;
}

// The defaults give a 200 response with an empty x_robots, no HSTS and no CSP. The parse result is
// dereferenced unchecked, so page_url must parse. facts holds only the address of the local url,
// which stays alive through the extract_page_fields call.
Extracted extract(const PageCheckSettings& settings, std::string_view page_url, std::string_view html, int status = 200,
                  std::string x_robots = "", bool hsts = false, bool csp = false) {
  const Url url = *Url::parse(page_url);
  PageFacts facts{&url, 2, status, std::move(x_robots), hsts, csp};
  Extracted out;
  extract_page_fields(settings, facts, html, out.row, out.offers);
  return out;
}

TEST(PageFields, MeasuresAPage) {
  const std::string html = R"(<!doctype html><html><head>
    <title> Shop   home </title>
    <meta name="description" content="">
    <meta name="description" content="later">
    <meta name="robots" content="INDEX, Follow">
    <link rel="canonical" href="/canon?x=1#top"><link rel="canonical" href="/second">
    <script type="application/ld+json">   </script>
    </head><body>
    <h1>Big <b>deal</b></h1><h2>One</h2><h2>Two</h2>
    <div itemscope typeof="Thing">Hello brave world</div>
    <img src="/a.png" alt=""><img src="https://cdn.other.test/b.png"><img src="/c.png" alt="c">
    <a href="/p1#frag">one</a><a href="/p1">again</a><a href="https://other.test/x">out</a>
    <a href="mailto:a@b.c">mail</a><a href="http://shop.test:8080/port"><img src="/d.png" alt="d"></a>
    <a href="/quiet"></a>
    </body></html>)";
  // The page URL carries a fragment and a directory path, so the test shows both how links resolve
  // and how the page's own fragment is dropped.
  auto page = extract(checks_for("shop.test"), "http://shop.test/dir/page#here", html);
  const CrawlRow& row = page.row;
  // Surrounding and repeated spaces collapse, so " Shop   home " becomes "Shop home".
  EXPECT_EQ(row.title, "Shop home");
  EXPECT_EQ(row.description, "");  // the first description element decides
  // Text of nested tags is joined, so <b>deal</b> contributes "deal".
  EXPECT_EQ(row.h1, "Big deal");
  // Only the first h2 is kept, and the first of the two canonical links is the one used below.
  EXPECT_EQ(row.h2, "One");
  // The relative href resolves against the page URL and keeps its own query and fragment.
  EXPECT_EQ(row.canonical, "http://shop.test/canon?x=1#top");
  // The value is lowercased, but its order and the ", " separator are kept.
  EXPECT_EQ(row.robots, "index, follow");
  EXPECT_EQ(row.language, "");
  EXPECT_EQ(row.structuredDataCount, 2u);  // the div matches two parts, counted once
  EXPECT_EQ(row.missingAltCount, 1u);      // alt="" marks a decorative image
  EXPECT_EQ(row.hreflangCount, 0u);
  EXPECT_TRUE(row.audit.hreflangIssues.empty());
  // mailto is neither internal nor external. The fragment is stripped from /p1#frag, and
  // duplicates stay, so /p1 is listed twice.
  EXPECT_EQ(row.internalLinks, 4u);  // /p1 twice, the other port, /quiet
  EXPECT_EQ(row.externalLinks, 1u);
  EXPECT_EQ(row.outgoingUrls, (std::vector<std::string>{"http://shop.test/p1", "http://shop.test/p1",
                                                        "http://shop.test:8080/port", "http://shop.test/quiet"}));
  EXPECT_EQ(row.externalOutgoingUrls, std::vector<std::string>{"https://other.test/x"});
  // Links first, then same-host images (not normalised, not counted).
  EXPECT_EQ(page.offered(),
            (std::vector<std::string>{"http://shop.test/p1", "http://shop.test/p1", "http://shop.test:8080/port",
                                      "http://shop.test/quiet", "http://shop.test/a.png", "http://shop.test/c.png",
                                      "http://shop.test/d.png"}));
  // Each offer is one level deeper than the page's depth of 2 passed by extract.
  for (const auto& o : page.offers) {
    EXPECT_EQ(o.depth, 3u);
    EXPECT_EQ(o.hops, 0u);
    EXPECT_TRUE(o.bounded);
  }
  // The 11 words are the ones in the hash text below: the head title and the empty anchor add
  // none.
  EXPECT_EQ(row.wordCount, 11u);
  // The hash is taken over the lowercased body text in document order, joined by single spaces.
  EXPECT_EQ(row.contentHash, content_hash("big deal one two hello brave world one again out mail"));
  // A script with only whitespace in it counts as invalid JSON-LD syntax.
  EXPECT_EQ(row.audit.structuredDataIssues, std::vector<std::string>{"Invalid JSON-LD syntax"});
  EXPECT_EQ(
      row.audit.accessibilityIssues,
      (std::vector<std::string>{"Missing html lang attribute", "Missing viewport meta tag", "1 images missing alt text",
                                "1 links have no accessible name"}));  // an image's alt text names its link
  // HTTP yields "Insecure HTTP" and csp=false yields "Missing CSP". HSTS is not reported on an
  // http page, whereas the https case below does report it.
  EXPECT_EQ(row.securityIssues, (std::vector<std::string>{"Insecure HTTP", "Missing CSP"}));
  EXPECT_EQ(row.indexability, "Indexable");
  EXPECT_TRUE(row.audit.crawlLimitIssues.empty());
}

TEST(PageFields, CanonicalDefaultsToThePageAndSecurityFollowsTheScheme) {
  auto page =
      extract(checks_for("s.test"), "https://s.test/a?q=1#f", "<html lang=en><p>x</p></html>", 200, "", false, true);
  // With no canonical link, the page URL minus its fragment is used.
  EXPECT_EQ(page.row.canonical, "https://s.test/a?q=1");
  EXPECT_EQ(page.row.language, "en");
  // An https page with csp=true but hsts=false reports only the missing HSTS.
  EXPECT_EQ(page.row.securityIssues, std::vector<std::string>{"Missing HSTS"});
  // With both flags set there are no security issues, even for an empty document.
  auto secured = extract(checks_for("s.test"), "https://s.test/", "", 200, "", true, true);
  EXPECT_TRUE(secured.row.securityIssues.empty());
  // Nothing to measure: empty content text.
  EXPECT_EQ(secured.row.wordCount, 0u);
  EXPECT_EQ(secured.row.contentHash, content_hash(""));
  EXPECT_EQ(secured.row.contentFingerprint, "ffffffffffffffff");
}

// The fields a browser's document gives: an SVG title is no page title, an
// XLink reference is no link, a template's contents are not on the page,
// NULs do not garble text, and U+0130 does not split its word.
TEST(PageFields, ReadThePageAsABrowserDoes) {
  using namespace std::string_literals;
  // Each case gives the expected title, h1, outgoing URLs and word count. The "Missing title
  // element" issue is expected only when the expected title is empty.
  struct Case {
    std::string html;
    std::string title;
    std::string h1;
    std::vector<std::string> links;
    std::size_t words;
  } cases[] = {
      {"<body><svg><title>Icon</title></svg><h1>Head</h1></body>", "", "Head", {}, 2},
      {"<title>Page</title><svg><title>Icon</title></svg>", "Page", "", {}, 1},
      {"<svg><a xlink:href='/xlink'>x</a><a href='/plain'>p</a></svg>", "", "", {"http://b.test/plain"}, 2},
      {"<template><a href='/hidden'>h</a><h1>Hidden words</h1></template><p>seen</p>", "", "", {}, 1},
      {"<h1>ab\0\0cd\0ef ghij</h1>"s, "", "abcdef ghij", {}, 2},
      {"<title>a\0b</title><p>D\u0130YARBAKIR \u0130stanbul'da</p>"s, "a\uFFFDb", "", {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    auto page = extract(checks_for("b.test"), "http://b.test/", c.html);
    EXPECT_EQ(page.row.title, c.title);
    EXPECT_EQ(page.row.h1, c.h1);
    EXPECT_EQ(page.row.outgoingUrls, c.links);
    EXPECT_EQ(page.row.wordCount, c.words);
    const bool has_title = !c.title.empty();
    // An SVG title alone (first case) still counts as a missing title.
    EXPECT_EQ(std::count(page.row.audit.htmlIssues.begin(), page.row.audit.htmlIssues.end(), "Missing title element"),
              has_title ? 0 : 1);
  }
}

TEST(PageFields, IndexabilityAndNofollow) {
  struct Case {
    std::string robots_meta;
    int status;
    std::string x_robots;
    std::string indexability;
    std::size_t offers;  // one link and one image
  };
  // The 404 row gives the response reason, while NOINDEX with a 500 reports noindex, so noindex is
  // decided first. A nofollow in x_robots still leaves both offers, but a meta nofollow leaves
  // one.
  for (const Case& c : {
           Case{"", 200, "", "Indexable", 2},
           Case{"", 404, "", "Non-indexable: response", 2},
           Case{"", 200, "noindex, nofollow", "Non-indexable: noindex", 2},
           Case{"NOINDEX", 500, "", "Non-indexable: noindex", 2},
           Case{"nofollow", 200, "", "Indexable", 1},
       }) {
    // robots_meta is spliced into a single-quoted content attribute, so the empty case yields
    // content=''.
    const std::string html =
        "<meta name=robots content='" + c.robots_meta + "'><a href='/next'>n</a><img src='/i.png'>";
    auto page = extract(checks_for("n.test"), "http://n.test/", html, c.status, c.x_robots);
    EXPECT_EQ(page.row.indexability, c.indexability) << c.robots_meta << c.status;
    EXPECT_EQ(page.offers.size(), c.offers) << c.robots_meta;
    // The link is still listed even when no offer is made for it.
    EXPECT_EQ(page.row.outgoingUrls.size(), 1u);  // listed even when not followed
  }
}

TEST(PageFields, LinkAndSizeLimits) {
  PageCheckSettings settings = checks_for("l.test");
  settings.max_links_per_page = 100;
  settings.max_page_bytes = 1024;
  std::string html = "<html>";
  // 250 empty anchors make a page well over the 1024-byte limit.
  for (int i = 0; i < 250; ++i) html += "<a href='/p" + std::to_string(i) + "'></a>";
  html += "</html>";
  auto page = extract(settings, "http://l.test/", html);
  // Only the first 100 links are counted and offered. The size issue is recorded, but the page is
  // still processed.
  EXPECT_EQ(page.row.internalLinks, 100u);
  EXPECT_EQ(page.offers.size(), 100u);
  // The size issue comes before the link issue and quotes the exact byte length of html.
  EXPECT_EQ(page.row.audit.crawlLimitIssues, (std::vector<std::string>{"Page size " + std::to_string(html.size()) +
                                                                           " bytes exceeds configured limit 1024 bytes",
                                                                       "Processed first 100 of 250 links"}));
  // The accessible-name check counts all 250 anchors, not just the 100 processed.
  EXPECT_EQ(page.row.audit.accessibilityIssues.back(), "250 links have no accessible name");
}

TEST(PageFields, Hreflang) {
  struct Case {
    std::string links;
    std::vector<std::string> issues;
  };
  // The self link has a trailing slash that the page URL lacks, yet no case containing it reports
  // a missing self-reference.
  const std::string self = "<link rel=alternate hreflang=en href='http://h.test/page/'>";
  for (const Case& c : {
           // x-default is matched without regard to case, as the second case shows.
           Case{self + "<link rel=alternate hreflang=x-default href='/'>", {}},
           Case{self + "<link rel=alternate hreflang=X-DEFAULT href='/'>", {}},
           Case{self + "<link rel=alternate hreflang=en_GB href='/gb'><link rel=alternate hreflang=e href='/e'>",
                {"Invalid hreflang code: en_GB", "Invalid hreflang code: e", "Missing x-default"}},
           Case{"<link rel=alternate hreflang=de href='/de'>",
                {"Missing self-referencing hreflang", "Missing x-default"}},
       }) {
    auto page = extract(checks_for("h.test"), "http://h.test/page", c.links);
    EXPECT_EQ(page.row.audit.hreflangIssues, c.issues) << c.links;
  }
}

TEST(PageFields, GrammarCheckSendsTheFirstCharactersOfNonBlankText) {
  // The fixture listens on a loopback address, which needs private outbound requests allowed for
  // the scope of the test.
  test::ScopedEnv allow("ALLOW_PRIVATE_OUTBOUND", "true");
  test::FixtureServer grammar("127.0.0.71");
  grammar.page(
      "/check",
      R"({"matches":[{"message":"Possible typo","shortMessage":"","context":{"text":"x"},"rule":{"id":"TYPO"},"replacements":[]}]})",
      "application/json");
  PageCheckSettings settings = checks_for("g.test");
  settings.language_tool = GrammarCheckSettings{grammar.url("/check"), "en-GB", 1000};
  std::string words;
  // 600 repetitions of "ab " make 1800 characters, so the sent text is cut to the configured 1000.
  for (int i = 0; i < 600; ++i) words += "ab ";
  auto page = extract(settings, "http://g.test/", "<p>" + words + "</p>");
  ASSERT_EQ(grammar.requests("/check").size(), 1u);
  const auto form = parse_form_urlencoded(grammar.requests("/check")[0].body);
  // The form has exactly two fields: the text first, then the language.
  ASSERT_EQ(form.size(), 2u);
  EXPECT_EQ(form[0].second.size(), 1000u);
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"language", "en-GB"}));
  // The single match in the fixture's JSON becomes one grammar issue, with no error recorded.
  EXPECT_EQ(page.row.audit.grammarIssues.size(), 1u);
  EXPECT_EQ(page.row.audit.grammarError, "");

  // Text made only of whitespace sends no request, so the request count stays at 1.
  extract(settings, "http://g.test/", "<p>   </p>");
  EXPECT_EQ(grammar.requests("/check").size(), 1u);  // blank text: no request

  // A path the fixture does not serve makes the check fail, and the failure is recorded in
  // grammarError rather than thrown.
  settings.language_tool->endpoint = grammar.url("/missing");
  auto failed = extract(settings, "http://g.test/", "<p>text</p>");
  EXPECT_FALSE(failed.row.audit.grammarError.empty());
}

}  // namespace
}  // namespace pellark
