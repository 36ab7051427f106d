#include "store/db.hpp"

#include <system_error>

namespace pellark {

Guarded<std::optional<std::filesystem::path>> LOCAL_DB_PATH;

Result<std::filesystem::path> migrate_local_database(const std::filesystem::path& data_dir) {
  std::filesystem::path target = data_dir / DATABASE_FILE_NAME;
  std::filesystem::path legacy = data_dir / LEGACY_DATABASE_FILE_NAME;
  // Anything whose metadata can be read counts as present, even a broken file:
  // the open that follows reports what is wrong with it.
  auto present = [](const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
  };
  if (present(target) || !present(legacy)) return target;

  TRY_ASSIGN(sql::Connection old, sql::Connection::open(legacy, sql::DEFAULT_OPEN_FLAGS));
  TRY(old.execute("VACUUM INTO ?1", sql::path_text(target)));
  return target;
}

Result<sql::Connection> open_database(const std::filesystem::path& path) {
  TRY_ASSIGN(sql::Connection conn, sql::Connection::open(path, sql::DEFAULT_OPEN_FLAGS));
  TRY(conn.set_busy_timeout(BUSY_TIMEOUT_MS));
  // A page of a large stored crawl reads tens of megabytes of index and row
  // pages; with SQLite's default 2 MiB cache every page query reads them all
  // again from the operating system. The cache grows only as pages are used.
  TRY(conn.execute_batch("PRAGMA cache_size=-65536"));
  return conn;
}

Result<std::optional<std::filesystem::path>> local_db_path() {
  TRY_ASSIGN(auto held, LOCAL_DB_PATH.lock());
  return *held;
}

}  // namespace pellark
