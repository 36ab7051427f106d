// The page's files as the headless host serves them on the bridge's port: the
// embedded page (assets.hpp), "/config.js" with the shell's settings, and the
// headers every one of them carries (the content security policy first).
// Thread-safety: the returned server holds immutable text only and may be
// called from any number of threads at once.
#pragma once

#include <string_view>

#include "app/bridge.hpp"

namespace pellark {

FileServer page_file_server(std::string_view gateway_origin);

}  // namespace pellark
