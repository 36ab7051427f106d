// The database schema: one DDL text per table (with its indexes), and the
// batches that create them. Every statement carries IF NOT EXISTS, so each
// batch is safe to run at every start and on every first use.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellark {

namespace sql {
class Connection;
}

// The connection settings the base batch starts with.
inline constexpr std::string_view CONNECTION_PRAGMAS =
    "PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;PRAGMA temp_store=MEMORY;PRAGMA foreign_keys=ON;";

inline constexpr std::string_view APP_STATE_TABLE =
    "CREATE TABLE IF NOT EXISTS app_state(key TEXT PRIMARY KEY,value TEXT NOT NULL);";

inline constexpr std::string_view CRAWLS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawls(id INTEGER PRIMARY KEY AUTOINCREMENT,project_id TEXT NOT NULL,"
    "start_url TEXT NOT NULL,url_count INTEGER NOT NULL,results_json TEXT NOT NULL,"
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,coverage_note TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_crawls_project ON crawls(project_id,created_at DESC);";

inline constexpr std::string_view CRAWL_ROWS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_rows(crawl_id INTEGER NOT NULL,position INTEGER NOT NULL,"
    "row_json TEXT NOT NULL,PRIMARY KEY(crawl_id,position));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_rows_crawl ON crawl_rows(crawl_id,position);"
    // Crawls whose stored rows are what loading them answers, derived fields
    // and all: their rows' texts are answered as stored.
    "CREATE TABLE IF NOT EXISTS crawl_rows_as_loaded(crawl_id INTEGER PRIMARY KEY);";

inline constexpr std::string_view CRAWL_FACETS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_facets(crawl_id INTEGER PRIMARY KEY,facets_json TEXT NOT NULL);";

inline constexpr std::string_view CRAWL_JOBS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_jobs(project_id TEXT PRIMARY KEY,job_id TEXT NOT NULL,"
    "start_url TEXT NOT NULL,state TEXT NOT NULL,started_at INTEGER NOT NULL,"
    "url_count INTEGER NOT NULL DEFAULT 0,crawl_id INTEGER,error TEXT,"
    "url_limit INTEGER NOT NULL DEFAULT 500,options_json TEXT NOT NULL DEFAULT 'null',"
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,secret_settings INTEGER NOT NULL DEFAULT 0);";

// Projects an earlier job of which may have left its keychain item (the job
// whose crawl_jobs row a newer job replaced, or a deleted project's job),
// until the item is seen gone.
inline constexpr std::string_view CRAWL_JOB_KEYCHAIN_LEFTOVERS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_job_keychain_leftovers(project_id TEXT PRIMARY KEY);";

inline constexpr std::string_view CRAWL_JOB_ROWS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_job_rows(job_id TEXT NOT NULL,position INTEGER NOT NULL,"
    "row_json TEXT NOT NULL,offers_json TEXT,PRIMARY KEY(job_id,position));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_job_rows_job ON crawl_job_rows(job_id,position);";

inline constexpr std::string_view AUTH_PROFILES_TABLE =
    "CREATE TABLE IF NOT EXISTS auth_profiles(project_id TEXT NOT NULL,name TEXT NOT NULL,"
    "login_url TEXT NOT NULL DEFAULT '',keychain_account TEXT NOT NULL,"
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,PRIMARY KEY(project_id,name));";

inline constexpr std::string_view EXTRACTION_SCHEMAS_TABLE =
    "CREATE TABLE IF NOT EXISTS extraction_schemas(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "project_id TEXT NOT NULL,name TEXT NOT NULL,mode TEXT NOT NULL,expression TEXT NOT NULL,"
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(project_id,name));"
    "CREATE INDEX IF NOT EXISTS idx_extraction_schemas_project ON extraction_schemas(project_id,name);";

inline constexpr std::string_view PROXY_HEALTH_TABLE =
    "CREATE TABLE IF NOT EXISTS proxy_health(project_id TEXT NOT NULL,proxy TEXT NOT NULL,"
    "attempts INTEGER NOT NULL DEFAULT 0,successes INTEGER NOT NULL DEFAULT 0,"
    "latency_total_ms INTEGER NOT NULL DEFAULT 0,last_status INTEGER NOT NULL DEFAULT 0,"
    "last_error TEXT NOT NULL DEFAULT '',updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "PRIMARY KEY(project_id,proxy));";

inline constexpr std::string_view CRAWL_SEGMENTS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_segments(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "project_id TEXT NOT NULL,name TEXT NOT NULL,field TEXT NOT NULL,operator TEXT NOT NULL,"
    "value TEXT NOT NULL,position INTEGER NOT NULL DEFAULT 0,UNIQUE(project_id,name));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_segments_project ON crawl_segments(project_id,position,id);";

inline constexpr std::string_view LOCAL_MONITOR_RULES_TABLE =
    "CREATE TABLE IF NOT EXISTS local_monitor_rules(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "project_id TEXT NOT NULL,name TEXT NOT NULL,url TEXT NOT NULL,"
    "expected_status INTEGER NOT NULL DEFAULT 200,interval_minutes INTEGER NOT NULL DEFAULT 15,"
    "alert_channels TEXT NOT NULL DEFAULT '[]',enabled INTEGER NOT NULL DEFAULT 1,"
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE INDEX IF NOT EXISTS idx_local_monitor_rules_project ON local_monitor_rules(project_id,id DESC);";

inline constexpr std::string_view LOCAL_MONITOR_SNAPSHOTS_TABLE =
    "CREATE TABLE IF NOT EXISTS local_monitor_snapshots(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "monitor_id INTEGER NOT NULL REFERENCES local_monitor_rules(id) ON DELETE CASCADE,"
    "status INTEGER NOT NULL DEFAULT 0,response_ms INTEGER NOT NULL DEFAULT 0,"
    "content_hash TEXT NOT NULL DEFAULT '',noindex INTEGER NOT NULL DEFAULT 0,"
    "error TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE INDEX IF NOT EXISTS idx_local_monitor_snapshots_monitor ON local_monitor_snapshots(monitor_id,id DESC);";

inline constexpr std::string_view LOCAL_RANK_TRACKERS_TABLE =
    "CREATE TABLE IF NOT EXISTS local_rank_trackers(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "project_id TEXT NOT NULL,keyword TEXT NOT NULL,domain TEXT NOT NULL,"
    "country TEXT NOT NULL DEFAULT 'us',language TEXT NOT NULL DEFAULT 'en',"
    "enabled INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "UNIQUE(project_id,keyword,domain,country,language));"
    "CREATE INDEX IF NOT EXISTS idx_local_rank_trackers_project ON local_rank_trackers(project_id,id DESC);";

inline constexpr std::string_view LOCAL_RANK_SNAPSHOTS_TABLE =
    "CREATE TABLE IF NOT EXISTS local_rank_snapshots(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "tracker_id INTEGER NOT NULL REFERENCES local_rank_trackers(id) ON DELETE CASCADE,"
    "status INTEGER NOT NULL DEFAULT 0,position INTEGER NOT NULL DEFAULT 0,"
    "ranking_url TEXT NOT NULL DEFAULT '',checked_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE INDEX IF NOT EXISTS idx_local_rank_snapshots_tracker ON local_rank_snapshots(tracker_id,id DESC);";

inline constexpr std::string_view HELP_CENTER_CACHE_TABLE =
    "CREATE TABLE IF NOT EXISTS help_center_cache(cache_key TEXT PRIMARY KEY,payload_json TEXT NOT NULL,"
    "fetched_at INTEGER NOT NULL);";

// Tables created on first use.

inline constexpr std::string_view CRAWL_ISSUE_GROUPS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_issue_groups(crawl_id INTEGER NOT NULL,issue_class TEXT NOT NULL,"
    "issue_type TEXT NOT NULL,title TEXT NOT NULL,detail TEXT NOT NULL,impact TEXT NOT NULL,"
    "confidence TEXT NOT NULL,effort TEXT NOT NULL,url_count INTEGER NOT NULL,urls_json TEXT NOT NULL,"
    "priority INTEGER NOT NULL,lifecycle TEXT NOT NULL,fixability TEXT NOT NULL,"
    "PRIMARY KEY(crawl_id,issue_class,issue_type));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_issue_groups_crawl ON crawl_issue_groups(crawl_id,priority DESC,url_count "
    "DESC);";

// The issue groups of the analysis findings (the findings intake) each
// crawl was checked for, found or not: a comparison of two crawls compares
// such a group only when both were checked for it. Replaced per issue class
// with the class's groups.
inline constexpr std::string_view CRAWL_ANALYSIS_CHECKS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_analysis_checks(crawl_id INTEGER NOT NULL,issue_class TEXT NOT NULL,"
    "issue_type TEXT NOT NULL,PRIMARY KEY(crawl_id,issue_class,issue_type));";

inline constexpr std::string_view CRAWL_VIEW_FACETS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_view_facets(crawl_id INTEGER PRIMARY KEY,facets_json TEXT NOT NULL);";

// The table's primary key is the paging index. Files from earlier versions
// also carry idx_crawl_row_facets_page, a second index with the same columns
// that no plan used (a tenth of a 100,000-row crawl's file, and a second
// B-tree for every entry written): it is dropped on first use.
inline constexpr std::string_view CRAWL_ROW_FACETS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_row_facets(crawl_id INTEGER NOT NULL,tab TEXT NOT NULL,"
    "label TEXT NOT NULL DEFAULT '',position INTEGER NOT NULL,PRIMARY KEY(crawl_id,tab,label,position));"
    "DROP INDEX IF EXISTS idx_crawl_row_facets_page;";

inline constexpr std::string_view CRAWL_ROW_INDEX_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_row_index(crawl_id INTEGER NOT NULL,position INTEGER NOT NULL,"
    "address TEXT NOT NULL,status INTEGER NOT NULL,indexability TEXT NOT NULL,words INTEGER NOT NULL,"
    "depth INTEGER NOT NULL,inlinks INTEGER NOT NULL,search_text TEXT NOT NULL,"
    "PRIMARY KEY(crawl_id,position));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_address ON crawl_row_index(crawl_id,address,position);"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_status ON crawl_row_index(crawl_id,status,position);";

// The search index of the paging: every row's search text (SQLite's lower(),
// which folds ASCII letters as LIKE does) under the row id crawl id * 2^32 +
// position, split in trigrams, and the crawls whose rows it holds (crawls
// stored before it existed are added on their first search).
inline constexpr std::string_view CRAWL_ROW_SEARCH_TABLE =
    "CREATE VIRTUAL TABLE IF NOT EXISTS crawl_row_search USING fts5(search_text,"
    "tokenize='trigram case_sensitive 1');"
    "CREATE TABLE IF NOT EXISTS crawl_row_search_crawls(crawl_id INTEGER PRIMARY KEY);";

// The page order of a crawl's rows for every sort word and direction (the
// sort column that way, then the position ascending), as the 4-byte
// little-endian positions of the whole row index in chunks of
// CRAWL_ROW_ORDER_CHUNK, each chunk with the row count it was written for. A
// page of a tab that holds every row is then read at its offset instead of
// walking a sort index up to it. Written with the row index; an order that
// is missing (a crawl stored before the table existed) is built on first use.
inline constexpr std::string_view CRAWL_ROW_ORDERS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_row_orders(crawl_id INTEGER NOT NULL,sort TEXT NOT NULL,"
    "chunk INTEGER NOT NULL,row_count INTEGER NOT NULL,positions BLOB NOT NULL,"
    "PRIMARY KEY(crawl_id,sort,chunk));";
inline constexpr std::size_t CRAWL_ROW_ORDER_CHUNK = 4096;

// Every row's search text as the search index holds it (lower()), in
// position order, for the searches matched in memory: read back as a few
// blobs where the search index gives them a row at a time. In chunks of
// CRAWL_SEARCH_TEXT_CHUNK positions, each the texts one after another, where
// each ends in them (4-byte little-endian offsets) and the row count it was
// written for. Written with the row index, except for a crawl whose texts are
// too large to be held in memory; built on first use for a crawl stored
// before the table existed.
inline constexpr std::string_view CRAWL_SEARCH_TEXTS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_search_texts(crawl_id INTEGER NOT NULL,chunk INTEGER NOT NULL,"
    "row_count INTEGER NOT NULL,ends BLOB NOT NULL,texts BLOB NOT NULL,PRIMARY KEY(crawl_id,chunk));";
inline constexpr std::size_t CRAWL_SEARCH_TEXT_CHUNK = 4096;

// Indexes beside those of the paging tables, for the page query's plans: one
// per sort column without an index of its own (a sorted page walks it in
// order and stops once the page is full), one that gives a position's
// status and indexability without reading its row, and, for status and
// indexability, whose few values make runs as long as the crawl, one per
// direction in the page's exact order (the value in that direction, then the
// position ascending), so that no run has to be sorted.
inline constexpr std::string_view CRAWL_ROW_QUERY_INDEXES =
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_words ON crawl_row_index(crawl_id,words,position);"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_depth ON crawl_row_index(crawl_id,depth,position);"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_inlinks ON crawl_row_index(crawl_id,inlinks,position);"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_position_sort ON "
    "crawl_row_index(crawl_id,position,status,indexability);"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_status_desc ON "
    "crawl_row_index(crawl_id,status DESC,position);"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_indexability ON "
    "crawl_row_index(crawl_id,indexability,position);"
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_indexability_desc ON "
    "crawl_row_index(crawl_id,indexability DESC,position);";

// Planner statistics of the paging tables (sqlite_stat1 rows: table, index,
// "rows, rows per crawl, rows per prefix...", then hints), fixed rather than
// measured so that every database gets the same plans whatever crawls it
// holds. What they steer, measured at 100,000 rows:
// - a crawl is a tenth of its table, so a crawl's rows are reached through
//   its id;
// - a tab's or label's entries are taken for as many as the crawl's rows, so
//   a sorted page walks the sort column's index (for status and
//   indexability the one of its direction), stopping once the page is full,
//   while a count walks the entries in order and looks each row up in the
//   position index;
// - the position index (which holds status and indexability) is the cheapest
//   way into a crawl's rows.
struct PlannerStat {
  std::string_view table, index, stat;
};
inline constexpr PlannerStat CRAWL_ROW_QUERY_STATS[] = {
    {"crawl_row_index", "sqlite_autoindex_crawl_row_index_1", "1000000 100000 1 sz=200"},
    {"crawl_row_index", "idx_crawl_row_index_position_sort", "1000000 100000 1 1 1"},
    {"crawl_row_index", "idx_crawl_row_index_address", "1000000 100000 1 1 sz=150"},
    {"crawl_row_index", "idx_crawl_row_index_status", "1000000 100000 100 1 sz=100"},
    {"crawl_row_index", "idx_crawl_row_index_status_desc", "1000000 100000 100 1 sz=100"},
    {"crawl_row_index", "idx_crawl_row_index_indexability", "1000000 100000 100 1 sz=120"},
    {"crawl_row_index", "idx_crawl_row_index_indexability_desc", "1000000 100000 100 1 sz=120"},
    {"crawl_row_index", "idx_crawl_row_index_words", "1000000 100000 100 1 sz=100"},
    {"crawl_row_index", "idx_crawl_row_index_depth", "1000000 100000 10000 1 sz=100"},
    {"crawl_row_index", "idx_crawl_row_index_inlinks", "1000000 100000 300 1 sz=100"},
    // Written last: its presence with this text means all are in place.
    {"crawl_row_facets", "sqlite_autoindex_crawl_row_facets_1", "16000000 1600000 100000 100000 1 sz=40"},
};

inline constexpr std::string_view CRAWL_REQUIREMENT_CACHE_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_requirement_cache(crawl_id INTEGER PRIMARY KEY,results_json TEXT NOT NULL);";

inline constexpr std::string_view IGNORED_ISSUE_GROUPS_TABLE =
    "CREATE TABLE IF NOT EXISTS ignored_issue_groups(project_id TEXT NOT NULL,source_issue_id TEXT NOT NULL,"
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,PRIMARY KEY(project_id,source_issue_id));";

inline constexpr std::string_view CRAWL_RECOMMENDATIONS_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_recommendations(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "crawl_id INTEGER NOT NULL,source_issue_id TEXT NOT NULL,issue_class TEXT NOT NULL,"
    "issue_type TEXT NOT NULL,title TEXT NOT NULL,action TEXT NOT NULL,rationale TEXT NOT NULL,"
    "affected_count INTEGER NOT NULL,urls_json TEXT NOT NULL,priority INTEGER NOT NULL,"
    "status TEXT NOT NULL DEFAULT 'open',created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "UNIQUE(crawl_id,source_issue_id));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_recommendations_crawl ON crawl_recommendations(crawl_id,priority "
    "DESC,affected_count DESC);";

inline constexpr std::string_view CRAWL_CONFIG_PROFILES_TABLE =
    "CREATE TABLE IF NOT EXISTS crawl_config_profiles(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "project_id TEXT NOT NULL,name TEXT NOT NULL,config_json TEXT NOT NULL,"
    "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(project_id,name));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_config_profiles_project ON crawl_config_profiles(project_id,updated_at "
    "DESC,id DESC);";

// The listing of past audits creates only the table; running an audit also
// creates the lookup index.
inline constexpr std::string_view LOCAL_LIGHTHOUSE_REPORTS_TABLE =
    "CREATE TABLE IF NOT EXISTS local_lighthouse_reports(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "project_id TEXT NOT NULL,url TEXT NOT NULL,strategy TEXT NOT NULL DEFAULT 'mobile',"
    "report_json TEXT NOT NULL,report_html TEXT NOT NULL,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);";
inline constexpr std::string_view LOCAL_LIGHTHOUSE_REPORTS_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_local_lighthouse_reports_lookup ON "
    "local_lighthouse_reports(project_id,url,strategy,created_at DESC);";
// Each report's history entry as its compact JSON text, written with the
// report (or, for a report stored before, by the first listing that needs
// it), so that the listing never reads the reports themselves.
inline constexpr std::string_view LOCAL_LIGHTHOUSE_SUMMARIES_TABLE =
    "CREATE TABLE IF NOT EXISTS local_lighthouse_summaries(report_id INTEGER PRIMARY KEY,"
    "project_id TEXT NOT NULL,entry_json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_local_lighthouse_summaries_project ON "
    "local_lighthouse_summaries(project_id,report_id);";
// Each history entry narrowed to what the Performance view reads of it, as
// compact JSON text, written with the entry (or, for an entry stored before,
// by the first read that needs it).
inline constexpr std::string_view LOCAL_LIGHTHOUSE_MEASUREMENTS_TABLE =
    "CREATE TABLE IF NOT EXISTS local_lighthouse_measurements(report_id INTEGER PRIMARY KEY,"
    "project_id TEXT NOT NULL,entry_json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_local_lighthouse_measurements_project ON "
    "local_lighthouse_measurements(project_id,report_id);";

// Column additions for crawl_jobs tables made before those columns existed.
// Each fails once the column is there; callers ignore the outcome.
inline constexpr std::string_view CRAWL_JOBS_ADD_URL_LIMIT =
    "ALTER TABLE crawl_jobs ADD COLUMN url_limit INTEGER NOT NULL DEFAULT 500";
inline constexpr std::string_view CRAWL_JOBS_ADD_OPTIONS_JSON =
    "ALTER TABLE crawl_jobs ADD COLUMN options_json TEXT NOT NULL DEFAULT 'null'";
// 1 when the job was started with settings options_json leaves out (login,
// cookies, custom headers, proxies, PAC script): they live in the keychain
// while the job runs, never in this table. Back to 0 once the job has ended
// and its keychain item is seen gone.
inline constexpr std::string_view CRAWL_JOBS_ADD_SECRET_SETTINGS =
    "ALTER TABLE crawl_jobs ADD COLUMN secret_settings INTEGER NOT NULL DEFAULT 0";
// The URL texts a job row's page offered to the crawl queue (a JSON list),
// which a resumed crawl queues again; NULL for rows written before.
inline constexpr std::string_view CRAWL_JOB_ROWS_ADD_OFFERS_JSON =
    "ALTER TABLE crawl_job_rows ADD COLUMN offers_json TEXT";

// Why a stored crawl did not reach every URL it found (NULL: it did, or it
// was stored before the column existed).
inline constexpr std::string_view CRAWLS_ADD_COVERAGE_NOTE = "ALTER TABLE crawls ADD COLUMN coverage_note TEXT";

// The batch run on the shared connection at every start: the pragmas, then
// every table that exists from the first start.
const std::string& base_schema_batch();
// Batch texts of the lazily created tables, for the code that first needs
// them.
const std::string& crawl_view_tables_batch();
const std::string& issue_group_batch();         // crawl_issue_groups, crawl_facets
const std::string& stored_crawl_batch();        // crawl_rows, crawl_issue_groups, crawl_facets
const std::string& lighthouse_reports_batch();  // table, lookup index and summaries
const std::string& lighthouse_history_batch();  // table and summaries

// The base batch, then the columns added to its tables since.
Status run_base_schema(sql::Connection& conn);
// Runs a batch that creates tables when they are missing, for the code that
// first needs them. On a file whose writes are refused (found damaged) a
// missing table is not created and that is no failure: a read of it then
// answers SQLite's own error, a write the refusal.
Status create_missing_tables(sql::Connection& conn, std::string_view batch);
// The lazily created paging tables with their indexes, and their planner
// statistics.
Status ensure_crawl_view_tables(sql::Connection& conn);
// Writes CRAWL_ROW_QUERY_STATS unless they are in place already.
Status ensure_row_query_stats(sql::Connection& conn);
Status ensure_ignored_issues_table(sql::Connection& conn);
Status ensure_recommendations_table(sql::Connection& conn);
Status ensure_issue_group_tables(sql::Connection& conn);
// The issue group tables and crawl_analysis_checks. A database from before
// that table gets it filled from the groups the intake filed (lifecycle
// "Active"): each crawl was checked at least for those.
Status ensure_analysis_checks_table(sql::Connection& conn);
Status ensure_stored_crawl_tables(sql::Connection& conn);
Status ensure_crawl_row_table(sql::Connection& conn);
// Runs one "ALTER TABLE ... ADD COLUMN" statement; a column that exists
// already is not an error, any other failure is.
Status add_column_if_missing(sql::Connection& conn, std::string_view alter);
// Adds url_limit, options_json and secret_settings to an older crawl_jobs
// table, and offers_json to crawl_job_rows.
Status add_crawl_job_columns(sql::Connection& conn);

}  // namespace pellark
