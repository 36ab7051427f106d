/*
 * Computes each crawl row's tabs and issue labels from its own fields, and later marks exact
 * duplicates across a finished crawl. Classification adds fixed tabs by content type, runs the
 * status rules, the content rules (only for HTML answered below 300) and the rules for every row
 * into an IssueSet, then adds an "Issue Pages" roll-up of "category: label" entries plus a tab per
 * category, sorts and dedupes, and moves the map into the row. Duplicate marking runs after every
 * row is classified, counts content hashes among eligible rows, and appends to the sorted lists
 * then re-sorts, so running it twice adds nothing.
 */
#include "analysis/classifier.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "lib/text.hpp"

namespace pellark {
namespace {

// Both limits are strict: exactly 2000 ms or 2,000,000 bytes is not flagged.
constexpr std::uint64_t SLOW_RESPONSE_MS = 2000;
constexpr std::uint64_t LARGE_RESPONSE_BYTES = 2'000'000;

// `std::unique` drops only adjacent repeats, so the sort must come first; the result is ascending
// with no duplicates.
void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool is_image_row(const CrawlRow& row) { return std::string_view(row.contentType).starts_with("image/"); }

// Collects labels by category while the rules run, in the row's own map
// type, so that the row takes the map whole when they are done.
class IssueSet {
 public:
  void add(std::string_view category, std::string label) {
    // Creates the category on first use; categories stay in key order and labels in insertion
    // order until sorted at the end.
    by_category_[std::string(category)].push_back(std::move(label));
  }
  void add_all(std::string_view category, const std::vector<std::string>& labels) {
    for (const auto& label : labels) add(category, label);
  }
  bool empty() const { return by_category_.empty(); }
  std::map<std::string, std::vector<std::string>>& lists() { return by_category_; }

 private:
  std::map<std::string, std::vector<std::string>> by_category_;
};
// Makes the final move into `row.issues` a plain move of the same type; if that member's type
// changes, compilation stops here.
static_assert(std::is_same_v<decltype(CrawlRow::issues), std::map<std::string, std::vector<std::string>>>);

void apply_status_rules(const CrawlRow& row, IssueSet& issues) {
  constexpr std::string_view category = "Response Codes";
  // Checked from the top down, so 503 is only a 5xx error; status 0 is a failed connection, and
  // anything below 300 adds nothing.
  if (row.status == 0)
    issues.add(category, "Connection error");
  else if (row.status >= 500)
    issues.add(category, "5xx server error");
  else if (row.status >= 400)
    issues.add(category, "4xx client error");
  else if (row.status >= 300)
    issues.add(category, "Redirect");
}

void apply_length_rules(std::string_view category, std::string_view text, std::size_t min_chars, std::size_t max_chars,
                        IssueSet& issues) {
  // Bounds are inclusive, counted by `char_count`: with 30..60, a 29-character title is "Too
  // short", 30 and 60 pass, 61 is "Too long".
  const std::size_t chars = char_count(text);
  if (chars == 0)
    issues.add(category, "Missing");
  else if (chars < min_chars)
    issues.add(category, "Too short");
  else if (chars > max_chars)
    issues.add(category, "Too long");
}

void apply_html_rules(const CrawlRow& row, IssueSet& issues) {
  apply_length_rules("Page Titles", row.title, 30, 60, issues);
  apply_length_rules("Meta Description", row.description, 70, 160, issues);
  if (row.h1.empty()) issues.add("H1", "Missing H1");
  if (row.h2.empty()) issues.add("H2", "Missing H2");
  // 1 to 199 words is thin; 0 is reported as empty instead.
  if (row.wordCount == 0)
    issues.add("Content", "Empty content");
  else if (row.wordCount < 200)
    issues.add("Content", "Thin content");
  if (row.canonical.empty()) {
    issues.add("Canonicals", "Missing canonical");
  } else if (without_trailing_slashes(row.canonical) != without_trailing_slashes(row.url)) {
    issues.add("Canonicals", "Non-self canonical");
  }
  if (row.structuredDataCount == 0) issues.add("Structured Data", "Missing structured data");
  if (row.internalLinks == 0) issues.add("Links", "No internal outlinks");
  if (row.inlinks == 0) issues.add("Links", "Orphan candidate");
}

// Runs for every row, whatever its status or content type.
void apply_row_rules(const CrawlRow& row, IssueSet& issues) {
  // The label is the indexability text itself.
  if (row.indexability != "Indexable") issues.add("Directives", row.indexability);
  // A case-sensitive substring search in either the meta robots text or the X-Robots-Tag header.
  if (row.robots.find("nofollow") != std::string::npos || row.xRobotsTag.find("nofollow") != std::string::npos) {
    issues.add("Directives", "Nofollow");
  }
  const TechnicalAudit& audit = row.audit;
  issues.add_all("Hreflang", audit.hreflangIssues);
  issues.add_all("Structured Data", audit.structuredDataIssues);
  issues.add_all("Security", row.securityIssues);
  if (row.responseTimeMs > SLOW_RESPONSE_MS) issues.add("Delivery", "Slow response");
  if (row.sizeBytes > LARGE_RESPONSE_BYTES) issues.add("Delivery", "Large response");
  issues.add_all("Accessibility", audit.accessibilityIssues);
  issues.add_all("HTML Validation", audit.htmlIssues);
  issues.add_all("AMP", audit.ampIssues);
  issues.add_all("Spelling & Grammar", audit.grammarIssues);
  if (!audit.grammarError.empty()) issues.add("Spelling & Grammar", "Grammar service error");
  issues.add_all("JavaScript", row.javascriptErrors);
  issues.add_all("Limits", audit.crawlLimitIssues);
}

template <typename Map>
std::vector<std::string>& labels_of(Map& issues, std::string_view category) {
  // `operator[]` creates the category with an empty list when absent.
  return issues[std::string(category)];
}

}  // namespace

// A substring search, so "text/html; charset=utf-8" also matches.
bool is_html_row(const CrawlRow& row) { return row.contentType.find("text/html") != std::string::npos; }

bool is_content_page(const CrawlRow& row) { return is_html_row(row) && row.status < 300; }

CrawlRow classify_crawl_row(CrawlRow row) {
  classify_crawl_row_in_place(row);
  return row;
}

void classify_crawl_row_in_place(CrawlRow& row) {
  std::vector<std::string> tabs;
  tabs.reserve(16);  // a page's tabs: the fixed eight, then its issues' categories
  // Every row gets these two tabs.
  tabs.emplace_back("Internal");
  tabs.emplace_back("Response Codes");
  const bool html = is_html_row(row);
  const bool image = is_image_row(row);
  if (html) {
    tabs.insert(tabs.end(), {"Content", "Canonicals", "Hreflang", "Structured Data", "Delivery", "Links"});
  }
  if (image) tabs.emplace_back("Images");
  if (!row.customExtractions.empty()) tabs.emplace_back("Custom Extraction");

  IssueSet issues;
  apply_status_rules(row, issues);
  // The content rules judge a page: a redirect or an error response has its
  // response finding, not a missing title or canonical.
  if (is_content_page(row)) apply_html_rules(row, issues);
  apply_row_rules(row, issues);
  if (image && row.missingAltCount > 0) issues.add("Images", "Missing alt text");

  // The roll-up exists only when some rule added a finding, so a clean row has no "Issue Pages"
  // entry or tab.
  if (!issues.empty()) {
    std::vector<std::string> pages;
    for (const auto& [category, labels] : issues.lists()) {
      // Entries read like "H1: Missing H1"; labels are sorted later, per category.
      for (const auto& label : labels) pages.push_back(category + ": " + label);
    }
    // Each category with findings becomes a tab, including ones outside the fixed list such as
    // "Directives" or "Security".
    for (const auto& [category, labels] : issues.lists()) tabs.push_back(category);
    // Added after both loops so the roll-up neither lists itself nor becomes its own category tab
    // twice.
    issues.lists()[std::string(ISSUE_PAGES)] = std::move(pages);
    tabs.emplace_back(ISSUE_PAGES);
  }

  // Removes tabs that appear both as fixed tabs and as categories, such as "Content".
  sort_unique(tabs);
  row.tabs = std::move(tabs);
  for (auto& [category, labels] : issues.lists()) sort_unique(labels);
  row.issues = std::move(issues.lists());  // the row's own map type: taken whole
}

// Any status below 300 qualifies, including 0, as long as a content hash exists.
bool may_duplicate(const CrawlRow& row) { return !row.contentHash.empty() && row.status < 300; }

void materialize_cross_row_issues(std::vector<CrawlRow>& rows) {
  // Keys view the rows' `contentHash` strings, which the marking loop never changes, so they stay
  // valid.
  std::unordered_map<std::string_view, std::size_t> hash_counts;
  hash_counts.reserve(rows.size());
  for (const auto& row : rows) {
    if (may_duplicate(row)) ++hash_counts[row.contentHash];
  }
  for (auto& row : rows) {
    // The eligibility test comes first so ineligible rows add no zero entries; three pages sharing
    // a hash each get marked.
    if (!may_duplicate(row) || hash_counts[row.contentHash] < 2) continue;
    mark_exact_duplicate(row);
  }
}

void mark_exact_duplicate(CrawlRow& row) {
  row.tabs.emplace_back(DUPLICATES_CLASS);
  row.tabs.emplace_back(ISSUE_PAGES);
  // Re-sorting after the appends keeps tabs and labels sorted and unique, so a second call leaves
  // the row unchanged.
  sort_unique(row.tabs);
  labels_of(row.issues, DUPLICATES_CLASS).emplace_back("Exact duplicate");
  labels_of(row.issues, ISSUE_PAGES).emplace_back("Duplicates: Exact duplicate");
  for (auto& [category, labels] : row.issues) sort_unique(labels);
}

}  // namespace pellark
