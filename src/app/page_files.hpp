// The page's files as the shells serve them (the headless host on the
// bridge's port, the window on its own scheme): the embedded page
// (assets.hpp), "/config.js" with the shell's settings, and the headers every
// one of them carries (the content security policy first; a page whose
// gateway calls the shell forwards may connect to its own origin only).
// For page development, PELLARK_PAGE_DIR names a built page folder (ui/dist)
// that the headless host serves from disk in place of the embedded one: a
// rebuilt page needs no rebuilt program. Only regular files inside that
// folder are served.
// Thread-safety: the returned server holds immutable text only and may be
// called from any number of threads at once.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/bridge.hpp"
#include "app/page_policy.hpp"

namespace pellark {

// `page_dir` empty: the embedded page; else the built page in that folder.
FileServer page_file_server(const PageSettings& settings, const std::filesystem::path& page_dir = {});

// PELLARK_PAGE_DIR when set and non-empty, else empty.
std::filesystem::path page_dir_from_environment();

}  // namespace pellark
