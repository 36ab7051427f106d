/*
 * Runs twelve fixed pass/fail checks over a crawl's rows and caches, per crawl, the URLs failing
 * each one as JSON in crawl_requirement_cache. store_requirement_results computes and writes one
 * crawl's cache row. refresh_requirement_results recomputes the cached rows when the version kept
 * in app_state differs from REQUIREMENT_CHECKS_VERSION, then records the current version.
 * read_requirements_summary returns the newest crawl's cached results with its URL count;
 * load_requirements_summary takes the lock first, the other functions expect it held.
 */
#include "store/requirements.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "analysis/classifier.hpp"
#include "store/collect_rows.hpp"
#include "store/crawl_store.hpp"
#include "store/json_columns.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

// Captureless lambdas convert to this plain function pointer, which lets CHECKS be a constexpr
// array.
struct RequirementCheck {
  std::string_view name;
  bool (*fails)(const CrawlRow& row);
};

// Raised whenever a check judges differently: stored results of an earlier
// version are then computed again at start.
constexpr std::string_view REQUIREMENT_CHECKS_VERSION = "2";
// The app_state key holding the version that the stored cache rows follow.
constexpr std::string_view REQUIREMENT_CHECKS_KEY = "requirement_checks";

// The bounds are inclusive: a title of 20 or 65 bytes passes, one of 19 or 66 bytes fails.
bool outside(std::size_t bytes, std::size_t min, std::size_t max) { return bytes < min || bytes > max; }

// This order is the order of the results and of the stored JSON. Stored rows are only recomputed
// when the version changes, so changing or reordering a check without raising
// REQUIREMENT_CHECKS_VERSION leaves older cache rows as they were. Depth example: 3 passes, 4
// fails.
constexpr std::array<RequirementCheck, 12> CHECKS = {{
    {"Successful indexable response",
     [](const CrawlRow& r) { return r.status != 200 || r.indexability != "Indexable"; }},
    {"Canonical consistency", [](const CrawlRow& r) { return is_content_page(r) && r.canonical.empty(); }},
    {"Descriptive title", [](const CrawlRow& r) { return is_content_page(r) && outside(r.title.size(), 20, 65); }},
    {"Primary heading", [](const CrawlRow& r) { return is_content_page(r) && r.h1.empty(); }},
    {"Search snippet", [](const CrawlRow& r) { return is_content_page(r) && outside(r.description.size(), 50, 170); }},
    {"HTTPS and security", [](const CrawlRow& r) { return !r.securityIssues.empty(); }},
    {"Structured data validity", [](const CrawlRow& r) { return !r.audit.structuredDataIssues.empty(); }},
    {"Mobile-readable HTML", [](const CrawlRow& r) { return !r.audit.accessibilityIssues.empty(); }},
    {"Valid HTML document structure", [](const CrawlRow& r) { return !r.audit.htmlIssues.empty(); }},
    {"Valid AMP baseline", [](const CrawlRow& r) { return !r.audit.ampIssues.empty(); }},
    {"Editorial language quality",
     [](const CrawlRow& r) { return !r.audit.grammarIssues.empty() || !r.audit.grammarError.empty(); }},
    {"Reasonable crawl depth", [](const CrawlRow& r) { return r.depth >= 4; }},
}};

}  // namespace

std::vector<RequirementResult> evaluate_requirement_checks(const std::vector<CrawlRow>& rows) {
  std::vector<RequirementResult> results;
  results.reserve(CHECKS.size());
  // One result per check is pushed before any row is looked at, so results[i] stays aligned with
  // CHECKS[i] and a check no row fails still appears with an empty URL list; no rows gives twelve
  // empty results.
  for (const auto& check : CHECKS) results.push_back(RequirementResult{std::string(check.name), {}});
  for (const CrawlRow& row : rows) {
    for (std::size_t i = 0; i < CHECKS.size(); ++i) {
      if (CHECKS[i].fails(row)) results[i].urls.push_back(row.url);
    }
  }
  return results;
}

Status store_requirement_results(sql::Connection& conn, std::int64_t crawl_id, const std::vector<CrawlRow>& rows) {
  TRY(ensure_crawl_view_tables(conn));
  const std::string json = to_json(evaluate_requirement_checks(rows));
  // INSERT OR REPLACE keeps a single cache row per crawl, overwriting any earlier result.
  TRY(conn.execute("INSERT OR REPLACE INTO crawl_requirement_cache(crawl_id,results_json) VALUES(?1,?2)", crawl_id,
                   json));
  return ok_status();
}

Status refresh_requirement_results(sql::Connection& conn) {
  TRY(ensure_crawl_view_tables(conn));
  TRY_ASSIGN(auto version, conn.query_optional(
                               "SELECT value FROM app_state WHERE key=?1",
                               [](const sql::Row& row) { return row.get<std::string>(0); }, REQUIREMENT_CHECKS_KEY));
  // A missing key gives an empty optional, which is unequal to the version, so a database without
  // the key is refreshed once.
  if (version == REQUIREMENT_CHECKS_VERSION) return ok_status();
  // The ids are read in full before any write, so the loop never writes to the table while a
  // SELECT on it is still being stepped.
  TRY_ASSIGN(const std::vector<std::int64_t> ids,
             collect_rows(conn, "SELECT crawl_id FROM crawl_requirement_cache ORDER BY crawl_id",
                          [](const sql::Row& row) { return row.get<std::int64_t>(0); }));
  for (std::int64_t id : ids) {
    // Unreadable stored rows must not keep the application from starting;
    // damage met in the file ends the refresh, to be tried again.
    auto rows = load_stored_crawl(conn, id);
    if (rows.ok())
      TRY(store_requirement_results(conn, id, *rows));
    else if (sql::writes_refused(conn))
      return Error{rows.error()};
  }
  // The version is recorded only after the loop ends; a failure earlier returns before this, so
  // the next start repeats the refresh. The upsert works whether or not the key is already there.
  TRY(conn.execute("INSERT INTO app_state(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                   REQUIREMENT_CHECKS_KEY, REQUIREMENT_CHECKS_VERSION));
  return ok_status();
}

Result<RequirementSummary> read_requirements_summary(sql::Connection& conn, std::string_view project_id) {
  TRY(ensure_crawl_view_tables(conn));
  RequirementSummary summary;
  struct Newest {
    std::int64_t id;
    std::int64_t urlCount;
  };
  auto newest = conn.query_optional(
      "SELECT id,url_count FROM crawls WHERE project_id=?1 ORDER BY created_at DESC,id DESC LIMIT 1",
      [](const sql::Row& row) -> Result<Newest> {
        TRY_ASSIGN(std::int64_t id, row.get<std::int64_t>(0));
        TRY_ASSIGN(std::int64_t url_count, row.get<std::int64_t>(1));
        return Newest{id, url_count};
      },
      project_id);
  // No crawl, or a failed query, gives a summary with zero URLs and no results rather than an
  // error.
  if (!newest.ok() || !newest->has_value()) return summary;
  // A negative stored url_count is reported as 0.
  summary.urlCount = static_cast<std::uint64_t>(std::max<std::int64_t>((*newest)->urlCount, 0));
  auto cached = conn.query_optional(
      "SELECT results_json FROM crawl_requirement_cache WHERE crawl_id=?1",
      [](const sql::Row& row) { return row.get<std::string>(0); }, (*newest)->id);
  // A crawl with no cache row, or with JSON that does not parse, keeps its URL count but lists no
  // results.
  if (!cached.ok() || !cached->has_value()) return summary;
  auto results = from_json<std::vector<RequirementResult>>(**cached);
  if (results.ok()) summary.results = std::move(results).value();
  return summary;
}

Result<RequirementSummary> load_requirements_summary(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  return read_requirements_summary(*conn, project_id);
}

}  // namespace pellark
