// Damage done to a real database file the way a failing disk or a stray
// write does it: one page overwritten with garbage. The file must be closed,
// or at least checkpointed with no connection holding its pages, while it
// is changed: a connection that has the page in its cache would not see it.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.hpp"
#include "temp_dir.hpp"

namespace pellark::testing_support {

// The file's page size, from its header.
inline std::size_t database_page_size(const std::string& bytes) {
  if (bytes.size() < 100) return 0;
  const std::size_t size = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  return size == 1 ? 65536 : size;
}

// Writes garbage over page `page` (counted from 1) of the file.
inline bool overwrite_page(const std::filesystem::path& db, std::size_t page) {
  const std::size_t size = database_page_size(read_file(db));
  if (size == 0 || page == 0) return false;
  std::fstream file(db, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>((page - 1) * size));
  file << std::string(size, '\xa5');
  return file.good();
}

// Writes garbage over the first page of the file that holds nothing but
// `fill` after its link to the next page (a page of a long value kept on
// pages of its own); answers whether it found one.
inline bool damage_page_of(const std::filesystem::path& db, char fill) {
  const std::string bytes = read_file(db);
  const std::size_t page = database_page_size(bytes);
  if (page == 0) return false;
  for (std::size_t at = 0; at + page <= bytes.size(); at += page) {
    if (std::all_of(bytes.begin() + at + 4, bytes.begin() + at + page, [&](char c) { return c == fill; })) {
      return overwrite_page(db, at / page + 1);
    }
  }
  return false;
}

// Writes garbage over the middle one of the leaf pages of a table's or an
// index's tree (`btree` as sqlite_schema names it), so that a read walking
// the tree in order meets the damage half way; answers the page's number,
// none when the tree has no leaf page or the file cannot be changed.
inline std::optional<std::size_t> damage_middle_leaf_of(const std::filesystem::path& db, std::string_view btree) {
  std::vector<std::int64_t> leaves;
  {
    auto conn = sql::Connection::open(db, SQLITE_OPEN_READONLY);
    if (!conn.ok()) return std::nullopt;
    auto listed = conn->for_each_row(
        "SELECT pageno FROM dbstat WHERE name=?1 AND pagetype='leaf' ORDER BY path",
        [&](const sql::Row& row) -> Status {
          TRY_ASSIGN(const std::int64_t page, row.get<std::int64_t>(0));
          leaves.push_back(page);
          return ok_status();
        },
        btree);
    if (!listed.ok() || leaves.empty()) return std::nullopt;
  }
  const auto page = static_cast<std::size_t>(leaves[leaves.size() / 2]);
  if (!overwrite_page(db, page)) return std::nullopt;
  return page;
}

}  // namespace pellark::testing_support
