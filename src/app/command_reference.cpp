#include "app/command_reference.hpp"

#include "app/command.hpp"
#include "app/shell_commands.hpp"

namespace pellark {

namespace {

constexpr const char* TABLE_HEAD =
    "| command | mode | arguments |\n"
    "|---|---|---|\n";

// One row per command: its name, its mode and its argument keys.
void append_rows(std::string& out, const std::vector<CommandEntry>& table) {
  out += TABLE_HEAD;
  for (const auto& entry : table) {
    out += "| `";
    out += entry.name;
    out += "` | ";
    out += entry.mode == CommandMode::kNow ? "now" : "task";
    out += " | ";
    bool first = true;
    for (std::string_view key : entry.keys) {
      if (!first) out += ", ";
      first = false;
      out += '`';
      out += key;
      out += '`';
    }
    if (first) out += "—";
    out += " |\n";
  }
}

}  // namespace

std::string command_reference_markdown() {
  std::string out =
      "# Commands\n\n"
      "Generated from the command tables (`pellark --commands` prints it; a test fails when this file\n"
      "differs). Call one with `POST /invoke/{command}`, a JSON object of its arguments as the body and\n"
      "`Authorization: Bearer TOKEN`. Mode \"now\" commands run one at a time in arrival order; each\n"
      "\"task\" command runs on a thread of its own, any number at once. Arguments are camelCase keys; an\n"
      "optional argument may be left out or null.\n\n";
  append_rows(out, command_table());
  out +=
      "\n## The desktop window's own commands\n\n"
      "The window's page may also call these through its message handler (never over HTTP: the\n"
      "headless host answers none of them), with the same modes.\n\n";
  append_rows(out, shell_table());
  return out;
}

}  // namespace pellark
