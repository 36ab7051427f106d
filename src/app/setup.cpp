#include "app/setup.hpp"

#include <cstdlib>
#include <system_error>

#include "app/events.hpp"
#include "jobs/crawl_jobs.hpp"
#include "lib/json.hpp"
#include "lib/private_dir.hpp"
#include "store/backfill.hpp"
#include "store/schema.hpp"
#include "tools/seo_rule_cache.hpp"

namespace pellark {

namespace {

// The start-up work a damaged file's notice can name as left undone.
constexpr std::string_view PREPARING_TABLES_WORK = "preparing the database's tables";
constexpr std::string_view BACKFILL_WORK = "bringing stored crawls' lists, filters and requirement results up to date";
constexpr std::string_view RESTORE_WORK = "bringing back the crawl jobs of the last run";

}  // namespace

SetupHooks default_setup_hooks() { return SetupHooks{backfill_crawl_facets, restore_crawl_jobs}; }

Result<std::filesystem::path> resolve_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return Error{"Unable to resolve the application data directory: HOME is not set"};
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / APP_IDENTIFIER;
}

Result<SetupResult> setup_app(const SetupHooks& hooks) {
  TRY_ASSIGN(std::filesystem::path data_dir, resolve_app_data_dir());
  AppHandle app{data_dir, nullptr};

  // The user's alone (0700): the database, the window's stored session and
  // the logs beside them are no other local user's to read.
  TRY(make_private_folder(data_dir));
  TRY_ASSIGN(InstanceLock instance, lock_data_folder(data_dir));

  TRY_ASSIGN(std::filesystem::path db_path, migrate_local_database(data_dir));
  TRY(make_database_files_private(db_path));
  TRY(make_rule_cache_files_private(data_dir));
  TRY_ASSIGN(sql::Connection conn, sql::Connection::open(db_path, sql::DEFAULT_OPEN_FLAGS));
  TRY(conn.set_busy_timeout(BUSY_TIMEOUT_MS));
  TRY(check_database_file(conn, db_path));
  // From here on damage met in the file is reported, and a step that meets
  // it gives up its work and names it in the damage notice: the crawls'
  // sound rows stay readable. Only the checks above stop the start.
  auto check = std::make_unique<DatabaseCheck>(db_path, [](const std::string& message) {
    std::string payload = "{\"message\":";
    write_json_string(payload, message);
    payload += '}';
    emit_event_json(DATABASE_DAMAGED_EVENT, std::move(payload));
  });
  TRY(step_aside_on_damage(conn, PREPARING_TABLES_WORK, run_base_schema(conn)));
  if (hooks.backfill) TRY(step_aside_on_damage(conn, BACKFILL_WORK, hooks.backfill(conn)));
  TRY_ASSIGN(DatabasePathRecord recorded, record_database_path(db_path));
  auto jobs = std::make_unique<CrawlJobs>(db_path, emit_event_json);
  if (hooks.restore_crawl_jobs) TRY(step_aside_on_damage(conn, RESTORE_WORK, hooks.restore_crawl_jobs(*jobs, db_path)));
  check->start();
  return SetupResult{std::move(instance), std::move(recorded),
                     std::move(app),      std::make_unique<LocalDb>(std::move(conn)),
                     std::move(jobs),     std::move(check)};
}

}  // namespace pellark
