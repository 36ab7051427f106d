// A project's rows across every project table: what deleting a project removes
// from the database. The keychain items and the in-memory jobs are the
// caller's (see app/project_deletion.hpp).
// Thread-safety: functions over one connection; the caller serialises use of
// a connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "store/sqlite.hpp"

namespace pellark {

// Deletes the project's rows from every project table that exists (rows
// hanging off its crawls, jobs, monitors and trackers first) and its
// settings keys. Run it inside a transaction.
Status delete_project_rows(sql::Connection& conn, const std::string& project_id);

// The tables delete_project_rows deletes from, in its order (app_state, where
// only some keys are the project's, aside).
std::vector<std::string_view> project_data_tables();

// The keychain accounts of the project's login profiles, less any that a row
// of another project records too (an item two profiles shared under an
// earlier version's account form stays for the other project).
Result<std::vector<std::string>> project_keychain_accounts(sql::Connection& conn, const std::string& project_id);

}  // namespace pellark
