// The dashboard's health rules against the table of crawls the page's own
// rules are held to (tests/data/crawl_findings_cases.json): each case's
// expected score, critical flag, affected URLs and findings comparison are
// what the page worked out before the core did.
#include "analysis/site_health.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/json.hpp"

namespace pellark {
namespace {

// On a parse failure it records the error and returns an empty array, so the size check in the
// test fails instead of reading a missing value.
JsonValue load_cases() {
  std::ifstream in(std::string(PELLARK_TEST_DATA_DIR) + "/crawl_findings_cases.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto cases = parse_json(text.str());
  EXPECT_TRUE(cases.ok()) << cases.error();
  return cases.ok() ? *cases : JsonValue::array();
}

// A crawl of the table: its groups, kept beside the view the rules read.
struct TableCrawl {
  // groups and checked are held beside findings, whose fields are copies of them.
  std::vector<StoredIssueGroup> groups;
  std::vector<std::string> checked;
  CrawlFindings findings;
};

// issueClass is optional in the table, and every other group key is read as present. count is the
// number of listed URLs.
TableCrawl table_crawl(const JsonValue& crawl) {
  TableCrawl out;
  for (const JsonValue& g : crawl.find("issueGroups")->array_items()) {
    StoredIssueGroup group;
    group.id = g.find("id")->string();
    group.impact = g.find("impact")->string();
    group.priority = *g.find("priority")->to_u64();
    group.status = g.find("status")->string();
    if (const JsonValue* issue_class = g.find("issueClass")) group.issueClass = issue_class->string();
    for (const JsonValue& url : g.find("urls")->array_items()) group.urls.push_back(url.string());
    group.count = group.urls.size();
    out.groups.push_back(std::move(group));
  }
  // partial is true only when coverageNote is a non-empty string; null or "" means a full crawl.
  out.findings.url_count = *crawl.find("urlCount")->to_i64();
  const JsonValue* note = crawl.find("coverageNote");
  out.findings.partial = note->kind() == JsonKind::kString && !note->string().empty();
  if (const JsonValue* checked = crawl.find("checked")) {
    for (const JsonValue& id : checked->array_items()) out.checked.push_back(id.string());
  }
  out.findings.groups = out.groups;
  out.findings.checked = out.checked;
  return out;
}

// For each case, the summary is written to JSON and its score, critical, affectedUrls,
// criticalUrls and change are compared with the case's expected object. Every stored group must
// also reach the summary.
TEST(SiteHealth, GivesThePagesFiguresForEveryCaseOfTheSharedTable) {
  const JsonValue cases = load_cases();
  ASSERT_GE(cases.array_items().size(), 20u);
  for (const JsonValue& c : cases.array_items()) {
    const std::string& name = c.find("name")->string();
    const TableCrawl crawl = table_crawl(*c.find("crawl"));
    const JsonValue* previous_json = c.find("previous");
    std::optional<TableCrawl> previous;
    // A null "previous" leaves the optional empty, and summarize_findings then gets nullptr,
    // meaning no earlier crawl to compare.
    if (previous_json->kind() != JsonKind::kNull) previous = table_crawl(*previous_json);
    const CrawlFindingsSummary summary = summarize_findings(crawl.findings, previous ? &previous->findings : nullptr);

    // Reading the written JSON back lets the figures be compared directly with the table's JSON
    // form.
    auto answered = parse_json(to_json(summary));
    ASSERT_TRUE(answered.ok()) << name;
    JsonValue figures = JsonValue::object();
    for (const char* key : {"score", "critical", "affectedUrls", "criticalUrls", "change"}) {
      figures.set(key, *answered->find(key));
    }
    EXPECT_EQ(figures, *c.find("expected"))
        << name << ": " << to_json_text(figures) << " != " << to_json_text(*c.find("expected"));
    EXPECT_EQ(summary.issueGroups.size(), crawl.groups.size()) << name;
  }
}

// The four URLs are deliberately out of order: firstUrls keeps the first three as given, not
// sorted, while count stays 4.
TEST(SiteHealth, SummaryKeepsEachGroupWithItsFirstThreeUrlsOnly) {
  StoredIssueGroup group;
  group.id = "H1::Missing H1";
  group.title = "Missing H1";
  group.impact = "Medium";
  group.priority = 200;
  group.status = "active";
  group.urls = {"https://s.test/d", "https://s.test/a", "https://s.test/c", "https://s.test/b"};
  group.count = 4;
  const std::vector<StoredIssueGroup> groups{group};
  const CrawlFindingsSummary summary =
      summarize_findings(CrawlFindings{.url_count = 8, .groups = groups, .checked = {}}, nullptr);
  ASSERT_EQ(summary.issueGroups.size(), 1u);
  EXPECT_EQ(summary.issueGroups[0].firstUrls,
            (std::vector<std::string>{"https://s.test/d", "https://s.test/a", "https://s.test/c"}));
  EXPECT_EQ(summary.issueGroups[0].count, 4u);
  EXPECT_EQ(summary.issueGroups[0].title, "Missing H1");
  EXPECT_EQ(summary.score, 88);  // 100 - 4 x 25 / 8 = 87.5
  // The full URL list is not written; "firstUrls" does not match because its quoted key differs
  // from "urls".
  EXPECT_EQ(to_json(summary).find("\"urls\""), std::string::npos);
}

}  // namespace
}  // namespace pellark
