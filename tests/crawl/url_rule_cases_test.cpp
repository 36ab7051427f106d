// One table of URL-rule cases (tests/data/url_rule_cases.json), run through
// the crawler's own start-URL derivation and through the preview command's
// function: both must give the table's URL or its error text. The page's
// end-to-end test runs the same table through the preview on screen.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/public_resolver.hpp"
#include "crawl/crawl_settings.hpp"
#include "lib/json.hpp"
#include "records/crawl_options.hpp"

namespace pellark {
namespace {

using testing_support::public_resolver;

JsonValue load_cases() {
  std::ifstream in(std::string(PELLARK_TEST_DATA_DIR) + "/url_rule_cases.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto cases = parse_json(text.str());
  EXPECT_TRUE(cases.ok()) << cases.error();
  return cases.ok() ? *cases : JsonValue::array();
}

TEST(UrlRuleCases, CrawlerAndPreviewGiveTheTablesResult) {
  const JsonValue cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  ASSERT_GT(cases.array_items().size(), 5u);
  for (const JsonValue& c : cases.array_items()) {
    const std::string& name = c.find("name")->string();
    const std::string& url = c.find("url")->string();
    auto options = crawl_options_from_json(to_json_text(*c.find("options")));
    ASSERT_TRUE(options.ok()) << name << ": " << options.error();
    const JsonValue* result = c.find("result");
    const JsonValue* error = c.find("error");

    auto crawl = build_crawl_settings(url, 0, *options, public_resolver);
    auto preview = preview_url_rules(url, *options);
    if (result) {
      ASSERT_TRUE(crawl.ok()) << name << ": " << crawl.error();
      ASSERT_TRUE(preview.ok()) << name << ": " << preview.error();
      EXPECT_EQ(crawl->start_url.href(), result->string()) << name;
      EXPECT_EQ(preview->find("url")->string(), result->string()) << name;
    } else {
      ASSERT_NE(error, nullptr) << name;
      EXPECT_FALSE(crawl.ok()) << name;
      EXPECT_FALSE(preview.ok()) << name;
      if (!crawl.ok()) {
        EXPECT_EQ(crawl.error(), error->string()) << name;
      }
      if (!preview.ok()) {
        EXPECT_EQ(preview.error(), error->string()) << name;
      }
    }
  }
}

TEST(UrlRuleCases, PreviewNamesTheInputWithoutItsFragment) {
  auto preview = preview_url_rules("https://site.test/a?b=1#top", CrawlOptions{});
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(preview->find("input")->string(), "https://site.test/a?b=1");
  EXPECT_EQ(preview->find("url")->string(), "https://site.test/a?b=1");
}

}  // namespace
}  // namespace pellark
