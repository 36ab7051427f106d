/*
 * Connects the site-tool commands to the application's folders. The SEO rule cache is read and
 * written in the data folder, and the Lighthouse runner is looked up in the resource folder. The
 * audit history is answered from stored text without being parsed, as a PiecedAnswer whose
 * producer hands over the stored pieces one call at a time.
 */
#include "app/tool_commands.hpp"

#include <cstdlib>
#include <system_error>

#include "tools/local_lighthouse.hpp"
#include "tools/seo_rule_cache.hpp"

namespace pellark {

Result<std::filesystem::path> resolve_app_resource_dir() {
  // An explicit override wins, with no check that the folder exists. Otherwise the executable's
  // own path, read from /proc/self/exe, anchors the search.
  if (const char* dir = std::getenv("PELLARK_RESOURCE_DIR"); dir && *dir) return std::filesystem::path(dir);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"Cannot locate the application: " + ec.message()};
  const auto exe_dir = exe.parent_path();
  for (const auto& candidate :
       {exe_dir / "resources", exe_dir / ".." / "share" / "pellark" / "resources", exe_dir / ".." / "resources"}) {
    // Candidates are tried in order and the first existing directory wins. It is normalised so
    // ".." steps are folded away, e.g. bin/../share/pellark/resources becomes
    // share/pellark/resources. A candidate whose check reports an error counts as missing.
    if (std::filesystem::is_directory(candidate, ec)) return candidate.lexically_normal();
  }
  return Error{"The application resource directory is missing"};
}

Status save_local_seo_rule_cache(const AppHandle& app, const std::string& payload) {
  return save_seo_rule_cache(app.data_dir, payload);
}

Result<std::string> load_local_seo_rule_cache(const AppHandle& app) { return load_seo_rule_cache(app.data_dir); }

Result<PiecedAnswer<JsonValue>> list_local_lighthouse_history(LocalDb& db, const std::string& projectId) {
  TRY_ASSIGN(std::vector<std::string> pieces, lighthouse_history_pieces(db, projectId));
  return PiecedAnswer<JsonValue>{
      [pieces = std::move(pieces), next = std::size_t{0}](std::string& out) mutable -> Result<bool> {
        // Each call moves the next stored piece into `out` and says whether more follow. With
        // pieces {A, B} and an empty `out`, the first call leaves A and answers true, and the
        // second leaves AB and answers false. A later call answers false and leaves `out` as it
        // is.
        if (next == pieces.size()) return false;
        // An empty `out` takes the piece by swap, which avoids copying its text.
        if (out.empty())
          out.swap(pieces[next]);
        else
          out += pieces[next];
        // Once handed over, the piece's storage is released, so text already sent is not held
        // twice.
        std::string().swap(pieces[next]);
        return ++next < pieces.size();
      }};
}

Result<PiecedAnswer<JsonValue>> list_local_lighthouse_measurements(LocalDb& db, const std::string& projectId,
                                                                   std::uint64_t offset, std::uint64_t limit) {
  TRY_ASSIGN(std::string text, lighthouse_measurements_text(db, projectId, offset, limit));
  return whole_text<JsonValue>(std::move(text));
}

Result<JsonValue> run_local_lighthouse(const AppHandle&, LocalDb& db, const std::string& projectId,
                                       const std::string& url, bool force, const std::optional<std::string>& strategy) {
  // The runner folder is passed as a callback. The resource folder is therefore resolved when the
  // audit calls for it, and a missing folder surfaces as that call's error.
  return run_local_lighthouse_audit(db, projectId, url, force, strategy, []() -> Result<std::filesystem::path> {
    TRY_ASSIGN(auto dir, resolve_app_resource_dir());
    return dir / LIGHTHOUSE_RUNNER_DIR;
  });
}

}  // namespace pellark
