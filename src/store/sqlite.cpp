/*
 * Wraps the SQLite C API for the store. A Connection owns a heap-held ConnectionState with the raw
 * handle and a pool of idle prepared statements. Statements point into that state, bind and step,
 * and on release either go back to the pool (when made by prepare_cached) or are finalized. A
 * process-wide registry, keyed by the file name SQLite reports, records files whose writes are
 * refused and the watcher to call when a statement meets damage. step and failure consult this
 * registry. Row reads typed columns after checking their storage class, and Transaction takes the
 * write lock at begin and rolls back unless committed.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "lib/text.hpp"

namespace pellark::sql {

namespace detail {

// Lives on the heap so that statements keep a stable pointer to their
// connection's cache when the Connection object itself is moved.
// Database files no statement may write to any more, with the reason.
struct WriteRefusals {
  // Lets refusal_for skip the mutex and map lookup while no file has ever been refused; it is set
  // in refuse_writes and never cleared.
  std::atomic<bool> any{false};
  std::mutex mutex;
  // std::less<> lets lookups take a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> reasons;  // file as SQLite names it -> reason
  // file -> what is done when a statement meets damage in it
  std::map<std::string, std::shared_ptr<const DamageWatcher>, std::less<>> watchers;
};

// A function-local static: one registry for the whole process, shared by every connection that
// opens the same file.
WriteRefusals& write_refusals() {
  static WriteRefusals refusals;
  return refusals;
}

// Answers null for a null handle and for an empty name, which SQLite gives temporary and in-memory
// databases, so those never enter the registry.
const char* file_of(sqlite3* db) {
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  return file && *file ? file : nullptr;
}

std::optional<std::string> refusal_for(sqlite3* db) {
  WriteRefusals& r = write_refusals();
  if (!r.any.load(std::memory_order_acquire)) return std::nullopt;
  const char* file = file_of(db);
  if (file == nullptr) return std::nullopt;
  std::lock_guard lock(r.mutex);
  auto it = r.reasons.find(std::string_view(file));
  if (it == r.reasons.end()) return std::nullopt;
  return it->second;
}

// Tells the file's damage watcher, if it has one, that a statement failed
// with `rc` on `db` when that is damage; answers the statement's error.
Error failure(sqlite3* db, int rc) {
  Error error{sqlite3_errmsg(db)};
  // Only these two primary codes count as damage. Extended result codes are turned off at open, so
  // rc is never an extended variant here.
  if (rc != SQLITE_CORRUPT && rc != SQLITE_NOTADB) return error;
  const char* file = file_of(db);
  if (file == nullptr) return error;
  // The watcher is copied out under the lock and called after it is released, so a watcher may
  // itself call refuse_writes or watch_for_damage without deadlocking. The shared_ptr keeps it
  // alive even if its DamageWatch is destroyed meanwhile.
  std::shared_ptr<const DamageWatcher> watcher;
  {
    WriteRefusals& r = write_refusals();
    std::lock_guard lock(r.mutex);
    if (auto it = r.watchers.find(std::string_view(file)); it != r.watchers.end()) watcher = it->second;
  }
  if (watcher) (*watcher)(error.message);
  return error;
}

struct ConnectionState {
  // Bounds the idle statements over all SQL texts together. A statement given back while 64 are
  // idle is finalized instead.
  static constexpr std::size_t CACHE_CAPACITY = 64;

  sqlite3* db = nullptr;
  // Taken from a process-wide counter in open, so it starts at 1. Zero is what serial() answers
  // without a state.
  std::uint64_t serial = 0;
  bool query_only = false;  // PRAGMA query_only set: the file's writes are refused
  // Several idle statements may share one text, for instance when the same query was in use twice
  // at once; take hands out the last one.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> cache;
  std::size_t cached_count = 0;

  ~ConnectionState() {
    // The pooled statements are finalized before the handle is closed. sqlite3_close_v2 defers the
    // real close while any other statement is still unfinalized.
    for (auto& [sql, list] : cache)
      for (sqlite3_stmt* stmt : list) sqlite3_finalize(stmt);
    // A file whose writes are refused keeps its write-ahead log beside it:
    // the last connection to close would otherwise copy the log into it.
    if (db && refusal_for(db)) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (db) sqlite3_close_v2(db);
  }

  sqlite3_stmt* take(std::string_view sql) {
    auto it = cache.find(std::string(sql));
    if (it == cache.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    --cached_count;
    return stmt;
  }

  // The statement is reset and its bindings cleared, so whoever takes it next starts from a fresh
  // state.
  void give_back(std::string key, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (cached_count >= CACHE_CAPACITY) {
      sqlite3_finalize(stmt);
      return;
    }
    cache[std::move(key)].push_back(stmt);
    ++cached_count;
  }
};

}  // namespace detail

namespace {

Error db_error(sqlite3* db) { return Error{sqlite3_errmsg(db)}; }

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t pos = 0;
  while (pos < raw.size()) append_utf8(out, next_code_point(raw, pos));
  return out;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      owner_(std::exchange(other.owner_, nullptr)),
      cache_key_(std::move(other.cache_key_)) {}

// Releases the statement this object held, returning it to the pool or finalizing it, before
// taking over the other one.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owner_ = std::exchange(other.owner_, nullptr);
    cache_key_ = std::move(other.cache_key_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Only a statement with both a cache key, set by prepare_cached, and an owner returns to the pool;
// any other is finalized.
void Statement::release() {
  if (!stmt_) return;
  if (cache_key_ && owner_)
    owner_->give_back(std::move(*cache_key_), stmt_);
  else
    sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

Status Statement::fail() const { return db_error(sqlite3_db_handle(stmt_)); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Status Statement::check_parameter_count(int given) const {
  int needed = parameter_count();
  if (given == needed) return ok_status();
  return Error{"Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed " +
               std::to_string(needed)};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail();
  return ok_status();
}

Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail();
  return ok_status();
}

// Values above INT64_MAX, such as 2^63, are refused rather than stored as negative numbers.
Status Statement::bind(int index, std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Error{"Integer " + std::to_string(value) + " is too large to store in the database"};
  return bind(index, static_cast<std::int64_t>(value));
}

Status Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return fail();
  return ok_status();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end once bind returns.
Status Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return fail();
  return ok_status();
}

Status Statement::bind_blob(int index, const void* data, std::size_t size) {
  if (sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT) != SQLITE_OK) return fail();
  return ok_status();
}

Result<bool> Statement::step() {
  sqlite3* db = sqlite3_db_handle(stmt_);
  // On a file whose writes are refused, SQLite's own write check stops
  // every statement that would write, before it changes anything; one that
  // only might (CREATE TABLE IF NOT EXISTS of a table that exists) runs.
  if (owner_ && !owner_->query_only && !sqlite3_stmt_readonly(stmt_) && detail::refusal_for(db)) {
    sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    owner_->query_only = true;
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // A SQLITE_READONLY on a refused file answers the stored reason instead of SQLite's message.
  // Other errors go through failure, which may notify the damage watcher.
  std::optional<std::string> refused = rc == SQLITE_READONLY ? detail::refusal_for(db) : std::nullopt;
  Error error = refused ? Error{std::move(*refused)} : detail::failure(db, rc);
  // Resets after a failure so the statement can be stepped again or given back to the pool.
  sqlite3_reset(stmt_);
  return error;
}

Result<std::int64_t> Statement::run() {
  while (true) {
    TRY_ASSIGN(bool has_row, step());
    if (!has_row) break;
  }
  // Counts the rows changed by the last INSERT, UPDATE or DELETE completed on the connection, so
  // after a SELECT it reflects whatever earlier statement ran.
  return static_cast<std::int64_t>(sqlite3_changes64(sqlite3_db_handle(stmt_)));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// ---------------------------------------------------------------- refusals

bool refuse_writes(const Connection& conn, std::string reason) {
  const char* file = detail::file_of(conn.raw());
  if (file == nullptr) return false;
  detail::WriteRefusals& r = detail::write_refusals();
  std::lock_guard lock(r.mutex);
  // Answers true only for a file's first refusal. A later reason leaves the first one in place,
  // though any is set either way.
  const bool refused = r.reasons.try_emplace(file, std::move(reason)).second;
  r.any.store(true, std::memory_order_release);
  return refused;
}

// The moved-from watch keeps a null watcher_, so its destructor does nothing.
DamageWatch::DamageWatch(DamageWatch&& other) noexcept
    : file_(std::move(other.file_)), watcher_(std::move(other.watcher_)) {}

DamageWatch::~DamageWatch() {
  if (!watcher_) return;
  detail::WriteRefusals& r = detail::write_refusals();
  std::lock_guard lock(r.mutex);
  // Unless a later watch has replaced this one meanwhile.
  if (auto it = r.watchers.find(file_); it != r.watchers.end() && it->second == watcher_) r.watchers.erase(it);
}

// A connection without a file name gets an empty watch whose watcher is never called. Otherwise
// this watcher replaces any earlier one for the same file.
DamageWatch watch_for_damage(const Connection& conn, DamageWatcher watcher) {
  DamageWatch watch;
  const char* file = detail::file_of(conn.raw());
  if (file == nullptr) return watch;
  watch.file_ = file;
  watch.watcher_ = std::make_shared<const DamageWatcher>(std::move(watcher));
  detail::WriteRefusals& r = detail::write_refusals();
  std::lock_guard lock(r.mutex);
  r.watchers[watch.file_] = watch.watcher_;
  return watch;
}

std::optional<std::string> writes_refused(const Connection& conn) { return detail::refusal_for(conn.raw()); }

// ---------------------------------------------------------------- Row

int Row::column_count() const { return sqlite3_column_count(stmt_); }

bool Row::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Error Row::type_error(int column) const {
  // A column outside the result set is reported by its index alone, before its name or type is
  // read.
  if (column < 0 || column >= column_count()) return Error{"Invalid column index: " + std::to_string(column)};
  const char* name = sqlite3_column_name(stmt_, column);
  return Error{std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(stmt_, column)) +
               " at index: " + std::to_string(column) + ", name: " + (name ? name : "")};
}

Result<std::int64_t> Row::get_int64(int column) const {
  if (column < 0 || column >= column_count() || sqlite3_column_type(stmt_, column) != SQLITE_INTEGER)
    return type_error(column);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<double> Row::get_double(int column) const {
  // Integer columns are accepted too, and SQLite converts them to double.
  int type = column >= 0 && column < column_count() ? sqlite3_column_type(stmt_, column) : SQLITE_NULL;
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return type_error(column);
  return sqlite3_column_double(stmt_, column);
}

Result<std::string> Row::get_text(int column) const {
  if (column < 0 || column >= column_count() || sqlite3_column_type(stmt_, column) != SQLITE_TEXT)
    return type_error(column);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The text is fetched before its byte count, the order SQLite requires. The null guard covers
  // the null pointer SQLite may answer for an empty or failed conversion.
  return std::string(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::vector<std::uint8_t>> Row::get_blob(int column) const {
  int type = column >= 0 && column < column_count() ? sqlite3_column_type(stmt_, column) : SQLITE_NULL;
  // Text columns are accepted too and answered as their bytes. For a zero-length value the data
  // pointer may be null, which yields an empty vector.
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return type_error(column);
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  return std::vector<std::uint8_t>(data, data + size);
}

// ---------------------------------------------------------------- Connection

Connection::Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  // The state is made first so that a handle SQLite allocates even when opening fails is still
  // closed by ConnectionState's destructor.
  auto state = std::make_unique<detail::ConnectionState>();
  int rc = sqlite3_open_v2(path.c_str(), &state->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = state->db ? sqlite3_errmsg(state->db) : sqlite3_errstr(rc);
    return Error{message};
  }
  // Keeps rc values primary, which is what failure and step compare against.
  sqlite3_extended_result_codes(state->db, 0);
  static std::atomic<std::uint64_t> opened{0};
  state->serial = ++opened;
  Connection conn;
  conn.state_ = std::move(state);
  return conn;
}

bool Connection::is_open() const { return state_ && state_->db; }

sqlite3* Connection::raw() const { return state_ ? state_->db : nullptr; }

std::uint64_t Connection::serial() const { return state_ ? state_->serial : 0; }

std::string Connection::error_message() const { return is_open() ? sqlite3_errmsg(state_->db) : "database is closed"; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(raw()); }

Status Connection::set_busy_timeout(int milliseconds) {
  if (!is_open()) return Error{"database is closed"};
  if (sqlite3_busy_timeout(state_->db, milliseconds) != SQLITE_OK) return db_error(state_->db);
  return ok_status();
}

Status Connection::execute_batch(std::string_view sql) {
  if (!is_open()) return Error{"database is closed"};
  // Statement by statement so that a text without a terminating NUL works.
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  // Each statement is prepared from the remaining length, and next points just past it. The loop
  // stops at the first failure; statements already run stay applied.
  while (tail < end) {
    sqlite3_stmt* raw_stmt = nullptr;
    const char* next = nullptr;
    if (int rc = sqlite3_prepare_v2(state_->db, tail, static_cast<int>(end - tail), &raw_stmt, &next); rc != SQLITE_OK)
      return detail::failure(state_->db, rc);
    tail = next;
    if (!raw_stmt) continue;  // white space or a lone ";"
    // Made with an owner but no cache key, so it is finalized once it has run.
    Statement stmt(raw_stmt, state_.get());
    TRY(stmt.run());
  }
  return ok_status();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!is_open()) return Error{"database is closed"};
  sqlite3_stmt* raw_stmt = nullptr;
  const char* tail = nullptr;
  if (int rc = sqlite3_prepare_v2(state_->db, sql.data(), static_cast<int>(sql.size()), &raw_stmt, &tail);
      rc != SQLITE_OK)
    return detail::failure(state_->db, rc);
  if (!raw_stmt) return Error{"not an SQL statement"};
  // Only white space and semicolons may follow the statement; a trailing SQL comment therefore
  // counts as a second statement.
  for (const char* p = tail; p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
      sqlite3_finalize(raw_stmt);
      return Error{"Multiple statements provided"};
    }
  }
  return Statement(raw_stmt, state_.get());
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  if (!is_open()) return Error{"database is closed"};
  Statement stmt;
  if (sqlite3_stmt* raw_stmt = state_->take(sql)) {
    stmt = Statement(raw_stmt, state_.get());
  } else {
    TRY_ASSIGN(stmt, prepare(sql));
  }
  // Set on both paths, so a freshly prepared statement also joins the pool when released.
  stmt.cache_key_ = std::string(sql);
  return stmt;
}

// ---------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Connection& conn) {
  // IMMEDIATE takes the write lock at once, so a lock conflict shows up at begin rather than at
  // the first write.
  TRY(conn.execute_batch("BEGIN IMMEDIATE"));
  return Transaction(&conn);
}

Transaction::~Transaction() {
  // Autocommit mode means the transaction is already over, either committed or ended by SQLite
  // itself, so no ROLLBACK is sent then.
  if (conn_ && conn_->is_open() && !sqlite3_get_autocommit(conn_->raw()))
    sqlite3_exec(conn_->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::commit() {
  // conn_ is cleared first: a second commit reports an error and the destructor does nothing. If
  // COMMIT fails while the transaction is still open, the explicit rollback below ends it.
  Connection* conn = std::exchange(conn_, nullptr);
  if (!conn) return Error{"transaction already finished"};
  Status status = conn->execute_batch("COMMIT");
  if (!status.ok() && !sqlite3_get_autocommit(conn->raw()))
    sqlite3_exec(conn->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
  return status;
}

}  // namespace pellark::sql
