// A real database file in a fresh temporary folder, opened like the shared
// connection and prepared with the base schema and the crawl configuration
// profiles table (both created at start-up).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "store/db.hpp"
#include "store/schema.hpp"
#include "temp_dir.hpp"

namespace pellark::testing_support {

class TempDb {
 public:
  TempDb() : path_(dir_.path() / std::string(DATABASE_FILE_NAME)) {
    auto conn = open_database(path_);
    if (!conn.ok()) ADD_FAILURE() << conn.error();
    auto base = run_base_schema(*conn);
    if (!base.ok()) ADD_FAILURE() << base.error();
    auto profiles = conn->execute_batch(CRAWL_CONFIG_PROFILES_TABLE);
    if (!profiles.ok()) ADD_FAILURE() << profiles.error();
    db_ = std::make_unique<LocalDb>(std::move(conn).value());
  }
  TempDb(const TempDb&) = delete;
  TempDb& operator=(const TempDb&) = delete;

  LocalDb& db() { return *db_; }
  const std::filesystem::path& path() const { return path_; }

  // Runs a statement on the shared connection, failing the test on error.
  template <typename... Args>
  void exec(std::string_view sql, const Args&... args) {
    auto conn = db_->lock();
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto done = (*conn)->execute(sql, args...);
    ASSERT_TRUE(done.ok()) << done.error() << " in " << sql;
  }
  template <typename T, typename... Args>
  T value(std::string_view sql, const Args&... args) {
    auto conn = db_->lock();
    if (!conn.ok()) ADD_FAILURE() << conn.error();
    auto v = (*conn)->template query_value<T>(sql, args...);
    if (!v.ok()) {
      ADD_FAILURE() << v.error() << " in " << sql;
      return T{};
    }
    return *v;
  }

  // Every byte the database keeps on disk: the file and its write-ahead log.
  std::string file_bytes() const {
    std::string all;
    for (const char* suffix : {"", "-wal"}) all += read_file(path_.string() + suffix);
    return all;
  }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::unique_ptr<LocalDb> db_;
};

}  // namespace pellark::testing_support
