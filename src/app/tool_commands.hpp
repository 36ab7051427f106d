// The site-tool commands that need the application's folders: the SEO rule
// cache (data folder) and the local Lighthouse audits (resource folder), and
// the audits' history, answered as stored text. Each hands over to the tool
// in src/tools.
// Thread-safety: as the tools they call (both are safe from any thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/command.hpp"
#include "app/setup.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"
#include "store/db.hpp"

namespace pellark {

// The folder of the application's bundled resources: PELLARK_RESOURCE_DIR
// when set, else "resources" beside the executable, in its
// "../share/pellark", or one level up (a build folder inside the checkout).
Result<std::filesystem::path> resolve_app_resource_dir();

Status save_local_seo_rule_cache(const AppHandle& app, const std::string& payload);
Result<std::string> load_local_seo_rule_cache(const AppHandle& app);

// The history answered as its stored entries' text, never parsed here.
Result<PiecedAnswer<JsonValue>> list_local_lighthouse_history(LocalDb& db, const std::string& projectId);

// A page of the history as the Performance view reads it: the entries
// [offset, offset + limit) of the newest 500, each without what the view
// never shows (measurement_entry); about a fifth of the history's text.
Result<PiecedAnswer<JsonValue>> list_local_lighthouse_measurements(LocalDb& db, const std::string& projectId,
                                                                   std::uint64_t offset, std::uint64_t limit);

Result<JsonValue> run_local_lighthouse(const AppHandle& app, LocalDb& db, const std::string& projectId,
                                       const std::string& url, bool force, const std::optional<std::string>& strategy);

}  // namespace pellark
