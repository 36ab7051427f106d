#include "store/project_deletion.hpp"

#include <array>
#include <string>
#include <vector>

#include "crawl/crawl_jobs.hpp"
#include "lib/text.hpp"
#include "store/collect_rows.hpp"
#include "tools/keychain.hpp"

namespace pellark {
namespace {

struct TableDelete {
  std::string_view table;
  std::string_view sql;  // ?1 = project id
};

// In this order: rows hanging off the project's crawls, jobs, monitors and
// trackers (before their parents go), then the project's own rows. Each is
// skipped when its table does not exist yet.
constexpr std::array<TableDelete, 22> PROJECT_DELETES = {{
    {"crawl_recommendations",
     "DELETE FROM crawl_recommendations WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_issue_groups",
     "DELETE FROM crawl_issue_groups WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_rows", "DELETE FROM crawl_rows WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_job_rows",
     "DELETE FROM crawl_job_rows WHERE job_id IN (SELECT job_id FROM crawl_jobs WHERE project_id=?1)"},
    {"local_monitor_snapshots",
     "DELETE FROM local_monitor_snapshots WHERE monitor_id IN "
     "(SELECT id FROM local_monitor_rules WHERE project_id=?1)"},
    {"local_rank_snapshots",
     "DELETE FROM local_rank_snapshots WHERE tracker_id IN (SELECT id FROM local_rank_trackers WHERE project_id=?1)"},
    // Derived per-crawl data; nothing reads it once its crawl is gone, but
    // left behind it would only grow the file.
    {"crawl_row_index",
     "DELETE FROM crawl_row_index WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_row_facets",
     "DELETE FROM crawl_row_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_facets", "DELETE FROM crawl_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_view_facets",
     "DELETE FROM crawl_view_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_requirement_cache",
     "DELETE FROM crawl_requirement_cache WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawls", "DELETE FROM crawls WHERE project_id=?1"},
    {"crawl_jobs", "DELETE FROM crawl_jobs WHERE project_id=?1"},
    {"auth_profiles", "DELETE FROM auth_profiles WHERE project_id=?1"},
    {"extraction_schemas", "DELETE FROM extraction_schemas WHERE project_id=?1"},
    {"proxy_health", "DELETE FROM proxy_health WHERE project_id=?1"},
    {"crawl_segments", "DELETE FROM crawl_segments WHERE project_id=?1"},
    {"crawl_config_profiles", "DELETE FROM crawl_config_profiles WHERE project_id=?1"},
    {"ignored_issue_groups", "DELETE FROM ignored_issue_groups WHERE project_id=?1"},
    {"local_monitor_rules", "DELETE FROM local_monitor_rules WHERE project_id=?1"},
    {"local_rank_trackers", "DELETE FROM local_rank_trackers WHERE project_id=?1"},
    {"local_lighthouse_reports", "DELETE FROM local_lighthouse_reports WHERE project_id=?1"},
}};

Status delete_project_rows(sql::Connection& conn, const std::string& project_id) {
  for (const TableDelete& step : PROJECT_DELETES) {
    TRY_ASSIGN(bool exists,
               conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                                      step.table));
    if (exists) TRY(conn.execute(step.sql, project_id));
  }
  TRY(conn.execute(
      "DELETE FROM app_state WHERE key IN (?1,?2,?3,?4) OR (key='selected_project' AND value=?5)",
      "export_directory:" + project_id, "google_property:" + project_id + ":gsc",
      "google_property:" + project_id + ":ga4", "export_to_directory:" + project_id, project_id));
  return ok_status();
}

template <typename Registry>
Status forget_project(Registry& registry, const std::string& project_id) {
  TRY_ASSIGN(auto entries, registry.lock());
  entries->erase(project_id);
  return ok_status();
}

}  // namespace

Status delete_project_data(LocalDb& db, const std::string& project_id_arg) {
  const std::string project_id(trim(project_id_arg));
  if (project_id.empty()) return Error{"Project ID is required"};
  // A job still crawling is told to stop first, so its task neither writes
  // more live rows nor stores a crawl for the deleted project.
  {
    TRY_ASSIGN(auto jobs, CRAWL_JOBS.lock());
    if (auto it = jobs->find(project_id);
        it != jobs->end() && (it->second.state == JOB_RUNNING || it->second.state == JOB_PAUSED))
      it->second.state = JOB_STOPPED;
  }
  {
    TRY_ASSIGN(auto conn, db.lock());
    TRY_ASSIGN(const std::vector<std::string> accounts,
               collect_rows(
                   *conn, "SELECT keychain_account FROM auth_profiles WHERE project_id=?1",
                   [](const sql::Row& row) { return row.get<std::string>(0); }, project_id));
    // The keychain cannot take part in the transaction: its items go first,
    // so a failure there leaves every row in place for a later retry.
    for (const std::string& account : accounts) TRY(delete_profile_secret(CRAWL_AUTH_SERVICE, account));
    TRY(sql::in_transaction(*conn, [&] { return delete_project_rows(*conn, project_id); }));
  }
  // The database lock is released; each registry is taken on its own.
  TRY(forget_project(CRAWL_JOBS, project_id));
  TRY(forget_project(CRAWL_PROGRESS, project_id));
  TRY(forget_project(LIVE_CRAWL_ROWS, project_id));
  return ok_status();
}

}  // namespace pellark
