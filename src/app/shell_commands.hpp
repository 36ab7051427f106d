// The desktop window's own commands, which its page may call besides the
// command surface: "shell:open_url" {url} (https only), "shell:open_path"
// {path}, "shell:restart" and the updater's "shell:update_check",
// "shell:update_download", "shell:update_install" and
// "shell:update_download_and_install". The headless host answers none of
// them; the table lives outside the window's toolkit code so that the
// command reference (docs/COMMANDS.md) lists them from the same table.
// Thread-safety: shell_table() is built once and read-only after; the shell
// state is written by the window before its first command runs, and read by
// "shell:restart" only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/command.hpp"

namespace pellark {

// What "shell:restart" needs from the window: its close hook (run before the
// process is replaced), the arguments and the executable it was started
// with.
struct ShellState {
  std::function<void()> on_close;
  std::vector<std::string> argv;
  std::string executable;
};
ShellState& shell_state();

// The shell's commands, in the order the reference lists them.
const std::vector<CommandEntry>& shell_table();

}  // namespace pellark
