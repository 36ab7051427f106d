#include "app/settings.hpp"

namespace pellark {

Result<std::string> load_selected_project(LocalDb& db) {
  TRY_ASSIGN(auto conn, db.lock());
  auto value = conn->query_value<std::string>("SELECT value FROM app_state WHERE key='selected_project'");
  return value.ok() ? std::move(value).value() : std::string();
}

Status save_selected_project(LocalDb& db, const std::string& project_id) {
  TRY_ASSIGN(auto conn, db.lock());
  TRY(conn->execute(
      "INSERT INTO app_state(key,value) VALUES('selected_project',?1) ON CONFLICT(key) DO UPDATE SET value=?1",
      project_id));
  return ok_status();
}

}  // namespace pellark
