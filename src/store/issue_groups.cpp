/*
 * Turns a stored crawl's rows into issue groups. group_crawl_issues collects the URLs of each
 * (category, label). write_issue_groups gives each group its class's advice, a priority from
 * impact and effort, and a lifecycle of "Persistent" when its key was among the previous crawl's
 * keys, else "New", then inserts one row per group. materialize_issue_groups follows that with the
 * crawl's recommendations. previous_issue_keys reads the newest stored crawl, so it has to run
 * before the new crawl is stored, or it would find that crawl itself.
 */
#include "store/issue_groups.hpp"

#include <array>

#include "analysis/classifier.hpp"
#include "store/json_columns.hpp"
#include "store/recommendations.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

// Shared by classes without a table entry and by "JavaScript".
constexpr std::string_view DEFAULT_DETAIL =
    "Review the stored crawl evidence and correct the responsible source template or page.";

struct ClassAdvice {
  std::string_view issue_class;
  IssueGroupAdvice advice;
};

// Lookup is linear, exact and case-sensitive. The class names are all different, so the order of
// the entries does not change any answer.
constexpr std::array<ClassAdvice, 14> ADVICE_BY_CLASS = {{
    {"Response Codes",
     {"Restore the URL, redirect it to the closest relevant page, and update internal links to the failing "
      "address.",
      "High", "High", "Manual"}},
    {"Page Titles",
     {"Create a unique title that accurately describes the page intent and avoids boilerplate duplication.", "Medium",
      "Low", "Automatable"}},
    {"Meta Description",
     {"Write a page-specific search snippet that summarizes the answer and gives a concrete reason to click.", "Low",
      "Low", "Automatable"}},
    {"H1",
     {"Add one visible primary heading aligned with the page title and dominant search intent.", "Medium", "Low",
      "Automatable"}},
    {"H2",
     {"Add descriptive section headings that expose the page structure and important subtopics.", "Low", "Low",
      "Automatable"}},
    {"Content",
     {"Add verifiable page-specific value or consolidate the URL when it does not satisfy a distinct intent.", "Medium",
      "Medium", "Assisted"}},
    {"Canonicals",
     {"Set one absolute canonical to the preferred indexable URL and keep internal links consistent with it.", "High",
      "Low", "Automatable"}},
    {"Structured Data",
     {"Add or repair JSON-LD using properties supported for the page type, then validate it.", "Medium", "Low",
      "Automatable"}},
    {"Links",
     {"Add relevant contextual internal links and make important URLs reachable through the site hierarchy.", "Medium",
      "Medium", "Assisted"}},
    {"Directives",
     {"Verify that robots directives match the intended indexation state and remove conflicting directives.", "High",
      "Medium", "Assisted"}},
    {"Security",
     {"Correct the reported transport or browser security weakness at the server or template level.", "High", "High",
      "Manual"}},
    {"Delivery",
     {"Reduce response latency or payload size using caching, compression, optimized assets and backend "
      "profiling.",
      "Low", "High", "Manual"}},
    {"Accessibility",
     {"Fix the reported accessibility rule in the shared component, then verify representative pages.", "Low", "High",
      "Manual"}},
    {"JavaScript", {DEFAULT_DETAIL, "Low", "High", "Manual"}},
}};

// Gives Low impact and Medium effort, so priority 100 / 2 = 50. Confidence is not part of the
// advice: INSERT_GROUP_VALUES fixes it at 'High'.
constexpr IssueGroupAdvice DEFAULT_ADVICE = {DEFAULT_DETAIL, "Low", "Medium", "Assisted"};

// Starts with a space so it can follow either "INSERT" or "INSERT OR REPLACE".
constexpr std::string_view INSERT_GROUP_VALUES =
    " INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,confidence,effort,url_count,"
    "urls_json,priority,lifecycle,fixability) VALUES(?1,?2,?3,?4,?5,?6,'High',?7,?8,?9,?10,?11,?12)";

}  // namespace

// "page titles" matches no entry and gets DEFAULT_ADVICE.
IssueGroupAdvice issue_group_advice(std::string_view issue_class) {
  for (const auto& entry : ADVICE_BY_CLASS) {
    if (entry.issue_class == issue_class) return entry.advice;
  }
  return DEFAULT_ADVICE;
}

std::int64_t issue_group_priority(std::string_view impact, std::string_view effort) {
  // Response Codes (High, High) gives 300 / 3 = 100. Page Titles (Medium, Low) gives 200 / 1 =
  // 200. Delivery (Low, High) gives 100 / 3 = 33.
  const std::int64_t weight = impact == "High" ? 300 : impact == "Medium" ? 200 : 100;
  const std::int64_t divisor = effort == "Low" ? 1 : effort == "Medium" ? 2 : 3;
  return weight / divisor;
}

std::string issue_group_key(std::string_view issue_class, std::string_view issue_type) {
  std::string key;
  // The 2 is the length of the "::" separator.
  key.reserve(issue_class.size() + 2 + issue_type.size());
  key.append(issue_class).append("::").append(issue_type);
  return key;
}

IssueGroupUrls group_crawl_issues(const std::vector<CrawlRow>& rows) {
  IssueGroupUrls groups;
  for (const CrawlRow& row : rows) {
    for (const auto& [category, labels] : row.issues) {
      // Issue Pages is skipped. A label listed twice in one row puts that row's URL into the group
      // twice.
      if (category == ISSUE_PAGES) continue;
      // The std::map key keeps groups in (class, type) order, so rows are always inserted in the
      // same order.
      for (const auto& label : labels) groups[{category, label}].push_back(row.url);
    }
  }
  return groups;
}

Result<IssueKeySet> crawl_issue_keys(sql::Connection& conn, std::int64_t crawl_id) {
  IssueKeySet keys;
  TRY_ASSIGN(sql::Statement stmt,
             conn.prepare("SELECT issue_class,issue_type FROM crawl_issue_groups WHERE crawl_id=?1"));
  TRY(stmt.bind_all(crawl_id));
  // A failing prepare, bind or first step returns the error. A failing later step just ends the
  // loop, and the keys read so far are returned.
  TRY_ASSIGN(bool has_row, stmt.step());
  while (has_row) {
    const sql::Row row(stmt);
    auto issue_class = row.get<std::string>(0);
    auto issue_type = row.get<std::string>(1);
    // A row with a column that cannot be read as text adds no key.
    if (issue_class.ok() && issue_type.ok()) keys.insert(issue_group_key(*issue_class, *issue_type));
    auto next = stmt.step();
    if (!next.ok()) break;
    has_row = *next;
  }
  return keys;
}

IssueKeySet previous_issue_keys(sql::Connection& conn, std::string_view project_id) {
  auto previous = conn.query_optional(
      "SELECT id FROM crawls WHERE project_id=?1 ORDER BY created_at DESC,id DESC LIMIT 1",
      [](const sql::Row& row) { return row.get<std::int64_t>(0); }, project_id);
  // No crawl, or an error, gives an empty set, and every group then gets "New".
  if (!previous.ok() || !previous->has_value()) return {};
  auto keys = crawl_issue_keys(conn, **previous);
  return keys.ok() ? std::move(keys).value() : IssueKeySet{};
}

Status write_issue_groups(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows,
                          const IssueKeySet& previous_keys, GroupWrite mode) {
  const IssueGroupUrls groups = group_crawl_issues(rows);
  // With no groups, no statement is prepared.
  if (groups.empty()) return ok_status();
  // With OR REPLACE, a row that conflicts with a stored one under the table's constraints replaces
  // it instead of failing the insert.
  std::string sql(mode == GroupWrite::kInsert ? "INSERT" : "INSERT OR REPLACE");
  sql += INSERT_GROUP_VALUES;
  TRY_ASSIGN(sql::Statement insert, conn.prepare(sql));
  for (const auto& [group, urls] : groups) {
    const auto& [issue_class, issue_type] = group;
    const IssueGroupAdvice advice = issue_group_advice(issue_class);
    const std::int64_t priority = issue_group_priority(advice.impact, advice.effort);
    const std::string_view lifecycle =
        previous_keys.contains(issue_group_key(issue_class, issue_type)) ? "Persistent" : "New";
    const std::string urls_json = url_list_json(urls);
    insert.reset();
    // The type is bound twice, as issue_type and as title. The advice's confidence is not bound,
    // since the SQL fixes it.
    TRY(insert.bind_all(crawl_id, issue_class, issue_type, issue_type, advice.detail, advice.impact, advice.effort,
                        static_cast<std::int64_t>(urls.size()), urls_json, priority, lifecycle, advice.fixability));
    TRY(insert.run());
  }
  return ok_status();
}

Status materialize_issue_groups(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows,
                                const IssueKeySet& previous_keys) {
  // Uses kReplace, so running this again over groups already stored for the crawl overwrites them
  // rather than failing on them.
  TRY(write_issue_groups(conn, crawl_id, rows, previous_keys, GroupWrite::kReplace));
  return materialize_recommendations(conn, crawl_id);
}

}  // namespace pellark
