/*
 * Maps the desktop window's shell commands onto the opener, the updater and the process restart,
 * and publishes them as one static command table. Each wrapper only forwards to its subsystem.
 * shell_restart alone reads the shared ShellState, which the window fills in before any command
 * runs.
 */
#include "app/shell_commands.hpp"

#include <cstdio>

#include "app/opener.hpp"
#include "app/updater.hpp"

namespace pellark {

namespace {

Status shell_open_url(std::string url) { return open_url(url); }
Status shell_open_path(std::string path) { return open_path(path); }
Status shell_restart() {
  ShellState& state = shell_state();
  if (state.on_close) state.on_close();
  // The close hook runs first, and then every C stdio stream is flushed, so output still in a
  // buffer is not lost when restart_process replaces the process with the stored executable and
  // arguments.
  std::fflush(nullptr);
  return restart_process(state.executable, state.argv);
}
Result<JsonValue> shell_update_check() { return updater_check(); }
Status shell_update_download() { return updater_download(); }
Status shell_update_install() { return updater_install(); }
Status shell_update_download_and_install() { return updater_download_and_install(); }

}  // namespace

ShellState& shell_state() {
  static ShellState state;
  return state;
}

// The table is built on the first call and then reused. The network-bound updater commands are
// registered as kTask; the opener and restart commands are registered as kNow.
const std::vector<CommandEntry>& shell_table() {
  static const std::vector<CommandEntry> table{
      command<&shell_open_url>("shell:open_url", CommandMode::kNow, {"url"}),
      command<&shell_open_path>("shell:open_path", CommandMode::kNow, {"path"}),
      command<&shell_restart>("shell:restart", CommandMode::kNow),
      command<&shell_update_check>("shell:update_check", CommandMode::kTask),
      command<&shell_update_download>("shell:update_download", CommandMode::kTask),
      command<&shell_update_install>("shell:update_install", CommandMode::kTask),
      command<&shell_update_download_and_install>("shell:update_download_and_install", CommandMode::kTask),
  };
  return table;
}

}  // namespace pellark
