// Reading every row of a query into a list of values.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// Maps each row through read(const Row&) -> Result<T>, in query order; the
// first failure ends the read.
template <typename Fn, typename... Args>
auto collect_rows(sql::Connection& conn, std::string_view query, Fn&& read, const Args&... args)
    -> Result<std::vector<sql::result_value_t<std::invoke_result_t<Fn, const sql::Row&>>>> {
  std::vector<sql::result_value_t<std::invoke_result_t<Fn, const sql::Row&>>> out;
  TRY(conn.for_each_row(
      query,
      [&](const sql::Row& row) -> Status {
        TRY_ASSIGN(auto value, read(row));
        out.push_back(std::move(value));
        return ok_status();
      },
      args...));
  return out;
}

}  // namespace pellark
