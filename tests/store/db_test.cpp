/*
 * Tests database file migration and schema setup in temporary directories. migrate_local_database
 * copies a legacy file, corvane.sqlite3, to pellark.sqlite3 once, returns the target path, and
 * never writes to the legacy file. run_base_schema, the ensure_* functions, the lighthouse and
 * profile batches, add_crawl_job_columns and add_column_if_missing must all run repeatedly without
 * errors. They also upgrade tables that were created with fewer columns, leaving existing rows
 * intact.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../support/temp_dir.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

// Creates a legacy database holding one app_state row, so migration can be checked by reading that
// value back from the new file.
void make_legacy(const std::filesystem::path& path) {
  auto conn = sql::Connection::open(path);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE app_state(key TEXT PRIMARY KEY,value TEXT NOT NULL);"
                                  "INSERT INTO app_state VALUES('selected_project','legacy-7');")
                  .ok());
}

TEST(MigrateLocalDatabase, CopiesTheLegacyFileOnceAndLeavesItUntouched) {
  TempDir dir;
  make_legacy(dir.path() / "corvane.sqlite3");
  // Byte copy of the legacy file taken before migration, used to prove migration leaves it
  // unchanged.
  std::string legacy_before = read_file(dir.path() / "corvane.sqlite3");

  auto target = migrate_local_database(dir.path());
  ASSERT_TRUE(target.ok()) << target.error();
  EXPECT_EQ(*target, dir.path() / "pellark.sqlite3");
  EXPECT_EQ(read_file(dir.path() / "corvane.sqlite3"), legacy_before);
  auto conn = open_database(*target);
  ASSERT_TRUE(conn.ok());
  // The app_state value reached the target file, so the legacy content was carried over.
  EXPECT_EQ(*conn->query_value<std::string>("SELECT value FROM app_state"), "legacy-7");

  // Once the new file exists the legacy one is not looked at again.
  ASSERT_TRUE(conn->execute("UPDATE app_state SET value='changed'").ok());
  ASSERT_TRUE(migrate_local_database(dir.path()).ok());
  // The value changed through the new file survives, so the second call did not copy the legacy
  // file over it.
  EXPECT_EQ(*conn->query_value<std::string>("SELECT value FROM app_state"), "changed");
}

TEST(MigrateLocalDatabase, WithoutLegacyFileOnlyNamesTheTarget) {
  TempDir dir;
  auto target = migrate_local_database(dir.path());
  ASSERT_TRUE(target.ok());
  // With no legacy file, the function succeeds and returns the target path without creating the
  // file.
  EXPECT_FALSE(std::filesystem::exists(*target));
}

TEST(MigrateLocalDatabase, LegacyFileThatIsNotADatabaseFailsWithSqlitesText) {
  TempDir dir;
  // The error is SQLite's own message, passed through unchanged.
  std::ofstream(dir.path() / "corvane.sqlite3") << "this is not a database, just some text long enough";
  auto target = migrate_local_database(dir.path());
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error(), "file is not a database");
}

TEST(Schema, AnOlderCrawlsTableGetsTheCoverageNoteColumn) {
  TempDir dir;
  auto conn = open_database(dir.path() / "pellark.sqlite3");
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE crawls(id INTEGER PRIMARY KEY AUTOINCREMENT,project_id TEXT NOT NULL,"
                                  "start_url TEXT NOT NULL,url_count INTEGER NOT NULL,results_json TEXT NOT NULL,"
                                  "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
                                  "INSERT INTO crawls(project_id,start_url,url_count,results_json) "
                                  "VALUES('p','https://a/',1,'[]');")
                  .ok());
  // Runs twice: the first run adds coverage_note to the existing table, and the second finds it
  // present and must still succeed.
  for (int start = 0; start < 2; ++start) ASSERT_TRUE(run_base_schema(*conn).ok());
  // The existing row gets NULL in the new column, which IS NULL turns into 1.
  EXPECT_EQ(*conn->query_value<std::int64_t>("SELECT coverage_note IS NULL FROM crawls WHERE project_id='p'"), 1);
}

TEST(Schema, BaseBatchIsIdempotentAndEnforcesCascades) {
  TempDir dir;
  auto conn = open_database(dir.path() / "pellark.sqlite3");
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(run_base_schema(*conn).ok());
  ASSERT_TRUE(conn->execute("INSERT INTO local_monitor_rules(project_id,name,url) VALUES('p','m','https://a/')").ok());
  // monitor_id 1 refers to the rule just inserted, the first id in a fresh table.
  ASSERT_TRUE(conn->execute("INSERT INTO local_monitor_snapshots(monitor_id) VALUES(1)").ok());
  ASSERT_TRUE(run_base_schema(*conn).ok());
  // Rerunning the base schema keeps existing rows.
  EXPECT_EQ(*conn->query_value<std::int64_t>("SELECT COUNT(*) FROM local_monitor_snapshots"), 1);
  // The database runs in write-ahead-log journal mode.
  EXPECT_EQ(*conn->query_value<std::string>("PRAGMA journal_mode"), "wal");

  ASSERT_TRUE(conn->execute("DELETE FROM local_monitor_rules WHERE id=1").ok());
  // Deleting the rule removes its snapshot through the foreign key's cascade.
  EXPECT_EQ(*conn->query_value<std::int64_t>("SELECT COUNT(*) FROM local_monitor_snapshots"), 0);

  // Every lazily created batch runs on top of the base schema, twice.
  for (int i = 0; i < 2; ++i) {
    // Each lazily created batch must succeed both on top of the base schema and on a second run.
    EXPECT_TRUE(ensure_crawl_view_tables(*conn).ok());
    EXPECT_TRUE(ensure_ignored_issues_table(*conn).ok());
    EXPECT_TRUE(ensure_recommendations_table(*conn).ok());
    EXPECT_TRUE(ensure_stored_crawl_tables(*conn).ok());
    EXPECT_TRUE(conn->execute_batch(lighthouse_reports_batch()).ok());
    EXPECT_TRUE(conn->execute_batch(CRAWL_CONFIG_PROFILES_TABLE).ok());
  }
  // Tables named sqlite_% are excluded, so 32 is the count of the schema's own tables, virtual
  // ones included. Adding a table to any batch changes this number.
  EXPECT_EQ(*conn->query_value<std::int64_t>("SELECT COUNT(*) FROM pragma_table_list WHERE schema='main' AND "
                                             "type IN ('table','virtual') AND name NOT LIKE 'sqlite_%'"),
            32);
}

TEST(Schema, OlderCrawlJobsTableGainsTheLaterColumns) {
  TempDir dir;
  auto conn = open_database(dir.path() / "pellark.sqlite3");
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE crawl_jobs(project_id TEXT PRIMARY KEY,job_id TEXT NOT NULL,"
                                  "start_url TEXT NOT NULL,state TEXT NOT NULL,started_at INTEGER NOT NULL,"
                                  "url_count INTEGER NOT NULL DEFAULT 0,crawl_id INTEGER,error TEXT,"
                                  "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
                                  "INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at) "
                                  "VALUES('p','j','https://a/','running',1);")
                  .ok());
  ASSERT_TRUE(run_base_schema(*conn).ok());
  // Adds the later columns to the old crawl_jobs table, keeping the row already in it.
  ASSERT_TRUE(add_crawl_job_columns(*conn).ok());
  ASSERT_TRUE(add_crawl_job_columns(*conn).ok());  // the columns exist: not an error
  // Only "duplicate column" is let through: any other failure is reported.
  EXPECT_FALSE(add_column_if_missing(*conn, "ALTER TABLE no_such_table ADD COLUMN x INTEGER").ok());
  // Reads the added columns from the old row: url_limit defaults to 500 and options_json holds the
  // text null.
  auto row = conn->query_row("SELECT url_limit,options_json FROM crawl_jobs", [](const sql::Row& r) {
    return Result<std::pair<std::int64_t, std::string>>(std::pair{*r.get<std::int64_t>(0), *r.get<std::string>(1)});
  });
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->first, 500);
  EXPECT_EQ(row->second, "null");
}

}  // namespace
}  // namespace pellark
