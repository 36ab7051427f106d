#include "store/backfill.hpp"

#include <map>
#include <vector>

#include "analysis/facets.hpp"
#include "store/crawl_store.hpp"
#include "store/db.hpp"
#include "store/issue_groups.hpp"
#include "store/json_columns.hpp"
#include "store/requirements.hpp"
#include "store/row_index.hpp"
#include "store/schema.hpp"

namespace pellark {

namespace {

// A crawl whose rows cannot be read is skipped, unless the read met damage
// in the file: then the step gives up its work (step_aside_on_damage).
Status skip_unreadable(const sql::Connection& conn, const std::string& failure) {
  if (sql::writes_refused(conn)) return Error{failure};
  return ok_status();
}

}  // namespace

Status backfill_crawl_facets(sql::Connection& conn) {
  TRY(ensure_crawl_view_tables(conn));
  TRY(step_aside_on_damage(conn, REQUIREMENT_CHECKS_WORK, refresh_requirement_results(conn)));
  std::vector<std::int64_t> ids;
  TRY(conn.for_each_row(
      "SELECT crawls.id FROM crawls LEFT JOIN crawl_facets ON crawl_facets.crawl_id=crawls.id LEFT JOIN "
      "crawl_view_facets ON crawl_view_facets.crawl_id=crawls.id LEFT JOIN crawl_requirement_cache ON "
      "crawl_requirement_cache.crawl_id=crawls.id WHERE crawl_facets.crawl_id IS NULL OR "
      "crawl_view_facets.crawl_id IS NULL OR crawl_requirement_cache.crawl_id IS NULL OR NOT EXISTS(SELECT 1 FROM "
      "crawl_row_index WHERE crawl_row_index.crawl_id=crawls.id LIMIT 1) OR (crawls.url_count>0 AND NOT "
      "EXISTS(SELECT 1 FROM crawl_row_facets WHERE crawl_row_facets.crawl_id=crawls.id AND "
      "crawl_row_facets.tab='__segment__' LIMIT 1)) ORDER BY crawls.id",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(std::int64_t id, row.get<std::int64_t>(0));
        ids.push_back(id);
        return ok_status();
      }));

  for (std::int64_t id : ids) {
    auto rows = load_stored_crawl(conn, id);
    // Unreadable stored data must not keep the application from starting;
    // the crawl stays selected and is tried again at the next start.
    if (!rows.ok()) {
      TRY(skip_unreadable(conn, rows.error()));
      continue;
    }

    std::optional<CrawlFacets> facets = stored_crawl_facets(conn, id);
    if (!facets) facets = build_crawl_facets(*rows);
    const std::string facets_json = crawl_facets_to_json(*facets);
    TRY(conn.execute("INSERT OR REPLACE INTO crawl_facets(crawl_id,facets_json) VALUES(?1,?2)", id, facets_json));
    TRY(store_crawl_view_indexes(conn, id, *facets));
    TRY(store_crawl_row_index(conn, id, *rows));
    TRY(store_requirement_results(conn, id, *rows));
  }
  return ok_status();
}

// Every stored crawl without issue groups gets them, judged against the
// previous crawl of its project (by creation time, then id).
Status backfill_issue_groups(sql::Connection& conn) {
  std::vector<std::pair<std::int64_t, std::string>> crawls;
  TRY(conn.for_each_row("SELECT id,project_id FROM crawls ORDER BY project_id,created_at,id",
                        [&](const sql::Row& row) -> Status {
                          TRY_ASSIGN(const std::int64_t id, row.get<std::int64_t>(0));
                          TRY_ASSIGN(std::string project_id, row.get<std::string>(1));
                          crawls.emplace_back(id, std::move(project_id));
                          return ok_status();
                        }));
  std::map<std::string, IssueKeySet> last_keys;
  for (const auto& [crawl_id, project_id] : crawls) {
    const IssueKeySet previous = last_keys[project_id];
    auto count = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1", crawl_id);
    if (!count.ok() || *count == 0) {
      // A crawl whose rows cannot be read keeps no groups; it must not keep
      // the program from starting.
      auto rows = load_stored_crawl(conn, crawl_id);
      if (rows.ok())
        TRY(materialize_issue_groups(conn, crawl_id, *rows, previous));
      else
        TRY(skip_unreadable(conn, rows.error()));
    }
    TRY_ASSIGN(last_keys[project_id], crawl_issue_keys(conn, crawl_id));
  }
  return ok_status();
}

}  // namespace pellark
