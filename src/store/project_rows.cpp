/*
 * Deletes one project's rows from a fixed, ordered list of tables, skipping any table the database
 * lacks, then removes the project's keys from app_state. The same list tells callers which tables
 * that deletion touches. A separate query finds the keychain accounts that belong to this project
 * alone. delete_project_rows expects the caller to have opened a transaction around it.
 */
#include "store/project_rows.hpp"

#include <array>
#include <string>

#include "store/collect_rows.hpp"
#include "store/row_index.hpp"

namespace pellark {
namespace {

// One deletion step: the table name looked up in sqlite_master, and the statement run only when
// that table exists.
struct TableDelete {
  std::string_view table;
  std::string_view sql;  // ?1 = project id
};

// In this order: rows hanging off the project's crawls, jobs, monitors and
// trackers (before their parents go), then the project's own rows. Each is
// skipped when its table does not exist yet.
constexpr std::array<TableDelete, 33> PROJECT_DELETES = {{
    {"crawl_recommendations",
     "DELETE FROM crawl_recommendations WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_issue_groups",
     "DELETE FROM crawl_issue_groups WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_analysis_checks",
     "DELETE FROM crawl_analysis_checks WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_rows", "DELETE FROM crawl_rows WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_rows_as_loaded",
     "DELETE FROM crawl_rows_as_loaded WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_job_rows",
     "DELETE FROM crawl_job_rows WHERE job_id IN (SELECT job_id FROM crawl_jobs WHERE project_id=?1)"},
    {"local_monitor_snapshots",
     "DELETE FROM local_monitor_snapshots WHERE monitor_id IN "
     "(SELECT id FROM local_monitor_rules WHERE project_id=?1)"},
    {"local_rank_snapshots",
     "DELETE FROM local_rank_snapshots WHERE tracker_id IN (SELECT id FROM local_rank_trackers WHERE project_id=?1)"},
    // Derived per-crawl data; nothing reads it once its crawl is gone, but
    // left behind it would only grow the file.
    {"crawl_link_sources",
     "DELETE FROM crawl_link_sources WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_link_source_crawls",
     "DELETE FROM crawl_link_source_crawls WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_row_search",
     "DELETE FROM crawl_row_search WHERE rowid IN (SELECT crawl_id*4294967296+position FROM crawl_row_index WHERE "
     "crawl_id IN (SELECT id FROM crawls WHERE project_id=?1))"},
    {"crawl_row_search_crawls",
     "DELETE FROM crawl_row_search_crawls WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_row_orders", "DELETE FROM crawl_row_orders WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_search_texts",
     "DELETE FROM crawl_search_texts WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_row_index", "DELETE FROM crawl_row_index WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_row_facets", "DELETE FROM crawl_row_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_facets", "DELETE FROM crawl_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_view_facets",
     "DELETE FROM crawl_view_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_requirement_cache",
     "DELETE FROM crawl_requirement_cache WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawls", "DELETE FROM crawls WHERE project_id=?1"},
    {"crawl_jobs", "DELETE FROM crawl_jobs WHERE project_id=?1"},
    {"crawl_job_keychain_leftovers", "DELETE FROM crawl_job_keychain_leftovers WHERE project_id=?1"},
    {"auth_profiles", "DELETE FROM auth_profiles WHERE project_id=?1"},
    {"extraction_schemas", "DELETE FROM extraction_schemas WHERE project_id=?1"},
    {"proxy_health", "DELETE FROM proxy_health WHERE project_id=?1"},
    {"crawl_segments", "DELETE FROM crawl_segments WHERE project_id=?1"},
    {"crawl_config_profiles", "DELETE FROM crawl_config_profiles WHERE project_id=?1"},
    {"ignored_issue_groups", "DELETE FROM ignored_issue_groups WHERE project_id=?1"},
    {"local_monitor_rules", "DELETE FROM local_monitor_rules WHERE project_id=?1"},
    {"local_rank_trackers", "DELETE FROM local_rank_trackers WHERE project_id=?1"},
    {"local_lighthouse_reports", "DELETE FROM local_lighthouse_reports WHERE project_id=?1"},
    {"local_lighthouse_summaries", "DELETE FROM local_lighthouse_summaries WHERE project_id=?1"},
    {"local_lighthouse_measurements", "DELETE FROM local_lighthouse_measurements WHERE project_id=?1"},
}};

}  // namespace

Status delete_project_rows(sql::Connection& conn, const std::string& project_id) {
  // Called first, before any table is touched, and it is not undone if a later step fails.
  forget_cached_search_texts();
  // Steps run in array order. Child rows whose subqueries select through crawls, crawl_jobs,
  // local_monitor_rules or local_rank_trackers must go before those parent tables are emptied, or
  // the subqueries find nothing and the children remain. crawl_row_search also precedes
  // crawl_row_index, because its rowids are computed from crawl_row_index as
  // crawl_id*4294967296+position; crawl 3, position 5 gives rowid 12884901893.
  for (const TableDelete& step : PROJECT_DELETES) {
    // Existence is checked per step, so a schema missing some tables still has the others cleared.
    // A failed check or delete stops the loop and returns its error.
    TRY_ASSIGN(bool exists,
               conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                                      step.table));
    if (exists) TRY(conn.execute(step.sql, project_id));
  }
  // Four per-project keys are built from the id; project "p1" gives export_directory:p1,
  // google_property:p1:gsc, google_property:p1:ga4 and export_to_directory:p1. selected_project is
  // removed only when its value is this project.
  TRY(conn.execute("DELETE FROM app_state WHERE key IN (?1,?2,?3,?4) OR (key='selected_project' AND value=?5)",
                   "export_directory:" + project_id, "google_property:" + project_id + ":gsc",
                   "google_property:" + project_id + ":ga4", "export_to_directory:" + project_id, project_id));
  return ok_status();
}

// Reads the same array as the deletes, so the order matches and any step added there appears here.
std::vector<std::string_view> project_data_tables() {
  std::vector<std::string_view> tables;
  for (const TableDelete& step : PROJECT_DELETES) tables.push_back(step.table);
  return tables;
}

Result<std::vector<std::string>> project_keychain_accounts(sql::Connection& conn, const std::string& project_id) {
  // Leaves out any account that another project's profile also records. If projects A and B both
  // record account x, asking for A returns no x, and the item stays for B. Two profiles of the
  // same project with one account each return that account, once per row.
  return collect_rows(
      conn,
      "SELECT keychain_account FROM auth_profiles AS p WHERE project_id=?1 AND NOT EXISTS("
      "SELECT 1 FROM auth_profiles AS o WHERE o.keychain_account=p.keychain_account AND o.project_id<>?1)",
      [](const sql::Row& row) { return row.get<std::string>(0); }, project_id);
}

}  // namespace pellark
