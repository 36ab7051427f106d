// The database file, the shared connection and the recorded database path.
// Thread-safety: LocalDb and LOCAL_DB_PATH are Guarded; every function may
// run on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "lib/guarded.hpp"
#include "lib/result.hpp"
#include "store/sqlite.hpp"

namespace pellark {

inline constexpr std::string_view DATABASE_FILE_NAME = "pellark.sqlite3";
inline constexpr std::string_view LEGACY_DATABASE_FILE_NAME = "corvane.sqlite3";
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// The one shared connection. A command locks it for its whole body; a
// command that ends by exception leaves it poisoned for good.
using LocalDb = Guarded<sql::Connection>;

// Where the database file is, while a start-up that recorded it lives.
// Crawl-job code opens connections of its own from it; empty means no
// database (yet, or any more).
extern Guarded<std::optional<std::filesystem::path>> LOCAL_DB_PATH;

// The recording of one path in LOCAL_DB_PATH, held by the start-up that
// opened the database: when it ends, LOCAL_DB_PATH is emptied again, unless a
// later recording has replaced the path meanwhile. Movable, not copyable.
class DatabasePathRecord {
 public:
  DatabasePathRecord() = default;
  DatabasePathRecord(DatabasePathRecord&& other) noexcept;
  DatabasePathRecord& operator=(DatabasePathRecord&&) = delete;
  ~DatabasePathRecord();

 private:
  friend Result<DatabasePathRecord> record_database_path(const std::filesystem::path& path);
  std::optional<std::filesystem::path> path_;
};

// Records `path` in LOCAL_DB_PATH for as long as the answer lives.
Result<DatabasePathRecord> record_database_path(const std::filesystem::path& path);

// Returns the path of the database file in `data_dir`. When that file does
// not exist yet and the legacy file does, the legacy database is copied into
// place first (VACUUM INTO); the legacy file itself is never changed.
Result<std::filesystem::path> migrate_local_database(const std::filesystem::path& data_dir);

// Makes the database file at `path` the user's alone (0600 when created
// here, empty, because it is missing; otherwise no group or other
// permission), and its write-ahead log, shared-memory index and rollback
// journal where they lie beside it: SQLite creates those with the file's own
// mode.
Status make_database_files_private(const std::filesystem::path& path);

// Refuses, before anything writes to it, a database file that SQLite would
// open and then serve wrongly or fail on later: one that is not a database,
// one cut short of the pages its header counts (checked when no write-ahead
// log or rollback journal lies beside it), or one whose schema cannot be read through
// `conn`, a connection to `path` that has run nothing yet. A missing or empty
// file is a new database. Only reads; the file stays as it is. The error
// names the file.
Status check_database_file(sql::Connection& conn, const std::filesystem::path& path);

// Runs SQLite's quick integrity check of `path` on a read-only connection of
// its own: nothing for a sound file, else the problems it lists (the first
// few, shortened). Ends early, answering nothing, once `stop` is requested.
// Takes seconds on a large file: run it apart from start-up.
Result<std::optional<std::string>> find_database_damage(const std::filesystem::path& path, std::stop_token stop = {});

// What the user is told about a damaged file: where it is, what was found
// and what to do.
std::string database_damage_text(const std::filesystem::path& path, std::string_view problem);

// The watch over the database file from start-up on, and its check after
// start-up, on a thread of its own. When the check finds damage, or any
// statement on the file meets it (SQLite answers SQLITE_CORRUPT or
// SQLITE_NOTADB), every later write to the file is refused with the damage
// text (sql::refuse_writes), so the file stays as it is, and `on_damage` is
// called once with that text, on the check's thread or the statement's. A
// file that cannot be checked is left alone. The watch starts with the
// object, the check with start(); destroying the object stops the check and
// ends the watch.
class DatabaseCheck {
 public:
  using OnDamage = std::function<void(const std::string& message)>;
  DatabaseCheck(std::filesystem::path path, OnDamage on_damage);
  DatabaseCheck(const DatabaseCheck&) = delete;
  DatabaseCheck& operator=(const DatabaseCheck&) = delete;
  ~DatabaseCheck() = default;  // the thread is asked to stop and joined, then the watch ends

  // Starts the check; once only.
  void start();

 private:
  std::filesystem::path path_;
  OnDamage on_damage_;
  sql::DamageWatch watch_;
  std::jthread thread_;
};

// One start-up step that may meet damage in the file of `conn`: when `step`
// failed and the file is found damaged by then (the step met the damage, or
// its writes were refused because of it), the step's work is given up, `what`
// (the work, in the user's words) is added to the damage notice as left
// undone, and the start goes on. Any other failure is answered as it is.
Status step_aside_on_damage(const sql::Connection& conn, std::string_view what, Status step);

// The damage notice of the file of `conn`: the damage text, and the start-up
// work left undone because of it; none for a file not found damaged.
std::optional<std::string> database_damage_notice(const sql::Connection& conn);

// Command `get_database_damage`: the damage notice when the shared
// connection's file was found damaged, else null.
Result<std::optional<std::string>> get_database_damage(LocalDb& db);

// Opens a connection with the shared connection's flags and sets the 5-second
// busy timeout before anything else runs on it.
Result<sql::Connection> open_database(const std::filesystem::path& path);

// A failed database call is reported as the database's own message.
inline std::string db_error_text(const sql::Connection& conn) { return conn.error_message(); }
// A failed JSON read or write of a JSON column is reported as the JSON
// error's own message, with nothing added.
inline std::string json_error_text(std::string_view message) { return std::string(message); }

// A connection of its own to the shared connection's file, for a read that
// takes seconds (a whole crawl): the shared lock is held only to learn the
// file's name, and the write-ahead log lets the read run beside the shared
// connection's writes and every other command. None for a database that has
// no file (in memory): such a read goes through the shared connection.
Result<std::optional<sql::Connection>> open_reading_connection(LocalDb& db);

// Runs fn(sql::Connection&) on a reading connection of its own, or, for a
// database without a file, on the shared connection under its lock.
template <typename Fn>
auto read_apart(LocalDb& db, Fn&& fn) -> std::invoke_result_t<Fn, sql::Connection&> {
  TRY_ASSIGN(std::optional<sql::Connection> reader, open_reading_connection(db));
  if (reader) return fn(*reader);
  TRY_ASSIGN(auto conn, db.lock());
  return fn(*conn);
}

// The recorded database path, copied out of its lock.
Result<std::optional<std::filesystem::path>> local_db_path();

}  // namespace pellark
