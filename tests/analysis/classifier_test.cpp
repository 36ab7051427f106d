/*
 * Tests the crawl-row classifier and the pass that marks duplicates across rows. Each rule case
 * starts from a clean HTML row, applies one change, classifies it, and compares every category
 * except "Issue Pages" with the case's expected labels. expect_consistent then checks the output's
 * shape: sorted unique lists, no empty categories, every category also a tab, and "Issue Pages"
 * built from the other labels. The remaining tests cover which tabs each kind of row gets, that
 * stale tabs and issues are replaced, and that duplicate marking is stable across repeated calls.
 */
#include "analysis/classifier.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pellark {
namespace {

using IssueMap = std::map<std::string, std::vector<std::string>>;

// An indexable HTML page with nothing wrong.
CrawlRow clean_html_row() {
  // Each value sits inside the ranges the rule table probes: a 40-character title lies between 30
  // and 60, a 100-character description between 70 and 160, and 500 words is above 200. The
  // canonical lacks the url's trailing slash, yet it still counts as self.
  CrawlRow row;
  row.url = "https://example.test/page/";
  row.status = 200;
  row.contentType = "text/html; charset=utf-8";
  row.title = std::string(40, 't');
  row.description = std::string(100, 'd');
  row.h1 = "Heading";
  row.h2 = "Sub heading";
  row.canonical = "https://example.test/page";
  row.wordCount = 500;
  row.structuredDataCount = 1;
  row.internalLinks = 4;
  row.inlinks = 2;
  row.indexability = "Indexable";
  return row;
}

// A non-HTML row with only url, status, type and indexability set. It shows that the title,
// heading and content rules are not applied outside text/html.
CrawlRow plain_row(std::string content_type) {
  CrawlRow row;
  row.url = "https://example.test/file";
  row.status = 200;
  row.contentType = std::move(content_type);
  row.indexability = "Indexable";
  return row;
}

// Every label other than the "Issue Pages" ones, as an ordered map.
IssueMap issues_without_pages(const CrawlRow& row) {
  // "Issue Pages" is left out so that each case lists only its direct labels. The mirrored list is
  // checked separately by expect_consistent.
  IssueMap out;
  for (const auto& [category, labels] : row.issues) {
    if (category != ISSUE_PAGES) out[category] = labels;
  }
  return out;
}

// The classifier's shape holds for every row: sorted unique lists, no empty
// categories, "Issue Pages" mirrors the other labels, categories are tabs.
void expect_consistent(const CrawlRow& row) {
  // Takes the list by value and returns a sorted copy with duplicates removed. Comparing that copy
  // with the original proves the original was already sorted and had no repeats.
  auto sorted_unique = [](std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
  };
  EXPECT_EQ(row.tabs, sorted_unique(row.tabs));
  std::vector<std::string> expected_pages;
  for (const auto& [category, labels] : row.issues) {
    EXPECT_FALSE(labels.empty()) << category;
    EXPECT_EQ(labels, sorted_unique(labels)) << category;
    // binary_search needs tabs to be sorted, which the check against sorted_unique above asserts.
    EXPECT_TRUE(std::binary_search(row.tabs.begin(), row.tabs.end(), category)) << category;
    if (category == ISSUE_PAGES) continue;
    // For example, category "Page Titles" with label "Missing" must appear in "Issue Pages" as
    // "Page Titles: Missing".
    for (const auto& label : labels) expected_pages.push_back(category + ": " + label);
  }
  auto pages = row.issues.find(std::string(ISSUE_PAGES));
  // When a row has no other labels, "Issue Pages" must be absent, not present with an empty list.
  if (expected_pages.empty()) {
    EXPECT_TRUE(pages == row.issues.end());
  } else {
    // ASSERT rather than EXPECT, so the test stops before pages->second is read through an end
    // iterator.
    ASSERT_TRUE(pages != row.issues.end());
    EXPECT_EQ(pages->second, sorted_unique(expected_pages));
  }
}

// change is applied to a fresh clean_html_row, and expected is compared with issues_without_pages
// of the classified result. An empty map means the change raises no label.
struct RuleCase {
  const char* name;
  std::function<void(CrawlRow&)> change;
  IssueMap expected;  // every category except "Issue Pages"
};

std::string chars(std::size_t n) { return std::string(n, 'x'); }

// Every field the content rules read, emptied.
void empty_page(CrawlRow& r) {
  r.title.clear();
  r.description.clear();
  r.h1.clear();
  r.h2.clear();
  r.canonical.clear();
  r.wordCount = 0;
  r.structuredDataCount = 0;
  r.internalLinks = 0;
  r.inlinks = 0;
}
// Each é is two bytes, so 31 characters are 62 bytes. The "31 two-byte chars is not long" case
// passes only if title length is counted in characters: 62 bytes would exceed the 60 limit.
std::string two_byte_chars(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\xC3\xA9";  // é
  return out;
}

// Each threshold is tested on both sides: title 29/30 and 60/61, description 69/70 and 160/161,
// words 199/200, status bands 0, 299, 300, 399, 400, 499, 500, response time 2000/2001 ms, and
// size 2,000,000/2,000,001.
TEST(ClassifyCrawlRow, RulesAndTheirBoundaries) {
  const std::vector<RuleCase> cases = {
      {"clean page", [](CrawlRow&) {}, {}},
      {"title 29", [](CrawlRow& r) { r.title = chars(29); }, {{"Page Titles", {"Too short"}}}},
      {"title 30", [](CrawlRow& r) { r.title = chars(30); }, {}},
      {"title 60", [](CrawlRow& r) { r.title = chars(60); }, {}},
      {"title 61", [](CrawlRow& r) { r.title = chars(61); }, {{"Page Titles", {"Too long"}}}},
      {"title 30 two-byte chars", [](CrawlRow& r) { r.title = two_byte_chars(30); }, {}},
      {"title 31 two-byte chars is not long", [](CrawlRow& r) { r.title = two_byte_chars(31); }, {}},
      {"title empty", [](CrawlRow& r) { r.title.clear(); }, {{"Page Titles", {"Missing"}}}},
      {"description 69", [](CrawlRow& r) { r.description = chars(69); }, {{"Meta Description", {"Too short"}}}},
      {"description 70", [](CrawlRow& r) { r.description = chars(70); }, {}},
      {"description 160", [](CrawlRow& r) { r.description = chars(160); }, {}},
      {"description 161", [](CrawlRow& r) { r.description = chars(161); }, {{"Meta Description", {"Too long"}}}},
      {"description empty", [](CrawlRow& r) { r.description.clear(); }, {{"Meta Description", {"Missing"}}}},
      {"no headings",
       [](CrawlRow& r) {
         r.h1.clear();
         r.h2.clear();
       },
       {{"H1", {"Missing H1"}}, {"H2", {"Missing H2"}}}},
      {"words 0", [](CrawlRow& r) { r.wordCount = 0; }, {{"Content", {"Empty content"}}}},
      {"words 1", [](CrawlRow& r) { r.wordCount = 1; }, {{"Content", {"Thin content"}}}},
      {"words 199", [](CrawlRow& r) { r.wordCount = 199; }, {{"Content", {"Thin content"}}}},
      {"words 200", [](CrawlRow& r) { r.wordCount = 200; }, {}},
      {"canonical missing", [](CrawlRow& r) { r.canonical.clear(); }, {{"Canonicals", {"Missing canonical"}}}},
      {"canonical with extra slashes is self", [](CrawlRow& r) { r.canonical = r.url + "//"; }, {}},
      {"canonical differing in case",
       [](CrawlRow& r) { r.canonical = "https://example.test/Page"; },
       {{"Canonicals", {"Non-self canonical"}}}},
      {"final url plays no part",
       [](CrawlRow& r) {
         // The canonical equals finalUrl but differs from url. It is still reported as non-self,
         // so the comparison uses url only.
         r.finalUrl = "https://example.test/other";
         r.canonical = r.finalUrl;
       },
       {{"Canonicals", {"Non-self canonical"}}}},
      {"no structured data, links, inlinks",
       [](CrawlRow& r) {
         r.structuredDataCount = 0;
         r.internalLinks = 0;
         r.inlinks = 0;
       },
       {{"Structured Data", {"Missing structured data"}}, {"Links", {"No internal outlinks", "Orphan candidate"}}}},
      {"status 0", [](CrawlRow& r) { r.status = 0; }, {{"Response Codes", {"Connection error"}}}},
      {"status 299", [](CrawlRow& r) { r.status = 299; }, {}},
      {"status 300", [](CrawlRow& r) { r.status = 300; }, {{"Response Codes", {"Redirect"}}}},
      {"status 399", [](CrawlRow& r) { r.status = 399; }, {{"Response Codes", {"Redirect"}}}},
      {"status 400", [](CrawlRow& r) { r.status = 400; }, {{"Response Codes", {"4xx client error"}}}},
      {"status 499", [](CrawlRow& r) { r.status = 499; }, {{"Response Codes", {"4xx client error"}}}},
      {"status 500", [](CrawlRow& r) { r.status = 500; }, {{"Response Codes", {"5xx server error"}}}},
      {"status 65535", [](CrawlRow& r) { r.status = 65535; }, {{"Response Codes", {"5xx server error"}}}},
      {"response 2000 ms", [](CrawlRow& r) { r.responseTimeMs = 2000; }, {}},
      {"response 2001 ms", [](CrawlRow& r) { r.responseTimeMs = 2001; }, {{"Delivery", {"Slow response"}}}},
      {"response above 64 bits",
       [](CrawlRow& r) { r.responseTimeMs = static_cast<unsigned __int128>(1) << 100; },
       {{"Delivery", {"Slow response"}}}},
      {"size 2,000,000", [](CrawlRow& r) { r.sizeBytes = 2'000'000; }, {}},
      {"size 2,000,001", [](CrawlRow& r) { r.sizeBytes = 2'000'001; }, {{"Delivery", {"Large response"}}}},
      {"non-indexable with nofollow",
       [](CrawlRow& r) {
         // The nofollow in robots and the indexability text both land under Directives, sorted:
         // "Nofollow" before "Non-indexable: noindex".
         r.indexability = "Non-indexable: noindex";
         r.robots = "noindex, nofollow";
       },
       {{"Directives", {"Nofollow", "Non-indexable: noindex"}}}},
      {"nofollow header", [](CrawlRow& r) { r.xRobotsTag = "nofollow"; }, {{"Directives", {"Nofollow"}}}},
      {"empty indexability is a label", [](CrawlRow& r) { r.indexability.clear(); }, {{"Directives", {""}}}},
      {"lower-case indexable is a label",
       [](CrawlRow& r) { r.indexability = "indexable"; },
       {{"Directives", {"indexable"}}}},
      {"audit lists verbatim, repeated entries once",
       [](CrawlRow& r) {
         // The duplicated hreflang entry must appear once. The grammarError adds "Grammar service
         // error" beside the grammar list. The zero structuredDataCount adds "Missing structured
         // data" next to the audit's own label.
         r.audit.hreflangIssues = {"Missing x-default", "Missing x-default"};
         r.audit.structuredDataIssues = {"Invalid JSON-LD syntax"};
         r.structuredDataCount = 0;
         r.securityIssues = {"Missing HSTS", "Insecure HTTP"};
         r.audit.accessibilityIssues = {"a11y"};
         r.audit.htmlIssues = {"html"};
         r.audit.ampIssues = {"amp"};
         r.audit.grammarIssues = {"grammar"};
         r.audit.grammarError = "timeout";
         r.javascriptErrors = {"TypeError"};
         r.audit.crawlLimitIssues = {"limit"};
       },
       {{"Hreflang", {"Missing x-default"}},
        {"Structured Data", {"Invalid JSON-LD syntax", "Missing structured data"}},
        {"Security", {"Insecure HTTP", "Missing HSTS"}},
        {"Accessibility", {"a11y"}},
        {"HTML Validation", {"html"}},
        {"AMP", {"amp"}},
        {"Spelling & Grammar", {"Grammar service error", "grammar"}},
        {"JavaScript", {"TypeError"}},
        {"Limits", {"limit"}}}},
      // A redirect or error response is judged by its status, not as a page.
      {"redirect without page content",
       [](CrawlRow& r) {
         r.status = 301;
         empty_page(r);
       },
       {{"Response Codes", {"Redirect"}}}},
      {"404 without page content",
       [](CrawlRow& r) {
         r.status = 404;
         empty_page(r);
       },
       {{"Response Codes", {"4xx client error"}}}},
      {"500 without page content",
       [](CrawlRow& r) {
         r.status = 500;
         empty_page(r);
       },
       {{"Response Codes", {"5xx server error"}}}},
      {"200 without page content",
       [](CrawlRow& r) { empty_page(r); },
       {{"Page Titles", {"Missing"}},
        {"Meta Description", {"Missing"}},
        {"H1", {"Missing H1"}},
        {"H2", {"Missing H2"}},
        {"Content", {"Empty content"}},
        {"Canonicals", {"Missing canonical"}},
        {"Structured Data", {"Missing structured data"}},
        {"Links", {"No internal outlinks", "Orphan candidate"}}}},
      {"HTML rules need lower-case text/html",
       [](CrawlRow& r) {
         // The upper-case type is not treated as HTML, so the missing title and h1 raise nothing.
         r.contentType = "TEXT/HTML";
         r.title.clear();
         r.h1.clear();
       },
       {}},
      {"image without alt",
       [](CrawlRow& r) {
         // Missing alt text is reported only for an image type; the last case shows the same count
         // on an HTML row is ignored.
         r.contentType = "image/png";
         r.missingAltCount = 1;
       },
       {{"Images", {"Missing alt text"}}}},
      {"alt count ignored on HTML", [](CrawlRow& r) { r.missingAltCount = 3; }, {}},
  };
  // Every case starts from its own clean row, so no change leaks into the next case.
  for (const auto& c : cases) {
    // Failures then name the case that produced them.
    SCOPED_TRACE(c.name);
    CrawlRow row = clean_html_row();
    c.change(row);
    const CrawlRow out = classify_crawl_row(row);
    EXPECT_EQ(issues_without_pages(out), c.expected);
    expect_consistent(out);
  }
}

// A clean HTML row gets eight tabs with no issues. A PDF gets only "Internal" and "Response
// Codes", and a JPEG with a custom extraction also gets "Custom Extraction" and "Images".
TEST(ClassifyCrawlRow, TabsByKindOfRow) {
  using Tabs = std::vector<std::string>;
  const CrawlRow html = classify_crawl_row(clean_html_row());
  EXPECT_EQ(html.tabs, (Tabs{"Canonicals", "Content", "Delivery", "Hreflang", "Internal", "Links", "Response Codes",
                             "Structured Data"}));
  EXPECT_TRUE(html.issues.empty());

  CrawlRow plain = plain_row("application/pdf");  // headings and title not checked
  plain = classify_crawl_row(plain);
  EXPECT_EQ(plain.tabs, (Tabs{"Internal", "Response Codes"}));
  EXPECT_TRUE(plain.issues.empty());

  CrawlRow image = plain_row("image/jpeg");
  image.customExtractions = {{"price", "10"}};
  image = classify_crawl_row(image);
  EXPECT_EQ(image.tabs, (Tabs{"Custom Extraction", "Images", "Internal", "Response Codes"}));

  // Only url, indexability and a 2000 ms response are set. 2000 ms is not above the limit, so no
  // Delivery tab appears, and the indexability text becomes a Directives label.
  CrawlRow failed;
  failed.url = "https://example.test/down";
  failed.indexability = "Connection error";
  failed.responseTimeMs = 2000;
  failed = classify_crawl_row(failed);
  EXPECT_EQ(failed.tabs, (Tabs{"Directives", "Internal", "Issue Pages", "Response Codes"}));
  EXPECT_EQ(failed.issues.at("Issue Pages"),
            (Tabs{"Directives: Connection error", "Response Codes: Connection error"}));
  expect_consistent(failed);
}

// Stale tabs and issues set before classification are dropped, while fields the rules do not
// write, such as contentHash and title, pass through.
TEST(ClassifyCrawlRow, ReplacesStaleTabsAndIssuesAndKeepsOtherFields) {
  CrawlRow row = clean_html_row();
  row.tabs = {"Stale"};
  row.issues["Stale"] = {"old"};
  row.contentHash = "abc";
  const CrawlRow out = classify_crawl_row(row);
  EXPECT_EQ(out.issues.count("Stale"), 0u);
  EXPECT_FALSE(std::binary_search(out.tabs.begin(), out.tabs.end(), "Stale"));
  EXPECT_EQ(out.contentHash, "abc");
  EXPECT_EQ(out.title, row.title);
}

// Rows 0 to 2 share hash "h1" and are marked, and the two empty hashes are not. The lone page "h2"
// is not marked even though a 404 also has "h2". The two 404s sharing "h3" are not marked either.
TEST(MaterializeCrossRowIssues, MarksSharedHashesOnceAndLeavesOthers) {
  std::vector<CrawlRow> rows;
  for (const char* hash : {"h1", "h1", "h1", "", "", "h2"}) {
    CrawlRow row = classify_crawl_row(clean_html_row());
    row.contentHash = hash;
    rows.push_back(row);
  }
  // Row 0 is rebuilt with a missing title to show "Duplicates" merging with existing labels.
  rows[0] = classify_crawl_row([] {
    CrawlRow r = clean_html_row();
    r.title.clear();
    return r;
  }());
  rows[0].contentHash = "h1";
  // Error pages share a template: neither duplicates of each other nor of a page.
  for (const char* hash : {"h3", "h3", "h2"}) {
    CrawlRow row = clean_html_row();
    row.status = 404;
    row = classify_crawl_row(row);
    row.contentHash = hash;
    rows.push_back(row);
  }
  // Kept so that rows not marked can be shown unchanged after the pass.
  const std::vector<CrawlRow> before = rows;

  materialize_cross_row_issues(rows);
  const auto after_once = rows;
  // The second call must change nothing: no label is repeated and no tab is added.
  materialize_cross_row_issues(rows);

  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].tabs, after_once[i].tabs);
    EXPECT_EQ(issues_without_pages(rows[i]), issues_without_pages(after_once[i]));
    expect_consistent(rows[i]);
    // Only the three "h1" pages are duplicates.
    const bool duplicate = i < 3;
    EXPECT_EQ(rows[i].issues.count("Duplicates"), duplicate ? 1u : 0u);
    if (!duplicate) {
      EXPECT_EQ(rows[i].tabs, before[i].tabs);
      EXPECT_EQ(issues_without_pages(rows[i]), issues_without_pages(before[i]));
    }
  }
  EXPECT_EQ(rows[1].issues.at("Duplicates"), std::vector<std::string>{"Exact duplicate"});
  EXPECT_EQ(rows[1].issues.at("Issue Pages"), std::vector<std::string>{"Duplicates: Exact duplicate"});
  // Sorted byte-wise, "Duplicates: ..." comes before "Page Titles: ...".
  EXPECT_EQ(rows[0].issues.at("Issue Pages"),
            (std::vector<std::string>{"Duplicates: Exact duplicate", "Page Titles: Missing"}));
}

}  // namespace
}  // namespace pellark
