// Start-up: the set-up hook that prepares everything the commands rely on.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/dialogs.hpp"
#include "app/instance_lock.hpp"
#include "jobs/crawl_jobs.hpp"
#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

inline constexpr const char* APP_IDENTIFIER = "com.orvantis.pellark";
inline constexpr const char* SETUP_FAILED_PREFIX = "Failed to setup app: ";
// Pushed to the page when the check after start-up finds the database file
// damaged, or a statement meets damage in it later; the payload is
// {"message": the damage text}.
inline constexpr const char* DATABASE_DAMAGED_EVENT = "database-damaged";

// The running application as commands see it: its folders and dialogs.
struct AppHandle {
  std::filesystem::path data_dir;
  std::shared_ptr<NativeDialogs> dialogs{};  // null: no dialogs (headless), answers "cancelled"
};

// Steps of the hook that belong to other subsystems. The defaults create the
// tables those steps create; the full steps replace them.
struct SetupHooks {
  // Repairs derived data of stored crawls, on the shared connection.
  std::function<Status(sql::Connection&)> backfill;
  // Brings back the crawl jobs of the previous run; opens its own connection.
  std::function<Status(CrawlJobs&, const std::filesystem::path&)> restore_crawl_jobs;
};
SetupHooks default_setup_hooks();

// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier> when
// XDG_DATA_HOME is unset, empty or relative.
Result<std::filesystem::path> resolve_app_data_dir();

struct SetupResult {
  InstanceLock instance;  // first: released after everything else is gone
  // LOCAL_DB_PATH holds the database's path until the jobs and the
  // connection are gone.
  DatabasePathRecord db_path;
  AppHandle app;
  std::unique_ptr<LocalDb> db;
  // The crawl-job registries and task threads; destroyed (tasks stopped and
  // joined) before the database.
  std::unique_ptr<CrawlJobs> jobs;
  // The damage watch over the database file, set before the first step
  // that reads it, and its integrity check, started last; stopped first.
  std::unique_ptr<DatabaseCheck> check;
};

// Runs the set-up steps in order, holding the data folder's lock from before
// the database is opened; the first failing step ends it with that
// step's text (the caller adds SETUP_FAILED_PREFIX). Nothing is rolled back
// but the recorded database path, which lives as long as the answer. Damage
// in the database file stops the start only when the file's header or schema
// cannot be read: from the base schema on, damage a statement meets stops
// every write to the file and is pushed to the page (DATABASE_DAMAGED_EVENT),
// and a step that meets it (the base schema, the backfill, the job restore)
// gives up its work, which the damage notice names as left undone
// (step_aside_on_damage); the start goes on. Last, the database file's
// integrity check starts in the background and reports what it finds the
// same way; `get_database_damage` tells a page that asks later.
Result<SetupResult> setup_app(const SetupHooks& hooks);

}  // namespace pellark
