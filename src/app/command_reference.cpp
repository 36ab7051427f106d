#include "app/command_reference.hpp"

#include "app/command.hpp"

namespace pellark {

std::string command_reference_markdown() {
  std::string out =
      "# Commands\n\n"
      "Generated from the command table (`pellark --commands` prints it; a test fails when this file\n"
      "differs). Call one with `POST /invoke/{command}`, a JSON object of its arguments as the body and\n"
      "`Authorization: Bearer TOKEN`. Mode \"now\" commands run one at a time in arrival order; \"task\"\n"
      "commands run in parallel on a worker pool. Arguments are camelCase keys; an optional argument may be\n"
      "left out or null.\n\n"
      "| command | mode | arguments |\n"
      "|---|---|---|\n";
  for (const auto& entry : command_table()) {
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
  return out;
}

}  // namespace pellark
