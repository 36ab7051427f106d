/*
 * Assembles the database's schema statements into batches and creates whatever is missing. Each
 * batch function joins its definitions once into a function-local static string, and the ensure_
 * functions run those batches. create_missing_tables counts a refused write as success, so a
 * read-only database still opens. add_column_if_missing counts a duplicate-column error as a
 * column already added. ensure_row_query_stats writes fixed planner statistics for the paging
 * tables only when their last expected row is not already stored.
 */
#include "store/schema.hpp"

#include <initializer_list>
#include <iterator>
#include <optional>

#include "store/sqlite.hpp"

namespace pellark {

namespace {

// The parts are concatenated with nothing between them.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

const std::string& base_schema_batch() {
  // The static is built on the first call, and the language makes that initialization thread-safe.
  static const std::string batch =
      join({CONNECTION_PRAGMAS, APP_STATE_TABLE, CRAWLS_TABLE, CRAWL_ROWS_TABLE, CRAWL_FACETS_TABLE, CRAWL_JOBS_TABLE,
            CRAWL_JOB_KEYCHAIN_LEFTOVERS_TABLE, CRAWL_JOB_ROWS_TABLE, AUTH_PROFILES_TABLE, EXTRACTION_SCHEMAS_TABLE,
            PROXY_HEALTH_TABLE, CRAWL_SEGMENTS_TABLE, LOCAL_MONITOR_RULES_TABLE, LOCAL_MONITOR_SNAPSHOTS_TABLE,
            LOCAL_RANK_TRACKERS_TABLE, LOCAL_RANK_SNAPSHOTS_TABLE, HELP_CENTER_CACHE_TABLE});
  return batch;
}

const std::string& crawl_view_tables_batch() {
  static const std::string batch =
      join({CRAWL_VIEW_FACETS_TABLE, CRAWL_ROW_FACETS_TABLE, CRAWL_ROW_INDEX_TABLE, CRAWL_ROW_QUERY_INDEXES,
            CRAWL_ROW_SEARCH_TABLE, CRAWL_ROW_ORDERS_TABLE, CRAWL_SEARCH_TEXTS_TABLE, CRAWL_REQUIREMENT_CACHE_TABLE});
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
  static const std::string batch = join({LOCAL_LIGHTHOUSE_REPORTS_TABLE, LOCAL_LIGHTHOUSE_REPORTS_INDEX,
                                         LOCAL_LIGHTHOUSE_SUMMARIES_TABLE, LOCAL_LIGHTHOUSE_MEASUREMENTS_TABLE});
  return batch;
}

const std::string& lighthouse_history_batch() {
  static const std::string batch =
      join({LOCAL_LIGHTHOUSE_REPORTS_TABLE, LOCAL_LIGHTHOUSE_SUMMARIES_TABLE, LOCAL_LIGHTHOUSE_MEASUREMENTS_TABLE});
  return batch;
}

Status run_base_schema(sql::Connection& conn) {
  TRY(conn.execute_batch(base_schema_batch()));
  // The column is added after the tables exist. A duplicate is ignored, so this can run on every
  // open.
  return add_column_if_missing(conn, CRAWLS_ADD_COVERAGE_NOTE);
}

namespace {

// Each single quote is doubled inside the SQL literal, so "it's" becomes 'it''s'.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// Replaces the paging tables' planner statistics and loads them
// ("ANALYZE sqlite_schema" creates sqlite_stat1 when missing and reloads
// every statistic). Inside a savepoint: all rows or none.
Status write_row_query_stats(sql::Connection& conn) {
  // Only these two tables' rows are deleted, so statistics for other tables stay as they are.
  std::string batch =
      "SAVEPOINT row_query_stats;ANALYZE sqlite_schema;"
      "DELETE FROM sqlite_stat1 WHERE tbl IN ('crawl_row_index','crawl_row_facets');";
  for (const PlannerStat& row : CRAWL_ROW_QUERY_STATS) {
    batch += "INSERT INTO sqlite_stat1(tbl,idx,stat) VALUES(" + quoted(row.table) + "," + quoted(row.index) + "," +
             quoted(row.stat) + ");";
  }
  // The second ANALYZE reloads the statistics, so the rows just inserted take effect for this
  // connection's planner.
  batch += "ANALYZE sqlite_schema;RELEASE row_query_stats;";
  Status written = conn.execute_batch(batch);
  // Rolling back to the savepoint undoes whatever part of the batch ran. Its own result is
  // ignored, and the original error is returned.
  if (!written.ok()) (void)conn.execute_batch("ROLLBACK TO row_query_stats;RELEASE row_query_stats;");
  return written;
}

}  // namespace

Status ensure_row_query_stats(sql::Connection& conn) {
  // Only the last expected row is compared, as a sign that the whole set was written.
  const PlannerStat& last = std::end(CRAWL_ROW_QUERY_STATS)[-1];
  auto stored = conn.query_optional(
      "SELECT stat FROM sqlite_stat1 WHERE tbl=?1 AND idx=?2",
      [](const sql::Row& row) { return row.get<std::string>(0); }, last.table, last.index);
  // A failed query, such as one made before sqlite_stat1 exists, or a missing or different stat,
  // leads to a rewrite.
  if (stored.ok() && *stored == std::optional<std::string>(last.stat)) return ok_status();
  return write_row_query_stats(conn);
}

Status create_missing_tables(sql::Connection& conn, std::string_view batch) {
  Status created = conn.execute_batch(batch);
  // The error is swallowed only when the connection refuses writes. Any other failure is returned.
  if (!created.ok() && sql::writes_refused(conn)) return ok_status();
  return created;
}

Status ensure_crawl_view_tables(sql::Connection& conn) {
  TRY(create_missing_tables(conn, crawl_view_tables_batch()));
  // Without them the pages are right, only slower: a database that cannot
  // take them now (read-only, busy) is still read.
  (void)ensure_row_query_stats(conn);
  return ok_status();
}

Status ensure_ignored_issues_table(sql::Connection& conn) {
  return create_missing_tables(conn, IGNORED_ISSUE_GROUPS_TABLE);
}

Status ensure_recommendations_table(sql::Connection& conn) {
  return create_missing_tables(conn, CRAWL_RECOMMENDATIONS_TABLE);
}

Status ensure_issue_group_tables(sql::Connection& conn) { return create_missing_tables(conn, issue_group_batch()); }

Status ensure_analysis_checks_table(sql::Connection& conn) {
  TRY(ensure_issue_group_tables(conn));
  // Checking first makes the backfill below run only when the table is first created.
  TRY_ASSIGN(const bool exists,
             conn.query_value<bool>(
                 "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='crawl_analysis_checks')"));
  if (exists) return ok_status();
  return sql::in_transaction(conn, [&]() -> Status {
    TRY(conn.execute_batch(CRAWL_ANALYSIS_CHECKS_TABLE));
    // Active issue groups are copied in as checks. OR IGNORE skips pairs that are already present.
    TRY(
        conn.execute("INSERT OR IGNORE INTO crawl_analysis_checks(crawl_id,issue_class,issue_type) "
                     "SELECT crawl_id,issue_class,issue_type FROM crawl_issue_groups WHERE lifecycle='Active'"));
    return ok_status();
  });
}

Status ensure_stored_crawl_tables(sql::Connection& conn) { return create_missing_tables(conn, stored_crawl_batch()); }

Status ensure_crawl_row_table(sql::Connection& conn) { return create_missing_tables(conn, CRAWL_ROWS_TABLE); }

Status add_column_if_missing(sql::Connection& conn, std::string_view alter) {
  Status added = conn.execute_batch(std::string(alter));
  // Matching the error text lets an ALTER that already ran count as done.
  if (added.ok() || added.error().find("duplicate column name") != std::string::npos) return ok_status();
  return added;
}

Status add_crawl_job_columns(sql::Connection& conn) {
  TRY(add_column_if_missing(conn, CRAWL_JOBS_ADD_URL_LIMIT));
  TRY(add_column_if_missing(conn, CRAWL_JOB_ROWS_ADD_OFFERS_JSON));
  TRY(add_column_if_missing(conn, CRAWL_JOBS_ADD_OPTIONS_JSON));
  // The columns are added in order, and the first real failure stops the rest.
  return add_column_if_missing(conn, CRAWL_JOBS_ADD_SECRET_SETTINGS);
}

}  // namespace pellark
