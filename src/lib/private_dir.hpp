// Folders and files for the user's eyes only. A folder is created (its
// parents as needed, with the usual modes) and set to 0700, so that nothing
// under it can be reached by another local user; a tree is tightened whole:
// folders and files under it lose every group and other permission.
// Symbolic links under the folder are neither changed nor followed. A file
// is created 0600, or loses every group and other permission.
// Thread-safety: stateless; safe from any thread (two calls on one tree race
// only in doing the same work twice).
#pragma once

#include <filesystem>

#include "lib/result.hpp"

namespace pellark {

// Creates `dir` when missing and sets it to 0700 (an existing folder too).
Status make_private_folder(const std::filesystem::path& dir);

// make_private_folder, then everything under `dir` loses its group and other
// permissions.
Status make_private_tree(const std::filesystem::path& dir);

// Takes every group and other permission from `file` (its owner's stay as
// they are); a missing file is created empty with 0600 when `create` is set,
// and otherwise left missing.
Status make_private_file(const std::filesystem::path& file, bool create);

}  // namespace pellark
