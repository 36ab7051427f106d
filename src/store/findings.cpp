/*
 * Files the user interface's findings as issue groups of a project's newest crawl. Under the
 * shared connection's lock it finds that crawl and makes sure the checks table exists. Then, in
 * one transaction, it deletes the groups and checks of every source named in the findings, records
 * each finding as a check, inserts one group for each finding that has URLs, and rebuilds the
 * crawl's recommendations. A finding's severity picks its impact, priority and default labels.
 */
#include "store/findings.hpp"

#include <set>

#include "store/json_columns.hpp"
#include "store/recommendations.hpp"
#include "store/schema.hpp"

namespace pellark {

FindingGroupValues finding_severity_values(std::string_view severity) {
  // Only these three spellings match; any other severity, including "critical" or an empty one,
  // falls to the Low row with priority 100.
  if (severity == "Critical") return {"High", 150, "Medium", "Assisted"};
  if (severity == "High") return {"High", 100, "Medium", "Assisted"};
  if (severity == "Medium") return {"Medium", 67, "Medium", "Assisted"};
  return {"Low", 100, "Low", "Automatable"};
}

Status sync_analysis_findings(LocalDb& db, const std::string& project_id,
                              const std::vector<RequirementFindingInput>& findings) {
  // The lock stays held to the end of the function, transaction included, so no other command
  // writes in between.
  TRY_ASSIGN(auto lock, db.lock());
  sql::Connection& conn = *lock;
  // Findings belong to the project's newest crawl: an id without one (a
  // project never crawled, or no project at all) has nowhere to keep them.
  TRY_ASSIGN(const std::optional<std::int64_t> newest,
             conn.query_optional(
                 "SELECT id FROM crawls WHERE project_id=?1 ORDER BY created_at DESC,id DESC LIMIT 1",
                 [](const sql::Row& row) { return row.get<std::int64_t>(0); }, project_id));
  // With two crawls of the same created_at, the larger id counts as the newest.
  if (!newest) return Error{std::string(NO_CRAWL_FOR_FINDINGS_TEXT)};
  const std::int64_t crawl_id = *newest;
  // The deletes and inserts below both use this table, so it has to exist before the transaction
  // starts.
  TRY(ensure_analysis_checks_table(conn));
  // One transaction: a failing insert (two findings with the same source and
  // name, say) must not leave the sources' earlier groups deleted.
  return sql::in_transaction(conn, [&]() -> Status {
    // The set lists each source once, so its rows are deleted once. The views point into
    // `findings`, which outlives this lambda.
    std::set<std::string_view> sources;
    for (const auto& finding : findings) sources.insert(finding.source);
    for (std::string_view source : sources) {
      TRY(conn.execute("DELETE FROM crawl_issue_groups WHERE crawl_id=?1 AND issue_class=?2", crawl_id, source));
      TRY(conn.execute("DELETE FROM crawl_analysis_checks WHERE crawl_id=?1 AND issue_class=?2", crawl_id, source));
    }
    // Every finding is a check the crawl was put to, found (URLs) or not.
    TRY_ASSIGN(sql::Statement checked, conn.prepare("INSERT OR IGNORE INTO crawl_analysis_checks(crawl_id,issue_class,"
                                                    "issue_type) VALUES(?1,?2,?3)"));
    for (const auto& finding : findings) {
      // Resets the statement before each row's values are bound again.
      checked.reset();
      TRY(checked.bind_all(crawl_id, finding.source, finding.name));
      // OR IGNORE lets a check row that is already there pass without an error.
      TRY(checked.run());
    }
    TRY_ASSIGN(sql::Statement insert,
               conn.prepare("INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,"
                            "confidence,effort,url_count,urls_json,priority,lifecycle,fixability) VALUES(?1,?2,?3,"
                            "?3,?4,?5,?6,?7,?8,?9,?10,'Active',?11)"));
    for (const auto& finding : findings) {
      // A finding with no URLs keeps only its check row and gets no group.
      if (finding.urls.empty()) continue;
      const FindingGroupValues values = finding_severity_values(finding.severity);
      const std::string urls_json = url_list_json(finding.urls);
      // A missing confidence becomes "High". A missing effort or fixability comes from the
      // severity: a Medium finding with neither gets "Medium" and "Assisted".
      const std::string_view confidence = finding.confidence ? std::string_view(*finding.confidence) : "High";
      const std::string_view effort = finding.effort ? std::string_view(*finding.effort) : values.default_effort;
      const std::string_view fixability =
          finding.fixability ? std::string_view(*finding.fixability) : values.default_fixability;
      insert.reset();
      TRY(insert.bind_all(crawl_id, finding.source, finding.name, finding.fix, values.impact, confidence, effort,
                          static_cast<std::uint64_t>(finding.urls.size()), urls_json, values.priority, fixability));
      TRY(insert.run());
    }
    // Runs inside the same transaction, so a failure here rolls back the group and check changes
    // as well.
    return materialize_recommendations(conn, crawl_id);
  });
}

}  // namespace pellark
