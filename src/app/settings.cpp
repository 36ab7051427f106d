/*
 * Keeps the app's settings as key/value rows in the app_state table: the selected project and, for
 * each project, its export folder and whether exports are saved straight into it. A project's keys
 * carry its id after a fixed prefix. Every function takes the database lock only for its own
 * statement, so load_project_export_settings takes and releases it twice in turn. get_system_usage
 * measures the app's data folder and does not read this table.
 */
#include "app/settings.hpp"

#include <filesystem>
#include <system_error>

#include "app/export.hpp"
#include "lib/text.hpp"
#include "tools/system_usage.hpp"

namespace pellark {

namespace {

constexpr const char* READ_SETTING = "SELECT value FROM app_state WHERE key=?1";
// An upsert: a first write inserts the key, and each later one replaces its value.
constexpr const char* WRITE_SETTING =
    "INSERT INTO app_state(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value";

// Project "p1" gets "export_directory:p1" and "export_to_directory:p1", so projects never share a
// row.
std::string directory_key(const std::string& project_id) { return "export_directory:" + project_id; }
std::string to_directory_key(const std::string& project_id) { return "export_to_directory:" + project_id; }

Result<std::optional<std::string>> read_setting(LocalDb& db, const std::string& key) {
  TRY_ASSIGN(auto conn, db.lock());
  return conn->query_optional(
      READ_SETTING, [](const sql::Row& row) { return row.get<std::string>(0); }, key);
}

}  // namespace

Result<std::string> load_selected_project(LocalDb& db) {
  TRY_ASSIGN(auto conn, db.lock());
  // Any failed query, including one that finds no stored selection, answers an empty project id;
  // only a failure to take the lock is passed on.
  auto value = conn->query_value<std::string>("SELECT value FROM app_state WHERE key='selected_project'");
  return value.ok() ? std::move(value).value() : std::string();
}

Status save_selected_project(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  // ?1 is bound once and used for both the insert and the update.
  TRY(conn->execute(
      "INSERT INTO app_state(key,value) VALUES('selected_project',?1) ON CONFLICT(key) DO UPDATE SET value=?1",
      project_id));
  return ok_status();
}

Result<std::string> load_export_directory(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto stored, read_setting(db, directory_key(project_id)));
  // A stored value that is missing or blank falls back to the default folder built from the home
  // directory and the project id.
  if (stored && !is_blank(*stored)) return std::move(*stored);
  TRY_ASSIGN(std::filesystem::path home, home_directory());
  return sql::path_text(default_export_directory(home, project_id));
}

Status save_export_directory(LocalDb& db, const std::string& project_id, const std::string& directory) {
  // "  /home/u/out " is trimmed to "/home/u/out" and accepted; "out" is refused as a relative
  // path.
  std::string trimmed(trim(directory));
  if (!std::filesystem::path(trimmed).is_absolute()) return Error{"Export directory must be an absolute path"};
  std::error_code ec;
  // The folder is created before the value is stored, so a failure here leaves the stored setting
  // unchanged.
  std::filesystem::create_directories(trimmed, ec);  // 0777 less the umask; an existing folder is fine
  if (ec) return Error{ec.message()};
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute(WRITE_SETTING, directory_key(project_id), trimmed));
  return ok_status();
}

Result<ProjectExportSettings> load_project_export_settings(LocalDb& db, const std::string& project_id) {
  ProjectExportSettings settings;
  TRY_ASSIGN(settings.directory, load_export_directory(db, project_id));
  auto flag = read_setting(db, to_directory_key(project_id));
  // Only a poisoned lock is passed on; any other failure to read the flag counts as off.
  if (!flag.ok() && flag.error() == POISONED_LOCK_TEXT) return std::move(flag).take_error();
  // Only the exact text "true" turns the flag on.
  settings.saveToDirectory = flag.ok() && flag->has_value() && **flag == "true";
  return settings;
}

Status save_project_export_settings(LocalDb& db, const std::string& project_id, bool save_to_directory,
                                    const std::string& directory) {
  // The folder is saved before the flag, so a folder that cannot be created fails the call before
  // "true" is written. Turning the option off checks no folder and keeps the one already saved.
  if (save_to_directory) TRY(save_export_directory(db, project_id, directory));
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute(WRITE_SETTING, to_directory_key(project_id), save_to_directory ? "true" : "false"));
  return ok_status();
}

Result<SystemUsageSnapshot> get_system_usage(const AppHandle& app) {
  std::filesystem::path data_dir = app.data_dir;
  // With no data folder on the handle, the app's default data folder is resolved instead.
  if (data_dir.empty()) {
    TRY_ASSIGN(data_dir, resolve_app_data_dir());
  }
  return collect_system_usage(data_dir);
}

}  // namespace pellark
