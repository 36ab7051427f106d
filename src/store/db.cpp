#include "store/db.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "lib/private_dir.hpp"
#include "lib/text.hpp"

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

Status make_database_files_private(const std::filesystem::path& path) {
  TRY(make_private_file(path, true));
  for (const char* suffix : {"-wal", "-shm", "-journal"}) TRY(make_private_file(path.string() + suffix, false));
  return ok_status();
}

namespace {

constexpr std::string_view SQLITE_MAGIC{"SQLite format 3\0", 16};
constexpr std::size_t SQLITE_HEADER_BYTES = 100;

std::uint32_t big_endian(const std::array<unsigned char, SQLITE_HEADER_BYTES>& h, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | h[at + i];
  return v;
}

// Why the file's header or length show it cannot be served; none when they
// look sound.
std::optional<std::string> header_fault(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;  // missing, or unreadable: the open reports it
  if (size == 0) return std::nullopt;
  std::array<unsigned char, SQLITE_HEADER_BYTES> h{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.read(reinterpret_cast<char*>(h.data()), h.size());
  if (static_cast<std::size_t>(in.gcount()) < h.size() ||
      std::string_view(reinterpret_cast<const char*>(h.data()), SQLITE_MAGIC.size()) != SQLITE_MAGIC)
    return "file is not a database";
  std::uint32_t page_size = big_endian(h, 16, 2);
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0 || h[21] != 64 || h[22] != 32 ||
      h[23] != 32)
    return "file is not a database";
  // The page count in the header counts only when it was written together
  // with the change counter. Pages a write-ahead log holds are not in the
  // file yet, and a rollback journal left by a crash restores the file before
  // it is read: with either beside it, the length proves nothing.
  const std::uint32_t pages = big_endian(h, 28, 4);
  const bool count_valid = pages > 0 && big_endian(h, 24, 4) == big_endian(h, 92, 4);
  auto holds_pages = [&](const char* suffix) {
    std::error_code missing;
    const auto bytes = std::filesystem::file_size(path.string() + suffix, missing);
    return !missing && bytes > 0;
  };
  const std::uint64_t expected = std::uint64_t{pages} * page_size;
  if (count_valid && !holds_pages("-wal") && !holds_pages("-journal") && size < expected)
    return "the file is cut short (" + std::to_string(size) + " of " + std::to_string(expected) + " bytes)";
  return std::nullopt;
}

}  // namespace

Status check_database_file(sql::Connection& conn, const std::filesystem::path& path) {
  auto refuse = [&](const std::string& reason) {
    return Error{"The database file " + path.string() + " cannot be opened: " + reason +
                 ". It was left as it is; move it aside to start with an empty database."};
  };
  if (auto fault = header_fault(path)) return refuse(*fault);
  auto tables = conn.query_value<std::int64_t>("SELECT count(*) FROM sqlite_master");
  if (!tables.ok()) return refuse(tables.error());
  return ok_status();
}

namespace {

constexpr int QUICK_CHECK_PROBLEMS = 3;
constexpr std::size_t MAX_PROBLEM_CHARS = 400;
// How many virtual-machine steps pass between two looks at the stop request.
constexpr int STOP_CHECK_STEPS = 10000;

}  // namespace

Result<std::optional<std::string>> find_database_damage(const std::filesystem::path& path, std::stop_token stop) {
  TRY_ASSIGN(sql::Connection conn, sql::Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI));
  TRY(conn.set_busy_timeout(BUSY_TIMEOUT_MS));
  sqlite3_progress_handler(
      conn.raw(), STOP_CHECK_STEPS,
      [](void* token) { return static_cast<std::stop_token*>(token)->stop_requested() ? 1 : 0; }, &stop);
  std::vector<std::string> problems;
  Status listed = conn.for_each_row("PRAGMA quick_check(" + std::to_string(QUICK_CHECK_PROBLEMS) + ")",
                                    [&](const sql::Row& row) -> Status {
                                      TRY_ASSIGN(std::string line, row.get<std::string>(0));
                                      problems.push_back(std::move(line));
                                      return ok_status();
                                    });
  sqlite3_progress_handler(conn.raw(), 0, nullptr, nullptr);
  if (stop.stop_requested()) return std::optional<std::string>{};
  if (!listed.ok()) {
    // A file SQLite cannot even walk is damaged too; a busy one is not.
    const int code = sqlite3_errcode(conn.raw());
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return std::optional<std::string>(listed.error());
    return Error{listed.error()};
  }
  if (problems.size() == 1 && problems[0] == "ok") return std::optional<std::string>{};
  std::string text;
  for (const auto& line : problems) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  return std::optional<std::string>(std::string(truncate_chars(text, MAX_PROBLEM_CHARS)));
}

std::string database_damage_text(const std::filesystem::path& path, std::string_view problem) {
  return "The database file " + path.string() + " is damaged (" + std::string(problem) +
         "). Nothing more is written to it, and it is left as it is: close Pellark and move the file aside "
         "(or put back a copy you trust) to start with an empty database.";
}

namespace {

// Refuses every later write to the file and tells `on_damage`, the first
// time damage is found in it.
void report_damage(const std::filesystem::path& path, std::string_view problem,
                   const DatabaseCheck::OnDamage& on_damage) {
  const std::string message = database_damage_text(path, problem);
  auto conn = sql::Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (conn.ok() && sql::refuse_writes(*conn, message) && on_damage) on_damage(message);
}

// Damage that any statement on the file meets while the check lives is
// reported as the check reports what it finds.
sql::DamageWatch watch_statements(const std::filesystem::path& path, const DatabaseCheck::OnDamage& on_damage) {
  auto conn = sql::Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!conn.ok()) return {};
  return sql::watch_for_damage(
      *conn, [path, on_damage](const std::string& problem) { report_damage(path, problem, on_damage); });
}

}  // namespace

DatabaseCheck::DatabaseCheck(std::filesystem::path path, OnDamage on_damage)
    : path_(std::move(path)), on_damage_(std::move(on_damage)), watch_(watch_statements(path_, on_damage_)) {}

void DatabaseCheck::start() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([path = path_, on_damage = on_damage_](std::stop_token stop) {
    auto damage = find_database_damage(path, stop);
    if (!damage.ok() || !damage->has_value() || stop.stop_requested()) return;
    report_damage(path, **damage, on_damage);
  });
}

namespace {

// Start-up work each damaged file's notice names as left undone, in order.
Guarded<std::map<std::string, std::vector<std::string>, std::less<>>>& left_undone() {
  static Guarded<std::map<std::string, std::vector<std::string>, std::less<>>> notes;
  return notes;
}

}  // namespace

Status step_aside_on_damage(const sql::Connection& conn, std::string_view what, Status step) {
  if (step.ok() || !sql::writes_refused(conn)) return step;
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  if (file == nullptr || *file == '\0') return step;
  TRY_ASSIGN(auto notes, left_undone().lock());
  std::vector<std::string>& list = (*notes)[file];
  if (std::find(list.begin(), list.end(), what) == list.end()) list.emplace_back(what);
  return ok_status();
}

std::optional<std::string> database_damage_notice(const sql::Connection& conn) {
  std::optional<std::string> text = sql::writes_refused(conn);
  if (!text) return text;
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  auto notes = left_undone().lock();
  if (file == nullptr || !notes.ok()) return text;
  auto found = (*notes)->find(std::string_view(file));
  if (found == (*notes)->end() || found->second.empty()) return text;
  *text += " Because of the damage, this start left undone: ";
  for (std::size_t i = 0; i < found->second.size(); ++i) {
    if (i) *text += "; ";
    *text += found->second[i];
  }
  *text += ".";
  return text;
}

Result<std::optional<std::string>> get_database_damage(LocalDb& db) {
  TRY_ASSIGN(auto conn, db.lock());
  return database_damage_notice(*conn);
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

Result<std::optional<sql::Connection>> open_reading_connection(LocalDb& db) {
  std::string file;
  {
    TRY_ASSIGN(auto conn, db.lock());
    if (const char* name = sqlite3_db_filename(conn->raw(), "main")) file = name;
  }
  if (file.empty()) return std::optional<sql::Connection>{};
  TRY_ASSIGN(sql::Connection reader, open_database(file));
  return std::optional<sql::Connection>(std::move(reader));
}

DatabasePathRecord::DatabasePathRecord(DatabasePathRecord&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.reset();
}

DatabasePathRecord::~DatabasePathRecord() {
  if (!path_) return;
  auto held = LOCAL_DB_PATH.lock();
  if (held.ok() && **held == path_) (*held)->reset();
}

Result<DatabasePathRecord> record_database_path(const std::filesystem::path& path) {
  TRY_ASSIGN(auto held, LOCAL_DB_PATH.lock());
  *held = path;
  DatabasePathRecord record;
  record.path_ = path;
  return record;
}

Result<std::optional<std::filesystem::path>> local_db_path() {
  TRY_ASSIGN(auto held, LOCAL_DB_PATH.lock());
  return *held;
}

}  // namespace pellark
