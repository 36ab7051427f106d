// Opening URLs and local paths with the system's default application
// (xdg-open, or the program named by PELLARK_OPENER), and restarting the
// process. The child is started with an argument vector, never through a
// shell, and is not waited for; it gets the environment without the secrets
// in it (lib/child_env.hpp).
// Thread-safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellark {

// Only absolute https URLs with a host and without credentials may be opened.
Status check_opener_url(std::string_view url);

// Opens the URL with the system's browser. Refused: "Only https URLs can be
// opened" (or the URL parser's text).
Status open_url(std::string_view url);

// Opens an existing local file or folder. The path must be absolute.
Status open_path(std::string_view path);

// Replaces the running program with a fresh start of `executable` (the path
// it was started from, so that an installed update is what starts) and the
// same arguments. Returns only when that fails.
Status restart_process(const std::string& executable, const std::vector<std::string>& argv);

}  // namespace pellark
