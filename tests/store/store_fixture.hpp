// A shared connection on a fresh database file, and row builders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_db.hpp"
#include "analysis/classifier.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace pellark::testing_support {

class StoreTest : public ::testing::Test {
 protected:
  // The connection under the shared lock; release() before calling a command.
  sql::Connection& conn() {
    held_.reset();
    return held_.emplace(std::move(db_->lock()).value()).get();
  }
  void release() { held_.reset(); }

  template <typename T>
  T value(std::string_view sql_text, std::int64_t arg) {
    release();
    return temp_db_.value<T>(sql_text, arg);
  }

  TempDb temp_db_;
  LocalDb* db_ = &temp_db_.db();
  std::optional<LocalDb::Lock> held_;
};

// A classified HTML row that is clean except where the caller changes it.
inline CrawlRow page_row(std::string url) {
  CrawlRow row;
  row.url = std::move(url);
  row.status = 200;
  row.contentType = "text/html";
  row.title = std::string(40, 't');
  row.description = std::string(100, 'd');
  row.h1 = "Heading";
  row.h2 = "Sub";
  row.canonical = row.url;
  row.wordCount = 400;
  row.internalLinks = 2;
  row.inlinks = 1;
  row.structuredDataCount = 1;
  row.indexability = "Indexable";
  return row;
}

inline CrawlRow classified(CrawlRow row) { return classify_crawl_row(std::move(row)); }

}  // namespace pellark::testing_support
