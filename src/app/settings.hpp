// Application settings kept in the app_state key/value table.
#pragma once

#include <string>

#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

// The project the user last selected, or "" when none is stored or the row
// cannot be read. Only a poisoned lock fails.
Result<std::string> load_selected_project(LocalDb& db);
// Stores the project id exactly as sent.
Status save_selected_project(LocalDb& db, const std::string& project_id);

}  // namespace pellark
