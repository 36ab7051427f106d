// Application settings kept in the app_state key/value table: the selected
// project and, per project, the export folder and whether exports go
// straight into it. Nothing is cached in memory.
// Thread-safety: every function locks LocalDb only around its statements.
#pragma once

#include <string>

#include "app/setup.hpp"
#include "lib/result.hpp"
#include "records/tool_results.hpp"
#include "store/db.hpp"

namespace pellark {

inline constexpr const char* NO_HOME_TEXT = "Cannot locate the user home directory";

// The project the user last selected, or "" when none is stored or the row
// cannot be read. Only a poisoned lock fails.
Result<std::string> load_selected_project(LocalDb& db);
// Stores the project id exactly as sent.
Status save_selected_project(LocalDb& db, const std::string& project_id);

// The stored export folder of the project when it is not blank (as stored),
// else the default folder under $HOME (not created).
Result<std::string> load_export_directory(LocalDb& db, const std::string& project_id);
// Trims `directory`, requires an absolute path, creates it and stores it.
Status save_export_directory(LocalDb& db, const std::string& project_id, const std::string& directory);
// The folder as load_export_directory answers it, and whether exports go
// straight into it (false when the flag cannot be read).
Result<ProjectExportSettings> load_project_export_settings(LocalDb& db, const std::string& project_id);
// With the flag set, saves `directory` as save_export_directory does first;
// then stores the flag. Without it `directory` is ignored.
Status save_project_export_settings(LocalDb& db, const std::string& project_id, bool save_to_directory,
                                    const std::string& directory);

// The settings view's figures for the application-data folder, measured once
// (blocks for the 200 ms sampling pause).
Result<SystemUsageSnapshot> get_system_usage(const AppHandle& app);

}  // namespace pellark
