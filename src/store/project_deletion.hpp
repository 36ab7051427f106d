// Removing everything the core keeps for one project: the keychain items of
// its login profiles, its rows in every project table, its settings keys and
// its entries in the in-memory crawl-job registries.
#pragma once

#include <string_view>

#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

Status delete_project_data(LocalDb& db, const std::string& project_id);

}  // namespace pellark
