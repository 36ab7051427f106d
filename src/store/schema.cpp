#include "store/schema.hpp"

#include <initializer_list>

#include "store/sqlite.hpp"

namespace pellark {

namespace {

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

const std::string& base_schema_batch() {
  static const std::string batch =
      join({CONNECTION_PRAGMAS, APP_STATE_TABLE, CRAWLS_TABLE, CRAWL_ROWS_TABLE, CRAWL_FACETS_TABLE,
            CRAWL_JOBS_TABLE, CRAWL_JOB_ROWS_TABLE, AUTH_PROFILES_TABLE, EXTRACTION_SCHEMAS_TABLE,
            PROXY_HEALTH_TABLE, CRAWL_SEGMENTS_TABLE, LOCAL_MONITOR_RULES_TABLE, LOCAL_MONITOR_SNAPSHOTS_TABLE,
            LOCAL_RANK_TRACKERS_TABLE, LOCAL_RANK_SNAPSHOTS_TABLE, HELP_CENTER_CACHE_TABLE});
  return batch;
}

const std::string& crawl_view_tables_batch() {
  static const std::string batch = join(
      {CRAWL_VIEW_FACETS_TABLE, CRAWL_ROW_FACETS_TABLE, CRAWL_ROW_INDEX_TABLE, CRAWL_REQUIREMENT_CACHE_TABLE});
  return batch;
}

const std::string& issue_group_batch() {
  static const std::string batch = join({CRAWL_ISSUE_GROUPS_TABLE, CRAWL_FACETS_TABLE});
  return batch;
}

const std::string& stored_crawl_batch() {
  static const std::string batch = join({CRAWL_ROWS_TABLE, CRAWL_ISSUE_GROUPS_TABLE, CRAWL_FACETS_TABLE});
  return batch;
}

const std::string& lighthouse_reports_batch() {
  static const std::string batch = join({LOCAL_LIGHTHOUSE_REPORTS_TABLE, LOCAL_LIGHTHOUSE_REPORTS_INDEX});
  return batch;
}

Status run_base_schema(sql::Connection& conn) { return conn.execute_batch(base_schema_batch()); }

Status ensure_crawl_view_tables(sql::Connection& conn) { return conn.execute_batch(crawl_view_tables_batch()); }

Status ensure_ignored_issues_table(sql::Connection& conn) { return conn.execute_batch(IGNORED_ISSUE_GROUPS_TABLE); }

Status ensure_recommendations_table(sql::Connection& conn) {
  return conn.execute_batch(CRAWL_RECOMMENDATIONS_TABLE);
}

Status ensure_issue_group_tables(sql::Connection& conn) { return conn.execute_batch(issue_group_batch()); }

Status ensure_stored_crawl_tables(sql::Connection& conn) { return conn.execute_batch(stored_crawl_batch()); }

Status ensure_crawl_row_table(sql::Connection& conn) { return conn.execute_batch(CRAWL_ROWS_TABLE); }

Status add_column_if_missing(sql::Connection& conn, std::string_view alter) {
  Status added = conn.execute_batch(std::string(alter));
  if (added.ok() || added.error().find("duplicate column name") != std::string::npos) return ok_status();
  return added;
}

Status add_crawl_job_columns(sql::Connection& conn) {
  TRY(add_column_if_missing(conn, CRAWL_JOBS_ADD_URL_LIMIT));
  TRY(add_column_if_missing(conn, CRAWL_JOB_ROWS_ADD_OFFERS_JSON));
  return add_column_if_missing(conn, CRAWL_JOBS_ADD_OPTIONS_JSON);
}

}  // namespace pellark
