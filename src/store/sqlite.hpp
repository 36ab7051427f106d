// A thin RAII layer over SQLite. Every call returns Result; a failure carries
// SQLite's own message (sqlite3_errmsg) unchanged, or this layer's own text for
// its own checks ("Query returned no rows", an out-of-range integer, a wrong
// parameter count, a wrong column type).
//
// Parameters are bound by number (?1, ?2, ...). A Connection is used by one
// thread at a time (it is opened without SQLite's own mutex); sharing goes
// through Guarded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace pellark::sql {

// Read-write, create when missing, URI file names, no SQLite-level mutex.
inline constexpr int DEFAULT_OPEN_FLAGS = 0x8046;

inline constexpr const char* NO_ROWS_TEXT = "Query returned no rows";

// Path of a file as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

namespace detail {
struct ConnectionState;
}

template <typename R>
struct result_value;
template <typename T>
struct result_value<Result<T>> {
  using type = T;
};
template <typename R>
using result_value_t = typename result_value<R>::type;

class Row;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;

  Status bind_null(int index);
  Status bind(int index, std::nullptr_t) { return bind_null(index); }
  Status bind(int index, std::int64_t value);
  // A value above INT64_MAX is refused: SQLite integers are signed.
  Status bind(int index, std::uint64_t value);
  Status bind(int index, double value);
  Status bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  Status bind(int index, std::string_view text);
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind_blob(int index, const void* data, std::size_t size);
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, std::int64_t> &&
           !std::is_same_v<T, std::uint64_t>) Status bind(int index, T value) {
    if constexpr (std::is_signed_v<T>)
      return bind(index, static_cast<std::int64_t>(value));
    else
      return bind(index, static_cast<std::uint64_t>(value));
  }
  template <typename T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // Binds the values to ?1, ?2, ... in order; the count must match the
  // statement's parameters exactly.
  template <typename... Args>
  Status bind_all(const Args&... args) {
    TRY(check_parameter_count(sizeof...(Args)));
    int index = 0;
    Status status;
    ((status.ok() ? (status = bind(++index, args), 0) : 0), ...);
    return status;
  }

  // Advances one step: true when a row is ready, false when done.
  Result<bool> step();
  // Steps until done; answers the number of rows changed.
  Result<std::int64_t> run();
  // Ready for another execution: reset and all bindings cleared.
  void reset();

  sqlite3_stmt* raw() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, detail::ConnectionState* owner) : stmt_(stmt), owner_(owner) {}
  Status check_parameter_count(int given) const;
  Status fail() const;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  detail::ConnectionState* owner_ = nullptr;
  std::optional<std::string> cache_key_;  // set for a statement of the cache
};

// The current row of a statement that has just stepped to one. Column
// readers are strict about storage class: an integer column is not read as
// text and NULL is only read into an optional.
class Row {
 public:
  explicit Row(const Statement& stmt) : stmt_(stmt.raw()) {}
  int column_count() const;
  bool is_null(int column) const;

  template <typename T>
  Result<T> get(int column) const;

 private:
  Result<std::int64_t> get_int64(int column) const;
  Result<double> get_double(int column) const;
  Result<std::string> get_text(int column) const;
  Result<std::vector<std::uint8_t>> get_blob(int column) const;
  Error type_error(int column) const;
  template <typename T>
  struct Reader;

  sqlite3_stmt* stmt_;
};

template <typename T>
struct Row::Reader {
  static Result<T> read(const Row& row, int column) {
    if constexpr (std::is_same_v<T, std::string>) {
      return row.get_text(column);
    } else if constexpr (std::is_same_v<T, double>) {
      return row.get_double(column);
    } else if constexpr (std::is_same_v<T, bool>) {
      TRY_ASSIGN(auto v, row.get_int64(column));
      return v != 0;
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      return row.get_blob(column);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return row.get_int64(column);
    } else {
      static_assert(std::is_integral_v<T>, "unsupported column type");
      TRY_ASSIGN(auto v, row.get_int64(column));
      if (!std::in_range<T>(v)) return Error{"Integral value out of range at index " + std::to_string(column)};
      return static_cast<T>(v);
    }
  }
};

template <typename T>
struct Row::Reader<std::optional<T>> {
  static Result<std::optional<T>> read(const Row& row, int column) {
    if (row.is_null(column)) return std::optional<T>{};
    TRY_ASSIGN(T v, Reader<T>::read(row, column));
    return std::optional<T>(std::move(v));
  }
};

template <typename T>
Result<T> Row::get(int column) const {
  return Reader<T>::read(*this, column);
}

class Connection {
 public:
  Connection();
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  static Result<Connection> open(const std::filesystem::path& path, int flags = DEFAULT_OPEN_FLAGS);

  bool is_open() const;
  Status set_busy_timeout(int milliseconds);
  // Runs every statement of a ";"-separated text.
  Status execute_batch(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // A statement from the connection's cache (prepared once per text); it
  // returns to the cache, reset, when the handle is destroyed.
  Result<Statement> prepare_cached(std::string_view sql);

  // Prepares (cached), binds and runs a statement; answers the rows changed.
  template <typename... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
    TRY_ASSIGN(Statement stmt, prepare_cached(sql));
    TRY(stmt.bind_all(args...));
    return stmt.run();
  }

  // The first row mapped through fn(const Row&) -> Result<T>, or
  // "Query returned no rows".
  template <typename Fn, typename... Args>
  auto query_row(std::string_view sql, Fn&& fn, const Args&... args) -> std::invoke_result_t<Fn, const Row&> {
    TRY_ASSIGN(Statement stmt, prepare_cached(sql));
    TRY(stmt.bind_all(args...));
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return Error{NO_ROWS_TEXT};
    return fn(Row(stmt));
  }

  // The first row, or none when the query yields no row.
  template <typename Fn, typename... Args>
  auto query_optional(std::string_view sql, Fn&& fn, const Args&... args)
      -> Result<std::optional<result_value_t<std::invoke_result_t<Fn, const Row&>>>> {
    using T = result_value_t<std::invoke_result_t<Fn, const Row&>>;
    TRY_ASSIGN(Statement stmt, prepare_cached(sql));
    TRY(stmt.bind_all(args...));
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return std::optional<T>{};
    TRY_ASSIGN(T value, fn(Row(stmt)));
    return std::optional<T>(std::move(value));
  }

  // Calls fn(const Row&) -> Status for every row, stopping at the first error.
  template <typename Fn, typename... Args>
  Status for_each_row(std::string_view sql, Fn&& fn, const Args&... args) {
    TRY_ASSIGN(Statement stmt, prepare_cached(sql));
    TRY(stmt.bind_all(args...));
    while (true) {
      TRY_ASSIGN(bool has_row, stmt.step());
      if (!has_row) return ok_status();
      TRY(fn(Row(stmt)));
    }
  }

  // The first column of the first row.
  template <typename T, typename... Args>
  Result<T> query_value(std::string_view sql, const Args&... args) {
    return query_row(
        sql, [](const Row& row) { return row.get<T>(0); }, args...);
  }

  std::int64_t last_insert_rowid() const;
  std::string error_message() const;
  sqlite3* raw() const;
  // A number no other connection of this process has had (0 when not
  // open): what was worked out over one connection can be told apart from
  // another's, even one opened later at the same address.
  std::uint64_t serial() const;

 private:
  std::unique_ptr<detail::ConnectionState> state_;
};

// From now on, for the life of the process, every statement that would write
// to the database file of `conn` (on any connection to that file, opened
// before or after) fails with `reason` before it changes anything, and
// connections to it close without copying their write-ahead log into it.
// Reads go on, and so does a statement that only might write and finds
// nothing to do (CREATE TABLE IF NOT EXISTS of a table that exists). For a
// file found damaged: nothing more is written to it. Answers whether this
// call refused them: false when they were refused already (the first reason
// stays) or the database has no file.
bool refuse_writes(const Connection& conn, std::string reason);
// The reason given to refuse_writes for the file of `conn`, if any.
std::optional<std::string> writes_refused(const Connection& conn);

// What is done when a statement on a database file meets damage in it
// (SQLite answers SQLITE_CORRUPT or SQLITE_NOTADB, preparing or stepping):
// called with SQLite's message on the statement's thread, after the
// statement failed and while its caller still holds whatever it held, so it
// must take no lock of the caller's (the shared connection's).
using DamageWatcher = std::function<void(const std::string& problem)>;

// The watch set by watch_for_damage; destroying it removes the watcher.
// Movable, not copyable.
class DamageWatch {
 public:
  DamageWatch() = default;
  DamageWatch(DamageWatch&& other) noexcept;
  DamageWatch& operator=(DamageWatch&&) = delete;
  ~DamageWatch();

 private:
  friend DamageWatch watch_for_damage(const Connection& conn, DamageWatcher watcher);
  std::string file_;  // as SQLite names it
  std::shared_ptr<const DamageWatcher> watcher_;
};

// Sets the damage watcher of the database file of `conn`, for statements on
// every connection to that file (replacing an earlier watcher), for as long
// as the answer lives. No effect for a database without a file.
[[nodiscard]] DamageWatch watch_for_damage(const Connection& conn, DamageWatcher watcher);

// A write transaction: BEGIN IMMEDIATE on creation// A write transaction: BEGIN IMMEDIATE on creation (the write lock
// is taken at the start, waiting out the busy timeout, so a transaction that reads before it writes cannot fail with
// "database is locked" when another connection commits in between); rolled back on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// Runs fn() -> Status or Result<T> inside a write transaction: committed
// when fn succeeds, rolled back when it fails or throws.
template <typename Fn>
auto in_transaction(Connection& conn, Fn&& fn) -> std::invoke_result_t<Fn> {
  TRY_ASSIGN(Transaction tx, Transaction::begin(conn));
  auto result = fn();
  if (!result.ok()) return result;
  TRY(tx.commit());
  return result;
}

}  // namespace pellark::sql
