#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "store/sqlite.hpp"

namespace pellark {
namespace {

using testing_support::TempDir;

sql::Connection open_memory() {
  auto conn = sql::Connection::open(":memory:");
  EXPECT_TRUE(conn.ok()) << conn.error();
  EXPECT_TRUE(conn->execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY,name TEXT,n INTEGER);").ok());
  return std::move(conn).value();
}

TEST(Sqlite, BindsByNumberAndReadsBackStrictly) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.execute("INSERT INTO t(name,n) VALUES(?1,?2)", "a", std::int64_t{-5}).ok());
  ASSERT_TRUE(conn.execute("INSERT INTO t(name,n) VALUES(?1,?2)", std::optional<std::string>{},
                           std::uint64_t{std::numeric_limits<std::int64_t>::max()})
                  .ok());

  auto n = conn.query_value<std::int64_t>("SELECT n FROM t WHERE name=?1", "a");
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, -5);
  // NULL reads only into an optional; an integer never reads as text.
  auto missing_name = conn.query_value<std::string>("SELECT name FROM t WHERE id=2");
  ASSERT_FALSE(missing_name.ok());
  EXPECT_EQ(missing_name.error(), "Invalid column type Null at index: 0, name: name");
  auto optional_name = conn.query_value<std::optional<std::string>>("SELECT name FROM t WHERE id=2");
  ASSERT_TRUE(optional_name.ok());
  EXPECT_FALSE(optional_name->has_value());
  EXPECT_FALSE(conn.query_value<std::string>("SELECT n FROM t WHERE id=1").ok());
}

TEST(Sqlite, RefusesWhatWouldSilentlyGoWrong) {
  auto conn = open_memory();
  // An unsigned value above the signed maximum is an error, never a wrap.
  auto big = conn.execute("INSERT INTO t(n) VALUES(?1)", std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "Integer 18446744073709551615 is too large to store in the database");
  EXPECT_EQ(*conn.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 0);

  auto count = conn.execute("INSERT INTO t(name,n) VALUES(?1,?2)", "only one");
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "Wrong number of parameters passed to query. Got 1, needed 2");

  auto none = conn.query_value<std::int64_t>("SELECT n FROM t WHERE id=?1", std::int64_t{42});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), sql::NO_ROWS_TEXT);

  auto bad = conn.execute("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "near \"SELEC\": syntax error");
}

TEST(Sqlite, TransactionRollsBackOnFailureAndCommitsOnSuccess) {
  auto conn = open_memory();
  Status failed = sql::in_transaction(conn, [&]() -> Status {
    TRY(conn.execute("INSERT INTO t(id,name) VALUES(1,'kept?')"));
    TRY(conn.execute("INSERT INTO t(id,name) VALUES(1,'duplicate')"));
    return ok_status();
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "UNIQUE constraint failed: t.id");
  EXPECT_EQ(*conn.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 0);

  // A throwing body rolls back too.
  EXPECT_THROW(sql::in_transaction(conn,
                                   [&]() -> Status {
                                     (void)conn.execute("INSERT INTO t(id) VALUES(7)");
                                     throw std::runtime_error("boom");
                                   }),
               std::runtime_error);
  EXPECT_EQ(*conn.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 0);

  auto id = sql::in_transaction(conn, [&]() -> Result<std::int64_t> {
    TRY(conn.execute("INSERT INTO t(name) VALUES('x')"));
    return conn.last_insert_rowid();
  });
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*conn.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 1);
}

// A transaction that reads before it writes, while another connection
// commits in between: with a deferred start its write fails at once
// ("database is locked", no busy wait); a write transaction waits instead.
TEST(Sqlite, ATransactionThatReadsFirstIsNotRefusedByAnotherWriter) {
  TempDir dir;
  const auto file = dir.path() / "shared.sqlite3";
  auto first = sql::Connection::open(file);
  auto second = sql::Connection::open(file);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(first
                  ->execute_batch("PRAGMA journal_mode=WAL;CREATE TABLE t(id INTEGER PRIMARY KEY,n INTEGER);"
                                  "INSERT INTO t(n) VALUES(1)")
                  .ok());
  ASSERT_TRUE(first->set_busy_timeout(5000).ok());
  ASSERT_TRUE(second->set_busy_timeout(5000).ok());

  std::thread writer;
  Status written = sql::in_transaction(*first, [&]() -> Status {
    TRY_ASSIGN(std::int64_t n, first->query_value<std::int64_t>("SELECT n FROM t"));
    // The other connection commits while this one is inside its transaction.
    writer = std::thread([&] { (void)second->execute("INSERT INTO t(n) VALUES(2)"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TRY(first->execute("INSERT INTO t(n) VALUES(?1)", n + 10));
    return ok_status();
  });
  writer.join();
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*first->query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 3);
}

TEST(Sqlite, CachedStatementsAreResetBetweenUses) {
  auto conn = open_memory();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(conn.execute("INSERT INTO t(n) VALUES(?1)", i).ok());
  // A statement left mid-iteration goes back to the cache reset; the next use
  // starts from the first row with fresh bindings.
  {
    auto stmt = conn.prepare_cached("SELECT n FROM t WHERE n>=?1 ORDER BY n");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(3).ok());
    ASSERT_TRUE(*stmt->step());
  }
  std::vector<std::int64_t> seen;
  Status status = conn.for_each_row(
      "SELECT n FROM t WHERE n>=?1 ORDER BY n",
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(auto n, row.get<std::int64_t>(0));
        seen.push_back(n);
        return ok_status();
      },
      1);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4}));

  // Two handles of one text at once are distinct statements.
  auto a = conn.prepare_cached("SELECT n FROM t ORDER BY n");
  auto b = conn.prepare_cached("SELECT n FROM t ORDER BY n");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->raw(), b->raw());
}

TEST(Sqlite, OpenFailureCarriesSqlitesMessage) {
  TempDir dir;
  auto conn = sql::Connection::open(dir.path() / "missing" / "x.sqlite3");
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error(), "unable to open database file");
}

// Once a file's writes are refused, every statement that would write fails
// with the reason before it changes anything, on a connection opened before
// and on one opened after; reads go on, and so do statements that find
// nothing to write.
TEST(Sqlite, RefusedWritesStopWritersOnlyOnEveryConnection) {
  TempDir dir;
  const auto path = dir.path() / "refused.sqlite3";
  auto before = sql::Connection::open(path);
  ASSERT_TRUE(before->execute_batch("PRAGMA journal_mode=WAL;CREATE TABLE t(v TEXT);INSERT INTO t VALUES('a');").ok());
  EXPECT_TRUE(sql::refuse_writes(*before, "refused: damaged"));
  EXPECT_FALSE(sql::refuse_writes(*before, "another reason"));
  auto after = sql::Connection::open(path);
  for (sql::Connection* conn : {&*before, &*after}) {
    for (std::string_view write :
         {"INSERT INTO t VALUES('b')", "CREATE TABLE IF NOT EXISTS u(v TEXT)", "DROP TABLE t", "BEGIN IMMEDIATE"}) {
      EXPECT_EQ(conn->execute_batch(write).error(), "refused: damaged") << write;
    }
    for (std::string_view read : {"CREATE TABLE IF NOT EXISTS t(v TEXT)", "DROP INDEX IF EXISTS nothing_here",
                                  "BEGIN DEFERRED", "SELECT count(*) FROM t", "COMMIT"}) {
      EXPECT_TRUE(conn->execute_batch(read).ok()) << read;
    }
    EXPECT_EQ(*conn->query_value<std::int64_t>("SELECT count(*) FROM t"), 1);
  }
  EXPECT_EQ(sql::writes_refused(*after), std::optional<std::string>("refused: damaged"));
}

// A statement that meets damage in a watched file calls the file's watcher
// with SQLite's message, on any connection to it, for as long as the watch
// lives.
TEST(Sqlite, DamageAStatementMeetsIsToldToTheFilesWatcher) {
  TempDir dir;
  const auto path = dir.path() / "not-a-database.sqlite3";
  { std::ofstream(path) << std::string(8192, 'x'); }
  auto conn = sql::Connection::open(path);
  ASSERT_TRUE(conn.ok()) << conn.error();
  std::vector<std::string> told;
  {
    auto other = sql::Connection::open(path);
    auto watch = sql::watch_for_damage(*other, [&](const std::string& problem) { told.push_back(problem); });
    EXPECT_EQ(conn->query_value<std::int64_t>("SELECT count(*) FROM sqlite_master").error(), "file is not a database");
    EXPECT_EQ(told, std::vector<std::string>{"file is not a database"});
    // Failures that are no damage are not told.
    EXPECT_FALSE(conn->execute_batch("SELECT (").ok());
    EXPECT_EQ(told.size(), 1u);
  }
  EXPECT_FALSE(conn->query_value<std::int64_t>("SELECT count(*) FROM sqlite_master").ok());
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
}  // namespace pellark
