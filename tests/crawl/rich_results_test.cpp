/*
 * Checks the JSON-LD rich-result validator against exact issue lists. Each table case is parsed by
 * issues_of and passed to validate_rich_result_node_inner, and the collected strings must equal
 * the expected list in both content and order. A second test builds deeply nested nodes with two
 * types each, to show the walk stays bounded. A third feeds HTML to validate_json_ld_blocks to see
 * which script blocks are read and how broken ones are reported.
 */
#include "crawl/rich_results.hpp"

#include <gtest/gtest.h>

namespace pellark {
namespace {

using Issues = std::vector<std::string>;

// A parse failure is flagged through EXPECT_TRUE and yields an empty list, so a malformed fixture
// still fails the test even when its expected list is also empty.
Issues issues_of(std::string_view json) {
  auto value = parse_json(json);
  EXPECT_TRUE(value.ok()) << json;
  Issues issues;
  if (value.ok()) validate_rich_result_node_inner(*value, issues, true);
  return issues;
}

// Relies on adjacent string literals joining, so "{" CTX "\"@type\":\"Thing\"}" becomes one object
// that already carries the accepted context; cases written without CTX exercise the context rules
// themselves.
#define CTX "\"@context\":\"https://schema.org\","

TEST(RichResults, Findings) {
  struct Case {
    std::string_view json;
    Issues expected;
  };
  // The table pins down several rules. A trailing slash on the context and an array-valued
  // @context are both reported. A @type array of non-strings counts as no @type. FAQ, HowTo and
  // breadcrumb items are numbered from 1. URL and ISO 8601 checks run even for an unknown
  // lower-case type such as "product". A bare scalar such as 5 gets both top-level messages.
  const Case cases[] = {
      {"[]", {"JSON-LD top-level array is empty"}},
      {"[{\"@type\":\"Thing\"},{\"@context\":\"http://schema.org\",\"@type\":\"Thing\"}]",
       {"JSON-LD missing @context"}},
      {"{\"@context\":\"https://schema.org/\",\"@type\":\"Thing\"}", {"JSON-LD @context should be https://schema.org"}},
      {"{\"@context\":[\"https://schema.org\"],\"@type\":\"Thing\"}", {"JSON-LD missing @context"}},
      {"{" CTX "\"@graph\":[{\"@type\":\"Thing\"},{\"@type\":\"Thing\"},{\"@type\":\"WebSite\",\"name\":\"n\"}]}",
       {"WebSite missing required property: url"}},
      {"{" CTX "\"@graph\":[]}", {}},
      {"{" CTX "\"@type\":[1,2]}", {"JSON-LD missing @type or @graph"}},
      {"{" CTX "\"name\":\"x\"}", {"JSON-LD missing @type or @graph"}},
      {"{" CTX "\"@type\":\"Product\"}",
       {"Product missing required property: name",
        "Product requires at least one of: review, aggregateRating, offers"}},
      // Blank, null and empty lists are absent; 0, false and {} are present.
      {"{" CTX "\"@type\":\"Offer\",\"price\":\"  \",\"priceCurrency\":null}",
       {"Offer missing required property: price", "Offer missing required property: priceCurrency"}},
      {"{" CTX "\"@type\":\"Product\",\"name\":[],\"offers\":0}", {"Product missing required property: name"}},
      {"{" CTX "\"@type\":\"AggregateRating\",\"ratingValue\":false,\"ratingCount\":{}}", {}},
      {"{" CTX "\"@type\":\"Event\",\"name\":\"e\",\"location\":\"l\",\"startDate\":\"2024-05-01 10:00\"}",
       {"Event.startDate must use ISO 8601 format"}},
      {"{" CTX "\"@type\":\"Event\",\"name\":\"e\",\"location\":\"l\",\"startDate\":\"2024-05-01T10:00+02:00\"}", {}},
      {"{" CTX "\"@type\":\"Event\",\"name\":\"e\",\"location\":\"l\",\"startDate\":\"2024-05-01\"}", {}},
      {"{" CTX "\"@type\":\"Event\",\"name\":\"e\",\"location\":\"l\",\"startDate\":\"2024-05-01T1\\n2\"}",
       {"Event.startDate must use ISO 8601 format"}},
      {"{" CTX "\"@type\":\"Event\",\"name\":\"e\",\"location\":\"l\",\"startDate\":\"2024-5-01\"}",
       {"Event.startDate must use ISO 8601 format"}},
      {"{" CTX "\"@type\":\"WebSite\",\"name\":\"n\",\"url\":\"/about\"}",
       {"WebSite.url must be an absolute HTTP(S) URL"}},
      {"{" CTX "\"@type\":\"WebSite\",\"name\":\"n\",\"url\":\"ftp://example.com/\"}",
       {"WebSite.url must be an absolute HTTP(S) URL"}},
      {"{" CTX "\"@type\":\"WebSite\",\"name\":\"n\",\"url\":{\"@id\":\"x\"}}", {}},
      {"{" CTX "\"@type\":\"WebSite\",\"name\":\"n\",\"url\":\"HTTPS://Example.com\"}", {}},
      {"{" CTX "\"@type\":\"FAQPage\",\"mainEntity\":[{\"name\":\"q1\",\"acceptedAnswer\":{\"text\":\"\"}},"
       "{\"name\":\"q2\",\"acceptedAnswer\":{\"name\":\"a\"}},{\"acceptedAnswer\":\"text\"}]}",
       {"FAQ question 2 missing acceptedAnswer.text", "FAQ question 3 missing name",
        "FAQ question 3 missing acceptedAnswer.text"}},
      {"{" CTX "\"@type\":\"QAPage\",\"mainEntity\":{\"@type\":\"Question\"}}",
       {"QAPage Question missing required property: name",
        "QAPage Question requires at least one of: acceptedAnswer, suggestedAnswer"}},
      {"{" CTX "\"@type\":\"HowTo\",\"name\":\"h\",\"step\":[{\"text\":\"a\"},{\"url\":\"b\"}]}",
       {"HowTo step 2 requires at least one of: text, name"}},
      {"{" CTX "\"@type\":\"BreadcrumbList\",\"itemListElement\":[{\"position\":1,\"item\":\"https://a.example/\"},"
       "{\"position\":2}]}",
       {"BreadcrumbList item 2 requires at least one of: item, url"}},
      {"{" CTX "\"@type\":\"ImageObject\"}",
       {"ImageObject requires at least one of: contentUrl, url",
        "ImageObject requires at least one of: creator, creditText, copyrightNotice, license"}},
      {"{" CTX
       "\"@type\":[\"Article\",\"NewsArticle\"],\"headline\":\"h\",\"image\":\"i\",\"datePublished\":\"2024-01-01\"}",
       {"Article missing required property: author", "NewsArticle missing required property: author"}},
      // Nested nodes are checked only when they carry @type, without the
      // context check.
      {"{" CTX "\"@type\":\"Product\",\"name\":\"p\",\"offers\":[{\"price\":1},{\"@type\":\"Offer\",\"priceCurrency\":"
       "\"EUR\"}]}",
       {"Offer missing required property: price"}},
      {"{" CTX "\"@type\":\"product\",\"url\":\"x\",\"datePublished\":\"yesterday\"}",
       {"product.url must be an absolute HTTP(S) URL", "product.datePublished must use ISO 8601 format"}},
      {"5", {"JSON-LD missing @context", "JSON-LD missing @type or @graph"}},
  };
  // Streaming the JSON into the failure message identifies the failing row, since EXPECT_EQ alone
  // would print only the two lists.
  for (const Case& c : cases) EXPECT_EQ(issues_of(c.json), c.expected) << c.json;
}

// Beyond the non-empty check, the real condition is that validation finishes at all; the 500000
// ceiling rules out output that grows with the unbounded visit count.
TEST(RichResults, HostileNestingStaysBounded) {
  // Every level has two types, so each nested node is visited once per type
  // of every ancestor: 2^60 visits without a bound.
  std::string json = "{\"@type\":[\"Review\",\"Review\"]}";
  // Wraps the node sixty times through author, giving 61 levels, each typed ["Review","Review"].
  for (int i = 0; i < 60; ++i) json = "{\"@type\":[\"Review\",\"Review\"],\"author\":" + json + "}";
  auto value = parse_json(json);
  ASSERT_TRUE(value.ok()) << value.error();
  Issues issues;
  validate_rich_result_node_inner(*value, issues, true);
  EXPECT_FALSE(issues.empty());
  EXPECT_LT(issues.size(), 500000u);
}

TEST(RichResults, ScriptBlocksOfAPage) {
  // An unclosed run of 100000 brackets, which must come back as a syntax issue like any other
  // broken block.
  const std::string deep(100000, '[');
  const std::string html =
      "<script type='application/ld+json'>{\"@context\":\"https://schema.org\",\"@type\":\"Thing\"}</script>"
      "<script type='application/ld+json'>   </script>"
      "<script type='Application/LD+JSON'>{\"@type\":\"Thing\",}</script>"
      "<script type='application/ld+json'>" +
      deep +
      "</script>"
      "<script type='application/json'>{}</script>"
      "<script type='application/ld+json'>[]</script>";
  Issues issues;
  validate_json_ld_blocks(parse_html(html), issues);
  // Traced block by block: the first is valid and adds nothing. The blank block, the
  // trailing-comma block (its mixed-case type still selects it) and the deep brackets each give
  // "Invalid JSON-LD syntax". The application/json block is skipped, and the empty array gives the
  // last issue.
  EXPECT_EQ(issues, (Issues{"Invalid JSON-LD syntax", "Invalid JSON-LD syntax", "Invalid JSON-LD syntax",
                            "JSON-LD top-level array is empty"}));
}

}  // namespace
}  // namespace pellark
