#include "jobs/retest_finalize.hpp"

#include "store/crawl_store.hpp"
#include "store/issue_groups.hpp"
#include "store/schema.hpp"

namespace pellark {

Status finalize_crawl_retest(LocalDb& db, const std::string& project_id, std::int64_t crawl_id) {
  TRY_ASSIGN(auto conn, db.lock());
  if (auto found =
          conn->query_value<std::int64_t>("SELECT id FROM crawls WHERE id=?1 AND project_id=?2", crawl_id, project_id);
      !found.ok())
    return Error{"The selected crawl is no longer available: " + found.error()};

  auto reference = conn->query_value<std::int64_t>(
      "SELECT id FROM crawls WHERE project_id=?1 AND id<>?2 ORDER BY created_at DESC,id DESC LIMIT 1", project_id,
      crawl_id);
  // Judged against the project's previous crawl, when there is one.
  const auto previous_keys = reference.ok() ? crawl_issue_keys(*conn, *reference) : Result<IssueKeySet>(IssueKeySet{});
  if (!previous_keys.ok()) return Error{previous_keys.error()};

  TRY_ASSIGN(const std::vector<CrawlRow> rows, load_stored_crawl(*conn, crawl_id));
  TRY(ensure_analysis_checks_table(*conn));
  // Retested rows changed in place: their groups, and the paging index, facets
  // and requirement results the views read, follow them.
  return sql::in_transaction(*conn, [&]() -> Status {
    // The analysis findings of other classes go with the rows they judged,
    // and so does the record that the crawl was checked for them.
    for (std::string_view sql : {"DELETE FROM crawl_issue_groups WHERE crawl_id=?1 AND issue_class NOT IN "
                                 "('Requirements','Performance','Agent Readiness')",
                                 "DELETE FROM crawl_analysis_checks WHERE crawl_id=?1 AND issue_class NOT IN "
                                 "('Requirements','Performance','Agent Readiness')"}) {
      TRY(conn->execute(sql, crawl_id));
    }
    TRY(materialize_issue_groups(*conn, crawl_id, rows, *previous_keys));
    return rewrite_crawl_row_derivatives(*conn, crawl_id, rows);
  });
}

}  // namespace pellark
